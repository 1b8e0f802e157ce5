#include "edi/deidentify/key.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "value_rule.h"

namespace edi::deidentify {
namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;
using testkit::WriteFile;

// Counts up from `first`, so Bytes(0) holds 0 to 31 and Bytes(1) holds 1 to 32: different keys
// that are the same on every run.
std::array<unsigned char, kKeyBytes> Bytes(unsigned char first) {
  std::array<unsigned char, kKeyBytes> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(first + i);
  return bytes;
}

// Takes the value by copy because KeyedInPlace overwrites its argument; the caller's string stays
// as it was and can be compared with the result.
std::string StandIn(std::string value, const Key& key, ElementKind kind = ElementKind::Identifier) {
  KeyedInPlace(value, kind, key);
  return value;
}

// Names the folder after the running test, so no two tests of this fixture share files.
class KeyFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("key_test_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // What an interrupted run left must go first: Key::Create refuses a path that is taken, so an
    // old "k" would fail the next run.
    testkit::RemoveTree(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { testkit::RemoveTree(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(KeyFile, NewKeyIsPrivateAndReadsBack) {
  std::shared_ptr<const Key> made;
  ASSERT_TRUE(Key::Create(Path("k"), made).ok());
  EXPECT_EQ(ReadFile(Path("k")).size(), kKeyBytes);
#ifndef _WIN32
  // The mask leaves out bits such as set-user-ID; the rest must be exactly 0600, owner read and
  // write.
  EXPECT_EQ(fs::status(Path("k")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  std::shared_ptr<const Key> read;
  ASSERT_TRUE(Key::Load(Path("k"), read).ok());
  EXPECT_EQ(read->Fingerprint(), made->Fingerprint());
  EXPECT_EQ(read->ValueSeed(ElementKind::PersonName, "SMITH"), made->ValueSeed(ElementKind::PersonName, "SMITH"));

  // A second key is another key.
  std::shared_ptr<const Key> other;
  ASSERT_TRUE(Key::Create(Path("k2"), other).ok());
  EXPECT_NE(other->Fingerprint(), made->Fingerprint());
}

TEST_F(KeyFile, NewKeyNeverReplacesWhatStandsThere) {
  ASSERT_TRUE(WriteFile(Path("taken"), "not a key"));
  fs::create_directories(Path("folder"));
  for (const char* name : {"taken", "folder"}) {
    SCOPED_TRACE(name);
    std::shared_ptr<const Key> made;
    const Error err = Key::Create(Path(name), made);
    EXPECT_EQ(err.message(), "key " + Path(name) + ": already exists; a key file is never replaced");
    EXPECT_EQ(made, nullptr);
  }
  EXPECT_EQ(ReadFile(Path("taken")), "not a key");
}

TEST_F(KeyFile, UnusableKeyFilesAreRefusedWithTheirReason) {
  const std::string key(kKeyBytes, 'k');
  const struct {
    int line;
    std::string bytes;  // none: no file
    fs::perms mode;
    std::string says;
  } cases[] = {
      {__LINE__, {}, fs::perms::none, "open "},
      {__LINE__, "", fs::perms::owner_read, "0 bytes, not a key's 32 bytes"},
      {__LINE__, key.substr(1), fs::perms::owner_read, "31 bytes, not a key's 32 bytes"},
      {__LINE__, key + "\n", fs::perms::owner_read, "longer than a key's 32 bytes"},
#ifndef _WIN32
      {__LINE__, key, fs::perms::owner_read | fs::perms::group_read,
       "permissions 0440 let others read or change it; make it private with: chmod 600 "},
      {__LINE__, key, fs::perms::owner_all | fs::perms::others_read, "permissions 0704"},
      {__LINE__, key, fs::perms::owner_read | fs::perms::group_write, "permissions 0420"},
      {__LINE__, key, fs::perms::owner_read | fs::perms::others_write, "permissions 0402"},
#endif
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    // A fresh name for each row, since an earlier row's file may be read-only and could not be
    // written again.
    const std::string path = Path("k" + std::to_string(n++));
    // The mode, not the empty bytes, marks the row without a file: the second row is empty too,
    // but is written and must report 0 bytes.
    if (c.mode != fs::perms::none) {
      ASSERT_TRUE(WriteFile(path, c.bytes));
      // Set after writing, as a mode such as 0440 would stop the write itself.
      fs::permissions(path, c.mode);
    }
    std::shared_ptr<const Key> keyRead;
    const Error err = Key::Load(path, keyRead);
    EXPECT_NE(err.message().find(c.says), std::string::npos) << err.message();
    EXPECT_NE(err.message().find(path), std::string::npos) << err.message();
    EXPECT_EQ(keyRead, nullptr);
  }
}

// Known answers: the same key gives the same fingerprint, seeds and stand-ins on every
// system the program is built for (this test also runs as a Windows program).
TEST(Key, GivesTheKnownStandIns) {
  const Key key(Bytes(0));
  EXPECT_EQ(key.Fingerprint(), "cb2f5160fc1f7e05");
  EXPECT_EQ(key.ValueSeed(ElementKind::PersonName, "SMITH"), 6504702599588667087u);
  EXPECT_EQ(key.ValueSeed(ElementKind::Unknown, "SMITH"), 6862618535149271937u);
  EXPECT_EQ(key.PersonSeed("TUB996010208"), 9805445689194235351u);
  // Letters keep their case, digits stay digits, and the hyphen and space stay in place.
  EXPECT_EQ(StandIn("Smith-1234 x9", key, ElementKind::Text), "Kmroo-9736 n7");
  EXPECT_EQ(StandIn("TUB996010208", key), "HHG821734823");
  EXPECT_EQ(StandIn("99213", key, ElementKind::Postal), "15133");
  EXPECT_EQ(StandIn("99213", key, ElementKind::Code), "67120");
}

TEST(Key, EqualValuesGetEqualStandInsAndOtherKeysOthers) {
  const Key key(Bytes(0));
  // A separate object with equal bytes, so equality must come from the bytes and not from the
  // object.
  const Key again(Bytes(0));
  const Key other(Bytes(1));
  for (const std::string& value : std::vector<std::string>{"SMITH", "TUB996010208", "2409 PINE LN", "Cooper, Ann",
                                                           "1234", std::string(40, 'A') + "0123456789"}) {
    SCOPED_TRACE(value);
    const std::string standIn = StandIn(value, key);
    EXPECT_EQ(StandIn(value, again), standIn);
    EXPECT_NE(StandIn(value, other), standIn);
    EXPECT_NE(standIn, value);
    ASSERT_EQ(standIn.size(), value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Reduces a character to its class, and punctuation or a space to itself: "2409 PINE LN"
      // must become four digits, a space, four capitals, a space and two capitals.
      const auto kind = [](char c) {
        return std::isupper(c) ? 'A' : std::islower(c) ? 'a' : std::isdigit(c) ? '0' : c;
      };
      EXPECT_EQ(kind(standIn[i]), kind(value[i])) << i;
    }
  }
  // The same value's stand-in does not follow from a neighbour's.
  EXPECT_NE(StandIn("SMITH", key), StandIn("SMITG", key));
  // Values and people are hashed apart, and the values of each kind apart from every other's.
  std::set<std::string> standIns;
  for (std::size_t kind = 0; kind < kElementKinds; ++kind) {
    EXPECT_NE(key.ValueSeed(static_cast<ElementKind>(kind), "TUB996010208"), key.PersonSeed("TUB996010208"));
    standIns.insert(StandIn("555123456789", key, static_cast<ElementKind>(kind)));
  }
  EXPECT_EQ(standIns.size(), kElementKinds);
}

}  // namespace
}  // namespace edi::deidentify
