// Ending the process on paths that must not wait for anybody: exit handlers that learn the exit
// status, ending at once without running exit handlers or flushing C streams, and a line on
// standard error that gives up when the stream does not take it.
//
// Other threads may hold the C runtime's stream locks or be blocked writing to a full pipe when a
// process ends; none of these calls takes such a lock.
#ifndef CORVANE_PLATFORM_EXIT_H_
#define CORVANE_PLATFORM_EXIT_H_

#include <chrono>
#include <string_view>

namespace platform {

// The status value an exit handler receives where the platform does not tell it.
inline constexpr int kUnknownExitStatus = -1;

// Runs `handler` when the process ends normally (return from main, exit), before the C runtime
// flushes its streams; handlers run in the reverse order of registration, interleaved with the
// program's atexit handlers. `handler` receives the exit status where the C runtime tells it
// (glibc), else kUnknownExitStatus (Windows). Thread-safe.
void OnExit(void (*handler)(int status));

// Ends the process at once with `status`: no exit handlers, no flush of C streams, every other
// thread stops where it is. Thread-safe; any number of threads may call it at once.
[[noreturn]] void ExitNow(int status);

// Writes `text` to the process's standard error without the C runtime's stream locks, waiting
// at most `timeout` for the stream to take it (a full pipe nobody reads never does). True when
// all of it was written. Thread-safe, but lines written at once by several threads may mix.
bool WriteStderrWithin(std::string_view text, std::chrono::milliseconds timeout);

}  // namespace platform

#endif  // CORVANE_PLATFORM_EXIT_H_
