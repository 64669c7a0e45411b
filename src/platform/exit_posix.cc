// POSIX: glibc's on_exit hands the handler the exit status; _exit ends at once; the standard
// error line is written after poll says the stream has room, so it never blocks on a full pipe.
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/exit.h"

namespace platform {
namespace {

#ifdef __GLIBC__
void CallWithStatus(int status, void* handler) { reinterpret_cast<void (*)(int)>(handler)(status); }
#endif

}  // namespace

void OnExit(void (*handler)(int status)) {
#ifdef __GLIBC__
  ::on_exit(&CallWithStatus, reinterpret_cast<void*>(handler));
#else
  // Without on_exit the status is not known; one slot is enough for this library's one handler.
  static void (*only)(int) = handler;
  ::atexit([] { only(kUnknownExitStatus); });
#endif
}

void ExitNow(int status) {
#ifdef SYS_exit_group
  // What _exit does, without the hooks a sanitizer puts on _exit (ThreadSanitizer's waits for a
  // thread blocked in a write).
  ::syscall(SYS_exit_group, status);
#endif
  ::_exit(status);
}

bool WriteStderrWithin(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!text.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd pfd{2, POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (pfd.revents & POLLOUT) == 0) return false;
    // A pipe with room takes a short write whole; a longer one may come back short.
    const ssize_t n = ::write(2, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace platform
