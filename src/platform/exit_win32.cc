// Windows: the C runtime does not tell exit handlers the status, so handlers get
// kUnknownExitStatus. TerminateProcess ends the process without DLL detach notifications or the
// runtime's stream flush; the standard error line is written by WriteFile on a thread of its own,
// so that a full pipe can only hold that thread.
#include <process.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "platform/win32_support.h"

namespace platform {
namespace {

std::mutex& HandlersMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}
std::vector<void (*)(int)>& Handlers() {
  static auto* handlers = new std::vector<void (*)(int)>();
  return *handlers;
}

// One atexit entry per registration, each calling the handler registered in that position, so
// that the handlers keep their place among the program's own.
template <int N>
void CallHandler() {
  void (*handler)(int);
  {
    std::lock_guard<std::mutex> lock(HandlersMutex());
    handler = Handlers()[N];
  }
  handler(kUnknownExitStatus);
}
using Trampoline = void (*)();
constexpr Trampoline kTrampolines[] = {&CallHandler<0>, &CallHandler<1>, &CallHandler<2>,
                                       &CallHandler<3>};

unsigned __stdcall WriteLine(void* arg) {
  std::unique_ptr<std::string> text(static_cast<std::string*>(arg));
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  std::string_view rest(*text);
  while (!rest.empty()) {
    DWORD n = 0;
    if (!::WriteFile(err, rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr) || n == 0) {
      return 1;
    }
    rest.remove_prefix(n);
  }
  return 0;
}

}  // namespace

void OnExit(void (*handler)(int status)) {
  std::size_t slot;
  {
    std::lock_guard<std::mutex> lock(HandlersMutex());
    slot = Handlers().size();
    if (slot >= std::size(kTrampolines)) std::abort();  // more than this library registers
    Handlers().push_back(handler);
  }
  ::atexit(kTrampolines[slot]);
}

void ExitNow(int status) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) ::Sleep(INFINITE);  // termination is under way; this thread never runs again
}

bool WriteStderrWithin(std::string_view text, std::chrono::milliseconds timeout) {
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return false;
  auto owned = std::make_unique<std::string>(text);
  const std::uintptr_t thread = ::_beginthreadex(nullptr, 0, &WriteLine, owned.get(), 0, nullptr);
  if (thread == 0) return false;
  owned.release();  // the writer frees it, whenever it finishes
  win32::UniqueHandle handle(reinterpret_cast<HANDLE>(thread));
  if (::WaitForSingleObject(handle.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return false;
  }
  DWORD code = 1;
  return ::GetExitCodeThread(handle.get(), &code) && code == 0;
}

}  // namespace platform
