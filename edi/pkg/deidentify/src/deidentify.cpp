#include "edi/deidentify/deidentify.h"

#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "edi/deidentify/file_name.h"
#include "edi/deidentify/pass.h"
#include "edi/platform/buffered_reader.h"
#include "edi/platform/buffered_writer.h"
#include "edi/platform/clock.h"
#include "edi/platform/file.h"
#include "edi/platform/generator.h"
#include "edi/platform/long_path.h"
#include "edi/platform/output_folder.h"
#include "edi/platform/utf8_path.h"

namespace edi::deidentify {

const Error ErrCancel = Error::Make("deidentify: cancelled");

namespace {

// Names taken by other files, or by other processes writing into the same folder, are
// skipped; a folder where this many numbers in a row are taken is not worth searching on.
constexpr int kNameTries = 1000;

// Inputs below this size are copied into a file without a name (where the system has them),
// which takes its numbered name in one call when whole: a hidden name and a rename cost a
// small file twice the calls in its folder that a plain copy makes. Larger ones are written
// under their hidden name, where a long copy shows how far it has come.
constexpr std::uint64_t kUnnamedBelow = std::uint64_t{1} << 20;

// The copy of one input, created at the first bytes written to it: the pass reads and checks
// the header, and looks for a waiting cancel, before it writes anything, so a file that fails
// there leaves nothing on disk and uses no number. It is written under no name, or a hidden
// name of its own, and given its numbered name only when whole (Finish), so that a copy cut
// short by a failure, a cancel or the end of the program never carries a copy's name: every
// way out that did not finish removes it, and a crash leaves at most a hidden ".partial"
// file. No name replaces anything: each is made only where nothing stands. The copy is no
// more readable than its input, since it may hold what the input holds; its folder and the
// folders above it are made then too, when missing, so a run that writes nothing leaves no
// empty folders.
class Copy final : public platform::ByteSink {
 public:
  Copy(const std::string& fileIn, const Options& opt, const std::string& dirOut, const std::string& below,
       const platform::File& in)
      : fileIn_(fileIn),
        opt_(opt),
        dirOut_(dirOut),
        below_(below),
        permissions_(in.Permissions()),
        unnamed_(in.Size() < kUnnamedBelow) {}
  ~Copy() override {
    file_.Close();  // an unnamed copy goes with it
    if (!partial_.empty()) folder_.Remove(partial_);
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  // The copy's path; empty until it is finished.
  const std::string& path() const { return path_; }

  Error Write(std::span<const char> data) override {
    if (data.empty()) return {};
    if (name_.empty() && created_.ok()) created_ = Create();
    if (!created_.ok()) return created_;
    return file_.Write(data);
  }

  // Gives the whole copy its numbered name: the one it was made under, or, when that was
  // taken meanwhile, the next free one.
  Error Finish() {
    if (name_.empty()) return {};  // nothing was written
    if (!partial_.empty()) file_.Close();
    for (int tries = 0; tries < kNameTries; ++tries) {
      const platform::File::CreateResult named =
          partial_.empty() ? folder_.Link(file_, name_) : folder_.Rename(partial_, name_);
      if (named.error.ok()) {
        file_.Close();
        partial_.clear();
        path_ = name_;
        return {};
      }
      if (!named.nameTaken) return named.error;
      name_ = mangleFile(fileIn_, opt_, Folder());
    }
    return NoFreeName();
  }

 private:
  Error Create() {
    // Made, when missing, once per thread and folder: a look at every copy would cost a run of
    // small files a call to the system for each. Held in plain bytes, as a thread_local with a
    // destructor is not safe with MinGW's threads: its destructor may run after the thread's
    // storage is freed, and a process was seen to crash there as a worker ended.
    thread_local char made[1024];
    thread_local std::size_t madeSize = 0;  // none yet
    const bool known = madeSize != 0 && std::string_view(made, madeSize) == dirOut_;
    if (std::error_code ec; !dirOut_.empty() && !known) {
      std::filesystem::create_directories(platform::SystemPath(platform::PathOfUtf8(dirOut_)), ec);
      if (ec) return Error::OfFile("mkdir", dirOut_, ec.message());
      madeSize = dirOut_.size() <= sizeof made ? dirOut_.copy(made, sizeof made) : 0;  // a longer one: each time
    }
    if (Error err = folder_.Open(dirOut_, below_); !err.ok()) return err;
    std::string name = mangleFile(fileIn_, opt_, Folder());
    if (unnamed_) {
      if (const auto created = folder_.CreateUnnamed(name, permissions_, file_)) {
        if (!created->error.ok()) return created->error;
        name_ = std::move(name);
        return {};
      }
    }
    for (int tries = 1;; ++tries) {
      std::string partial = PartialName(name);
      const platform::File::CreateResult created = folder_.CreateHidden(partial, permissions_, file_);
      if (created.error.ok()) {
        name_ = std::move(name);
        partial_ = std::move(partial);
        return {};
      }
      if (!created.nameTaken) return created.error;
      if (tries == kNameTries) return NoFreeName();
      name = mangleFile(fileIn_, opt_, Folder());
    }
  }

  std::string Folder() const { return below_.empty() ? dirOut_ : dirOut_ + "/" + below_; }
  Error NoFreeName() const {
    return Error::Make("deidentify: no free name for the copy of " + fileIn_ + " after " + std::to_string(kNameTries) +
                       " tries");
  }

  const std::string& fileIn_;
  const Options& opt_;
  const std::string& dirOut_;
  const std::string& below_;
  const std::uint32_t permissions_;
  const bool unnamed_;  // written under no name, where the system can
  platform::OutputFolder folder_;
  platform::File file_;
  std::string name_;     // the name it is to get; empty before it is made
  std::string partial_;  // the hidden name it is written under; empty for a copy under none, and once named
  std::string path_;
  Error created_;  // the error that stopped the copy's making, which sticks
};

// The input, telling onRead of every block read from it.
class CountedSource final : public platform::ByteSource {
 public:
  CountedSource(platform::ByteSource& source, const std::function<void(std::size_t)>& onRead)
      : source_(source), onRead_(onRead) {}

  ReadResult Read(std::span<char> buf) override {
    ReadResult result = source_.Read(buf);
    if (result.bytes != 0) onRead_(result.bytes);
    return result;
  }

 private:
  platform::ByteSource& source_;
  const std::function<void(std::size_t)>& onRead_;
};

}  // namespace

WriteResult Write(const std::string& fileIn, const Options& opt, CancelChannel* stopper) {
  return WriteInto(fileIn, opt, stopper, {}, {});
}

WriteResult WriteInto(const std::string& fileIn, const Options& opt, CancelChannel* stopper, const std::string& dirOut,
                      const std::string& below, const std::function<void(std::size_t bytes)>& onRead) {
  platform::Generator::Process().Seed(static_cast<std::uint64_t>(platform::CurrentClock().UnixSeconds()));

  platform::File in;
  if (Error err = platform::File::Open(fileIn, in); !err.ok()) return {{}, 0, err};
  // The pass flushes before it returns; the input closes as this returns, and so does the
  // copy, made and named only when whole.
  Copy out(fileIn, opt, dirOut, below, in);
  CountedSource counted(in, onRead);
  platform::BufferedReader reader(onRead ? static_cast<platform::ByteSource&>(counted) : in, kFileBufferBytes);
  platform::BufferedWriter writer(out, kFileBufferBytes);
  const PassResult result = deidentify(reader, writer, opt, stopper);
  if (!result.err.ok()) return {{}, 0, result.err, result.review};
  if (Error err = out.Finish(); !err.ok()) return {{}, 0, err, result.review};
  return {out.path(), result.count, {}, result.review, result.end.Note()};
}

}  // namespace edi::deidentify
