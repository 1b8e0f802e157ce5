// Files and folders given on the command line: which are taken, where their copies go, what
// the copies hold and what is reported.
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "support/native_path.h"

namespace edi::testkit {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const std::string kLinkRefused = "a link or junction, which copies are never written through";
#else
const std::string kLinkRefused = "a symbolic link, which copies are never written through";
#endif

// The name under which Files() lists the file at path.
std::string Key(const std::string& path) { return fs::path(path).lexically_normal().generic_string(); }

TEST_F(CliTest, WritesACopyOfEachFileNamedOrFoundAndNothingElse) {
  Make("d/a.x12", 3000, 1);
  Make("d/b.x12", 5000, 2);
  Make("d/sub/c.x12", 4000, 3);
  Make("d/.hidden.x12", 2000, 4);
  Make("d/.hid/e.x12", 2000, 5);
  Make("d/sub/.hid/f.x12", 2000, 6);
#ifndef _WIN32  // MinGW's library makes no links
  fs::create_symlink("a.x12", Path("d/link.x12"));
#endif
  const std::map<std::string, std::string> before = Files();

  const struct {
    int line;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> copies;  // input, copy, in the order reported
  } cases[] = {
      {__LINE__, {"d/a.x12", "d/b.x12"}, {{"d/a.x12", "d/a_1.x12"}, {"d/b.x12", "d/b_2.x12"}}},
      {__LINE__,
       {"d/b.x12", "d/a.x12", "d/b.x12"},
       {{"d/b.x12", "d/b_1.x12"}, {"d/a.x12", "d/a_2.x12"}, {"d/b.x12", "d/b_3.x12"}}},
      // Hidden entries and links below a folder are skipped; files in name order, folders among them.
      {__LINE__, {"-r", "d"}, {{"d/a.x12", "d/a_1.x12"}, {"d/b.x12", "d/b_2.x12"}, {"d/sub/c.x12", "d/sub/c_3.x12"}}},
      {__LINE__,
       {"d/sub/", "--recursive", "d/.hidden.x12"},
       {{"d/sub/c.x12", "d/sub/c_1.x12"}, {"d/.hidden.x12", "d/.hidden_2.x12"}}},
      {__LINE__, {"-r", "./d/.hid"}, {{"./d/.hid/e.x12", "d/.hid/e_1.x12"}}},
#ifndef _WIN32
      {__LINE__, {"d/link.x12"}, {{"d/link.x12", "d/link_1.x12"}}},
#endif
      // An output folder gets the folders below the folder given.
      {__LINE__,
       {"-r", "d", "-o", "out"},
       {{"d/a.x12", "out/a_1.x12"}, {"d/b.x12", "out/b_2.x12"}, {"d/sub/c.x12", "out/sub/c_3.x12"}}},
      {__LINE__,
       {"--output-dir", "out/", "d/sub/c.x12", "-r", "d/sub"},
       {{"d/sub/c.x12", "out/c_1.x12"}, {"d/sub/c.x12", "out/c_2.x12"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    fs::create_directories(Path("out"));
    const Outcome run = Run(Plain(c.args));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");

    std::string report;
    std::map<std::string, std::string> want = before;
    for (const auto& [input, copy] : c.copies) {
      report += Native(copy) + "\t" + std::to_string(SegmentsOf(before.at(Key(input)))) + "\n";
      want[copy] = "";
    }
    EXPECT_EQ(run.out, report);

    std::map<std::string, std::string> after = Files();
    for (const auto& [input, copy] : c.copies) {
      ASSERT_TRUE(after.contains(copy)) << copy;
      EXPECT_EQ(WholeCopyFault(before.at(Key(input)), after[copy]), "") << copy;
      after[copy] = "";
    }
    EXPECT_EQ(after, want);  // the inputs as they were, and no other file written

    for (const auto& [input, copy] : c.copies) fs::remove(Path(copy));
    fs::remove_all(Path("out"));
  }
}

// -r takes files in the byte order of their whole paths, which is what LC_ALL=C sort gives
// the paths find lists: a folder's files come where its name with a / after it sorts.
TEST_F(CliTest, RecursiveOrderIsTheByteOrderOfWholePaths) {
  const std::vector<std::string> order = {"d/B.x12",           "d/a.x12",           "d/folder-x/file.x12",
                                          "d/folder.x12",      "d/folder/file.x12", "d/folder/z/file.x12",
                                          "d/folder0/file.x12"};
  for (std::size_t i = 0; i < order.size(); ++i) Make(order[order.size() - 1 - i], 2000, i + 1);
  fs::create_directories(Path("out"));
  const Outcome run = Run(Plain({"-r", "-o", "out", "--json", "d"}));
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<std::string> inputs;
  for (std::string line; std::getline(lines, line);) inputs.push_back(nlohmann::json::parse(line)["input"]);
  std::vector<std::string> want;
  for (const std::string& path : order) want.push_back(Native(path));
  EXPECT_EQ(inputs, want);
#ifndef _WIN32  // the README's recipe, as it lists the files
  std::string listed;
  for (const std::string& path : order) listed += path + "\n";
  EXPECT_EQ(testkit::Run("/bin/bash", {"-c", "find d -type f -not -path '*/.*' | LC_ALL=C sort"}, dir_.string()).out,
            listed);
#endif
}

TEST_F(CliTest, NamesAndFillsCopiesAsTheWindowsOptionsSay) {
  const std::string input = Make("a.x12", 20000);
  const struct {
    int line;
    std::vector<std::string> flags;
    std::string name;  // a shape
    deidentify::Options opt;
  } cases[] = {
      {__LINE__, {}, "a####-##-##-##-##-##_1.x12", {true, true, true, true}},
      {__LINE__, {"--no-time"}, "a####-##-##_1.x12", {true, true, true, false}},
      {__LINE__, {"--no-date"}, "a-##-##-##_1.x12", {true, true, false, true}},
      {__LINE__, {"--no-date", "--no-time", "--keep-text"}, "a_1.x12", {false, true, false, false}},
      {__LINE__, {"--no-date", "--no-time", "--keep-numbers"}, "a_1.x12", {true, false, false, false}},
      {__LINE__, {"--keep-numbers", "--keep-text", "--no-time", "--no-date"}, "a_1.x12", {false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    std::vector<std::string> args = c.flags;
    args.push_back("a.x12");
    const Outcome run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(Fits(run.out, c.name + "\t" + std::to_string(SegmentsOf(input)) + "\n")) << run.out;
    const std::string copy = run.out.substr(0, run.out.find('\t'));
    // The frame keeps exactly what the options keep, and finds any long value they replace left as it was.
    EXPECT_EQ(WholeCopyFault(input, ReadFile(Path(copy)), c.opt), "");
    fs::remove(Path(copy));
  }
}

TEST_F(CliTest, AFailingFileStopsNoOtherAndEndsWithStatusOne) {
  const std::string a = Make("d/a.x12", 3000, 1);
  const std::string b = Make("d/b.x12", 3000, 2);
  Put("d/notes.txt", std::string(300, 'z'));
  fs::create_directories(Path("d/empty"));
  const std::vector<std::string> inputs = {"d/a.x12", "d/missing.x12", "d", "d/notes.txt", "d/empty", "d/b.x12"};

  // All fail before a copy is made, so none takes a number.
  const Outcome run = Run(Plain(inputs));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Native("d/a_1.x12") + "\t" + std::to_string(SegmentsOf(a)) + "\n" + Native("d/b_2.x12") + "\t" +
                         std::to_string(SegmentsOf(b)) + "\n");
  EXPECT_TRUE(Fits(run.err, MissingFileLine("d/missing.x12") +
                                "\n"
                                "x12-deidentify: d: is a folder; -r takes the files in it\n"
                                "x12-deidentify: d/notes.txt: parser: *\n"
                                "x12-deidentify: d/empty: is a folder; -r takes the files in it\n"))
      << run.err;
  EXPECT_EQ(WholeCopyFault(a, ReadFile(Path("d/a_1.x12"))), "");
  EXPECT_EQ(WholeCopyFault(b, ReadFile(Path("d/b_2.x12"))), "");
}

TEST_F(CliTest, FilesThatFailBeforeTheirFirstSegmentLeaveNoCopyAndNoFolder) {
  const std::string a = Make("d/a.x12", 3000, 1);
  Put("d/notes.txt", std::string(300, 'z'));
  Put("d/sub/header.x12", "ISA*00");
  const std::map<std::string, std::string> before = Files();
  const struct {
    int line;
    std::vector<std::string> args;
    std::string copy;
  } cases[] = {
      {__LINE__, {"-r", "d"}, "d/a_1.x12"}, {__LINE__, {"-r", "-o", "out", "d"}, "out/a_1.x12"},  // and no out/sub
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    fs::create_directories(Path("out"));
    const Outcome run = Run(Plain(c.args));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, Native(c.copy) + "\t" + std::to_string(SegmentsOf(a)) + "\n");
    std::map<std::string, std::string> want = before;
    want[c.copy] = ReadFile(Path(c.copy));
    EXPECT_EQ(Files(), want);
    EXPECT_FALSE(fs::exists(Path("out/sub")));
    fs::remove(Path(c.copy));
    fs::remove_all(Path("out"));
  }
}

// A link planted where a sub-folder of -o goes, at any depth, would send copies elsewhere:
// its files fail, and the others are done.
TEST_F(CliTest, AnOutputSubFolderIsNeverEnteredThroughALink) {
  const std::string a = Make("d/a.x12", 2000, 1);
  Make("d/sub/b.x12", 2000, 2);
  Make("d/x/deeper/c.x12", 2000, 3);
  const std::string z = Make("d/z.x12", 2000, 4);
  fs::create_directories(Path("elsewhere"));
  fs::create_directories(Path("out/x"));
  std::error_code ec;
  for (const char* link : {"out/sub", "out/x/deeper"}) {
    fs::create_directory_symlink(platform::SystemPath(platform::PathOfUtf8(Path("elsewhere"))),
                                 platform::SystemPath(platform::PathOfUtf8(Path(link))), ec);
    if (ec) GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  }
  const Outcome run = Run(Plain({"-r", "-o", "out", "d"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Native("out/a_1.x12") + "\t" + std::to_string(SegmentsOf(a)) + "\n" + Native("out/z_2.x12") +
                         "\t" + std::to_string(SegmentsOf(z)) + "\n");
  EXPECT_EQ(run.err, "x12-deidentify: " + Native("d/sub/b.x12") + ": open " + Native("out/sub") + ": " + kLinkRefused +
                         "\n" + "x12-deidentify: " + Native("d/x/deeper/c.x12") + ": open " + Native("out/x/deeper") +
                         ": " + kLinkRefused + "\n");
  EXPECT_TRUE(fs::is_empty(Path("elsewhere")));
}

TEST_F(CliTest, ReportsInTheOrderOfTheInputsWhateverOrderTheyFinishIn) {
  // Large files first, so that with several jobs the small ones after them finish first; and
  // in folders of their own, which the jobs spread over, taking the later folders' files
  // before the first folder's are done.
  for (const bool inFolders : {false, true}) {
    SCOPED_TRACE(inFolders ? "in three folders" : "named one by one");
    std::vector<std::string> inputs, bytes;
    for (int i = 0; i < 12; ++i) {
      const std::string folder = inFolders ? "d" + std::to_string(i / 4) + "/" : "";
      inputs.push_back(folder + (i < 10 ? "f0" : "f") + std::to_string(i) + ".x12");  // in name order
      bytes.push_back(Make(inputs.back(), i < 3 ? 1'000'000 : 2000, i + 1));
    }
    for (const std::string jobs : {"1", "4", "32"}) {
      SCOPED_TRACE("-j " + jobs);
      std::vector<std::string> args = {"-j", jobs, "-q", "--no-date", "--no-time"};
      if (inFolders) {
        args.insert(args.end(), {"-r", "d0", "d1", "d2"});
      } else {
        args.insert(args.end(), inputs.begin(), inputs.end());
      }
      const Outcome run = Run(args);
      ASSERT_EQ(run.status, 0) << run.err;
      std::istringstream lines(run.out);
      std::set<std::string> copies;
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        const std::string copy = line.substr(0, line.find('\t'));
        // Numbers are taken as files start, so only the name before the number is known.
        const std::string stem = inputs[i].substr(0, inputs[i].size() - std::string_view(".x12").size());
        EXPECT_TRUE(copy.starts_with(Native(stem) + "_")) << copy;
        EXPECT_EQ(line.substr(line.find('\t') + 1), std::to_string(SegmentsOf(bytes[i])));
        EXPECT_EQ(WholeCopyFault(bytes[i], ReadFile(Path(copy))), "") << copy;
        copies.insert(copy);
      }
      EXPECT_EQ(copies.size(), inputs.size());
      std::string extra;
      EXPECT_FALSE(std::getline(lines, extra)) << extra;
      for (const std::string& copy : copies) fs::remove(Path(copy));
    }
    for (const std::string& input : inputs) fs::remove(Path(input));
  }
}

}  // namespace
}  // namespace edi::testkit
