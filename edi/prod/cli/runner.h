#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "edi/deidentify/deidentify.h"

namespace edi::cli {

// The work of one task, on a worker thread; its channel gets the cancel request of an interrupt.
using Work = std::function<deidentify::WriteResult(std::size_t task, deidentify::CancelChannel& stopper)>;
// Takes a finished task's result, on the calling thread.
using Report = std::function<void(std::size_t task, const deidentify::WriteResult& result)>;

// Runs work for the tasks 0 to count-1 on up to jobs threads. lanes, when not empty, holds
// the first task of each run of tasks that write into one folder, 0 first and in order: each
// thread takes the tasks of a lane in order and the threads spread over the lanes, since
// threads that make files in one folder at once wait on each other in the system, and files
// of different folders do not. On the calling thread, hands
// each result to report in task order, as soon as it and all before it are in, and calls tick
// at least ten times a second. The first interrupt (SIGINT, SIGTERM or SIGHUP; on Windows
// Ctrl+C, Ctrl+Break or the console's closing) puts a cancel request into every running task's
// channel and starts no more tasks; the run then ends when the running ones have, and tasks
// never started get no report. A second interrupt ends the process at once with status 130.
// Returns whether the run was interrupted.
bool RunInOrder(std::size_t count, unsigned jobs, const Work& work, const Report& report,
                const std::function<void()>& tick, const std::vector<std::size_t>& lanes = {});

// The program's exit status after a run: 130 once interrupted, else 1 when a task failed, else 0.
inline int ExitStatus(bool interrupted, bool failed) { return interrupted ? 130 : failed ? 1 : 0; }

}  // namespace edi::cli
