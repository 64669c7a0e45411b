// Ctrl-C and Ctrl-Break as the interrupt signal, through a console control handler. The system
// calls the handler on a thread of its own, so it may take locks and deliver directly. Every
// other control event is declined (FALSE) so that the system's default handling runs.
#include "platform/interrupt.h"
#include "platform/win32_support.h"

namespace platform {
namespace {

std::atomic<bool> g_exit_when_unsubscribed{false};
std::once_flag g_started;

BOOL WINAPI OnControlEvent(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (internal::subscriber_count.load() > 0) {
    internal::DeliverToSubscribers();
    return TRUE;
  }
  if (g_exit_when_unsubscribed.load()) {
    // At once: no runtime teardown that could wait on a lock held by the main thread.
    TerminateProcess(GetCurrentProcess(), 2);
    ExitProcess(2);
  }
  return FALSE;
}

}  // namespace

void internal::StartDelivery(bool exit_when_unsubscribed) {
  if (exit_when_unsubscribed) g_exit_when_unsubscribed.store(true);
  std::call_once(g_started, [] { SetConsoleCtrlHandler(OnControlEvent, TRUE); });
}

}  // namespace platform
