// Threads that nobody waits for: a reader blocked on the console, a drain's worker that serves
// its queue until the process ends.
//
// On Windows this does not go through std::thread::detach: with mingw's thread library, a thread
// detached right after it was made was seen, under Wine and load, to vanish without running, and
// whoever waited for its work waited forever.
#ifndef CORVANE_PLATFORM_THREAD_H_
#define CORVANE_PLATFORM_THREAD_H_

#include <functional>

namespace platform {

// Runs `work` on a new thread and returns at once; `work` is destroyed on that thread once it
// has returned. On failure throws std::system_error, as std::thread does, and `work` never runs.
// Thread-safe.
void StartDetachedThread(std::function<void()> work);

}  // namespace platform

#endif  // CORVANE_PLATFORM_THREAD_H_
