#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "edi/deidentify/key.h"
#include "edi/deidentify/review.h"
#include "edi/platform/cancel_channel.h"
#include "edi/platform/error.h"

namespace edi::deidentify {

using platform::CancelChannel;
using platform::Error;

// The set of rules a run follows. SafeHarbor goes further than the default rules: it knows
// every element by its place in the segment and replaces all that may tell who a person is.
enum class Profile { AsSpecified, SafeHarbor };

// The settings of one run, fixed when the run starts.
struct Options {
  bool DeText = true;    // replace values that are not numbers (the Safe Harbor profile always does)
  bool DeNum = true;     // replace values that are numbers (the Safe Harbor profile always does)
  bool DateFile = true;  // date in output names
  bool TimeFile = true;  // time in output names
  Profile profile = Profile::AsSpecified;
  // Count what stayed, value by value, under the default rules too (the Safe Harbor profile
  // always counts). The count needs every element in its place, which the default rules'
  // fast walk skips: a run that counts is slower.
  bool CountKept = false;
  // With a key, a value's stand-in is drawn from its keyed hash instead of at random, so
  // that equal values get equal stand-ins everywhere the key is used. Null: random. Not
  // owned: whoever starts the run keeps the key for as long as the run lasts.
  const Key* key = nullptr;
  bool ShiftDates = false;  // with a key: dates about a person move by that person's days
};

// Whether a run under opt looks at every element in its place rather than taking the fast walk.
// Moving dates under a key needs it too: a person's dates move by what the segments before
// them said. A key alone does not: an NPI is found by its segment and element in the walk.
// NeedsElements({}) is false; NeedsElements({.CountKept = true}) is true.
inline bool NeedsElements(const Options& opt) {
  return opt.profile != Profile::AsSpecified || opt.CountKept || (opt.key != nullptr && opt.ShiftDates);
}

// "deidentify: cancelled": the pass took a cancel request. Compare with Is(), never by text.
extern const Error ErrCancel;

// Write reads and writes files through buffers of this size: with 4 KiB the system calls
// alone cost a visible share of a run. The pass takes buffers of at least its own size as they are.
inline constexpr std::size_t kFileBufferBytes = std::size_t{64} * 1024;

struct WriteResult {
  std::string fileOut;     // the copy's path; empty when no copy was made
  std::int64_t count = 0;  // segments written; 0 when no copy was made or the pass was cancelled
  Error err;               // empty on success
  Review review{};         // what stayed; counted only when the run looked at every element
  // On success, what the input lacks at its end (it was cut inside a segment, or before its
  // SE, GE or IEA), as a note for the user; empty for a whole input. The copy is made all the same.
  std::string incomplete{};
};

// De-identifies the file at fileIn into a new numbered file beside it. stopper may be
// null; a request waiting on it ends the file with ErrCancel. The copy appears whole or not
// at all: it is written under no name (on Linux, for an input below 1 MiB) or under a hidden
// name (".NAME.partial") that is removed on every way out but success, and takes its
// numbered name only then, the next free one when that was taken meanwhile. An input that
// cannot be opened, fails at its header, or is cancelled before its first segment uses no
// number; a copy that cannot be made or named fails the file with the system's error. Safe
// to call from several threads at once.
// For example, claims.x12 holding NM1*IL*1*WHITAKER*THEODORE****MI*123456789~ and
// DMG*D8*19800517*M~, written at 14:07:05 on 15 March 2018 as the process's first copy, gets
// claims2018-03-15-02-07-05_1.x12 beside it holding NM1*IL*1*UPSAMUSU*ZCZDGHEK****MI*032162774~
// (letters for letters, digits for digits, drawn afresh; IL, 1 and MI are 3 bytes or fewer) and
// the DMG as it was; fileOut names it, count is the segments written.
[[nodiscard]] WriteResult Write(const std::string& fileIn, const Options& opt, CancelChannel* stopper);

// The same with the copy in the folder dirOut, made with the folders above it, when missing,
// as the copy is; an empty dirOut is the input's own folder. below, when not empty, names
// folders below dirOut ('/' between them) that the copy goes into: each is made when missing
// and never entered through a link, so that a link planted there fails the file instead of
// receiving its copy. A function of its own, so that Write keeps its type for callers that
// hold it as a function. onRead, when given, is called with the size of each block of the
// input as it is read, on the thread that runs the pass, so that a caller can show how far a
// long file has come. WriteInto("in/claims.x12", opt, nullptr, "out", "2018/03") writes
// the copy Write would make as out/2018/03/claims2018-03-15-02-07-05_1.x12.
[[nodiscard]] WriteResult WriteInto(const std::string& fileIn, const Options& opt, CancelChannel* stopper,
                                    const std::string& dirOut, const std::string& below,
                                    const std::function<void(std::size_t bytes)>& onRead = {});

}  // namespace edi::deidentify
