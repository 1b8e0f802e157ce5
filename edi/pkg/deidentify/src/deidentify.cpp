#include "edi/deidentify/deidentify.h"

#include <filesystem>
#include <span>
#include <system_error>

#include "edi/deidentify/file_name.h"
#include "edi/deidentify/pass.h"
#include "edi/platform/buffered_reader.h"
#include "edi/platform/buffered_writer.h"
#include "edi/platform/clock.h"
#include "edi/platform/file.h"
#include "edi/platform/generator.h"
#include "edi/platform/long_path.h"
#include "edi/platform/utf8_path.h"

namespace edi::deidentify {

const Error ErrCancel = Error::Make("deidentify: cancelled");

namespace {

// Names taken by other files, or by other processes writing into the same folder, are
// skipped; a folder where this many numbers in a row are taken is not worth searching on.
constexpr int kNameTries = 1000;

// The copy of one input, created at the first bytes written to it: the pass reads and checks
// the header, and looks for a waiting cancel, before it writes anything, so a file that fails
// there leaves nothing on disk and uses no number. It is made under a name nothing stands at,
// so no file is ever replaced, and no more readable than its input, since it may hold what
// the input holds; dirOut and the folders above it are made then too, when missing, so a
// run that writes nothing leaves no empty folders.
class Copy final : public platform::ByteSink {
 public:
  Copy(const std::string& fileIn, const Options& opt, const std::string& dirOut, std::uint32_t permissions)
      : fileIn_(fileIn), opt_(opt), dirOut_(dirOut), permissions_(permissions) {}

  // The copy's path; empty until it is made.
  const std::string& path() const { return path_; }

  Error Write(std::span<const char> data) override {
    if (data.empty()) return {};
    if (path_.empty() && created_.ok()) created_ = Create();
    if (!created_.ok()) return created_;
    return file_.Write(data);
  }

 private:
  Error Create() {
    std::error_code ec;
    if (!dirOut_.empty()) std::filesystem::create_directories(platform::SystemPath(platform::PathOfUtf8(dirOut_)), ec);
    if (ec) return Error::OfFile("mkdir", dirOut_, ec.message());
    for (int tries = 0; tries < kNameTries; ++tries) {
      const std::string name = mangleFile(fileIn_, opt_, dirOut_);
      const platform::File::CreateResult created = platform::File::CreateNew(name, permissions_, file_);
      if (created.error.ok()) {
        path_ = name;
        return {};
      }
      if (!created.nameTaken) return created.error;
    }
    return Error::Make("deidentify: no free name for the copy of " + fileIn_ + " after " + std::to_string(kNameTries) +
                       " tries");
  }

  const std::string& fileIn_;
  const Options& opt_;
  const std::string& dirOut_;
  const std::uint32_t permissions_;
  platform::File file_;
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
  return WriteInto(fileIn, opt, stopper, {});
}

WriteResult WriteInto(const std::string& fileIn, const Options& opt, CancelChannel* stopper, const std::string& dirOut,
                      const std::function<void(std::size_t bytes)>& onRead) {
  platform::Generator::Process().Seed(static_cast<std::uint64_t>(platform::CurrentClock().UnixSeconds()));

  platform::File in;
  if (Error err = platform::File::Open(fileIn, in); !err.ok()) return {{}, 0, err};
  // The pass flushes before it returns; the copy, if made, and the input close as this returns.
  Copy out(fileIn, opt, dirOut, in.Permissions());
  CountedSource counted(in, onRead);
  platform::BufferedReader reader(onRead ? static_cast<platform::ByteSource&>(counted) : in, kFileBufferBytes);
  platform::BufferedWriter writer(out, kFileBufferBytes);
  const PassResult result = deidentify(reader, writer, opt, stopper);
  if (out.path().empty()) return {{}, 0, result.err, result.review};
  return {out.path(), result.count, result.err, result.review};
}

}  // namespace edi::deidentify
