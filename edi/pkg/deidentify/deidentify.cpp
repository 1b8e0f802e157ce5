#include "edi/pkg/deidentify/deidentify.h"

#include "edi/pkg/deidentify/file_name.h"
#include "edi/pkg/deidentify/pass.h"
#include "edi/pkg/platform/buffered_reader.h"
#include "edi/pkg/platform/buffered_writer.h"
#include "edi/pkg/platform/clock.h"
#include "edi/pkg/platform/file.h"
#include "edi/pkg/platform/generator.h"

namespace edi::deidentify {

const Error ErrCancel = Error::Make("deidentify: cancelled");

namespace {

// Files are read and written 64 KiB at a time: with 4 KiB the system calls alone cost a
// visible share of a run. The pass takes buffers of at least its own size as they are.
constexpr std::size_t kFileBufferBytes = 64 * 1024;

// Names taken by other files, or by other processes writing into the same folder, are
// skipped; a folder where this many numbers in a row are taken is not worth searching on.
constexpr int kNameTries = 1000;

}  // namespace

WriteResult Write(const std::string& fileIn, const Options& opt, CancelChannel* stopper) {
  return WriteInto(fileIn, opt, stopper, {});
}

WriteResult WriteInto(const std::string& fileIn, const Options& opt, CancelChannel* stopper,
                      const std::string& dirOut) {
  platform::Generator::Process().Seed(static_cast<std::uint64_t>(platform::CurrentClock().UnixSeconds()));

  platform::File in;
  if (Error err = platform::File::Open(fileIn, in); !err.ok()) return {{}, 0, err};
  // The copy is made under a name nothing stands at, so no file is ever replaced, and no
  // more readable than its input, since it may hold what the input holds.
  std::string fileOut;
  platform::File out;
  for (int tries = 0;; ++tries) {
    if (tries == kNameTries) {
      return {{}, 0, Error::Make("deidentify: no free name for the copy of " + fileIn + " after " +
                                 std::to_string(kNameTries) + " tries")};
    }
    fileOut = mangleFile(fileIn, opt, dirOut);
    const platform::File::CreateResult created = platform::File::CreateNew(fileOut, in.Permissions(), out);
    if (created.error.ok()) break;
    if (!created.nameTaken) return {{}, 0, created.error};
  }

  // The pass flushes before it returns; both files close as this returns.
  platform::BufferedReader reader(in, kFileBufferBytes);
  platform::BufferedWriter writer(out, kFileBufferBytes);
  const PassResult result = deidentify(reader, writer, opt, stopper);
  return {fileOut, result.count, result.err, result.review};
}

}  // namespace edi::deidentify
