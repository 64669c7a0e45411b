// Threads that nobody waits for (a drain's worker that serves its queue until the process ends),
// and threads whose end a caller may wait for (a reader blocked on the console).
//
// On Windows neither goes through std::thread::detach: with mingw's thread library, a thread
// detached right after it was made was seen, under Wine and load, to vanish without running, and
// whoever waited for its work waited forever.
#ifndef CORVANE_PLATFORM_THREAD_H_
#define CORVANE_PLATFORM_THREAD_H_

#include <functional>
#include <memory>

namespace platform {

// Runs `work` on a new thread and returns at once; `work` is destroyed on that thread once it
// has returned. On failure throws std::system_error, as std::thread does, and `work` never runs.
// Thread-safe.
void StartDetachedThread(std::function<void()> work);

// A thread whose end can be awaited, or left alone. Join waits until the thread has ended
// entirely, not only until its work has handed over a result: under Wine and load a process that
// ended while one of its threads was still ending was seen to be killed (status 137) instead of
// ending with its own status.
//
// Thread-safety: Join and the destructor are called by the owner, never by the thread itself.
class Thread {
 public:
  // Runs `work` on a new thread; `work` is destroyed on that thread once it has returned. On
  // failure throws std::system_error, as std::thread does, and `work` never runs.
  explicit Thread(std::function<void()> work);
  // Does not wait: a thread that is still running goes on alone until its work returns.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Waits until the thread has ended. Later calls return at once.
  void Join();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A memory barrier run by every running thread of the process at once, so that threads that
// publish with plain stores need no fence of their own: once ProcessBarrier returns, a store
// another thread made before it is visible to the caller, or that thread's later loads see what
// the caller stored before the call. kHasProcessBarrier says whether the platform has one at all
// (Linux: membarrier); ProcessBarrierAvailable whether the system grants it to this process
// (asked once; thread-safe). ProcessBarrier may be called only after that returned true.
#if defined(__linux__)
inline constexpr bool kHasProcessBarrier = true;
#else
inline constexpr bool kHasProcessBarrier = false;
#endif
bool ProcessBarrierAvailable();
void ProcessBarrier();

}  // namespace platform

#endif  // CORVANE_PLATFORM_THREAD_H_
