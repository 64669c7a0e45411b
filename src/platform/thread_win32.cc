// A thread of the C runtime (_beginthreadex) whose handle is closed at once: the thread runs
// for as long as its work does, and nothing detaches it afterwards.
#include <errno.h>
#include <process.h>

#include <cstdint>
#include <memory>
#include <system_error>

#include "platform/thread.h"
#include "platform/win32_support.h"

namespace platform {
namespace {

unsigned __stdcall Run(void* arg) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(arg));
  (*work)();
  return 0;
}

}  // namespace

void StartDetachedThread(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, &Run, owned.get(), 0, nullptr);
  if (handle == 0) {
    throw std::system_error(errno, std::generic_category(), "failed to start a thread");
  }
  owned.release();  // the thread owns it now
  win32::UniqueHandle close(reinterpret_cast<HANDLE>(handle));
}

}  // namespace platform
