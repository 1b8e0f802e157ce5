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

}  // namespace

WriteResult Write(const std::string& fileIn, const Options& opt, CancelChannel* stopper) {
  platform::Generator::Process().Seed(static_cast<std::uint64_t>(platform::CurrentClock().UnixSeconds()));

  platform::File in;
  if (Error err = platform::File::Open(fileIn, in); !err.ok()) return {{}, 0, err};
  const std::string fileOut = mangleFile(fileIn, opt);
  platform::File out;
  if (Error err = platform::File::Create(fileOut, out); !err.ok()) return {{}, 0, err};

  // The pass flushes before it returns; both files close as this returns.
  platform::BufferedReader reader(in, kFileBufferBytes);
  platform::BufferedWriter writer(out, kFileBufferBytes);
  const PassResult result = deidentify(reader, writer, opt, stopper);
  return {fileOut, result.count, result.err};
}

}  // namespace edi::deidentify
