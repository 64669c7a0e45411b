// Windows console facilities: raw ReadFile/WriteFile on the standard handles, UTF-16 output to a
// real console, and the console input mode of kernel32.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "base/text.h"
#include "platform/console.h"
#include "platform/win32_support.h"

namespace platform {
namespace {

// The system's text for `code`, as the error's whole message.
base::Error SystemError(DWORD code) { return base::NewError(win32::SystemText(code)); }

HANDLE ToHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

FileHandle StdinHandle() {
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return kInvalidFileHandle;
  return reinterpret_cast<FileHandle>(handle);
}

base::Error ReadHandle(FileHandle handle, char* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  for (;;) {
    DWORD n = 0;
    SetLastError(ERROR_SUCCESS);
    BOOL ok = ReadFile(ToHandle(handle), buffer, want, &n, nullptr);
    DWORD code = GetLastError();
    // Ctrl-C on a console aborts the pending read (sometimes as an empty successful read): that
    // is not the end of input, the interrupt is reported separately, so read again.
    if (code == ERROR_OPERATION_ABORTED && n == 0) continue;
    if (!ok) {
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return base::Error();
      return SystemError(code);
    }
    *got = n;
    return base::Error();
  }
}

base::Error WriteStdout(std::string_view data) {
  std::cout.flush();
  std::fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return SystemError(ERROR_INVALID_HANDLE);
  if (IsConsole(out)) {
    std::u16string wide = base::Utf8ToUtf16(data);
    const wchar_t* p = reinterpret_cast<const wchar_t*>(wide.data());
    DWORD left = static_cast<DWORD>(wide.size());
    while (left > 0) {
      DWORD written = 0;
      if (!WriteConsoleW(out, p, left, &written, nullptr)) return SystemError(GetLastError());
      p += written;
      left -= written;
    }
    return base::Error();
  }
  while (!data.empty()) {
    DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(out, data.data(), chunk, &written, nullptr)) return SystemError(GetLastError());
    data.remove_prefix(written);
  }
  return base::Error();
}

base::Error GetConsoleMode(FileHandle handle, std::uint32_t* mode) {
  DWORD value = 0;
  if (!::GetConsoleMode(ToHandle(handle), &value)) return SystemError(GetLastError());
  *mode = value;
  return base::Error();
}

base::Error SetConsoleMode(FileHandle handle, std::uint32_t mode) {
  using SetConsoleModeFn = BOOL(WINAPI*)(HANDLE, DWORD);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  FARPROC proc = kernel32 ? GetProcAddress(kernel32, "SetConsoleMode") : nullptr;
  if (proc == nullptr) {
    std::fputs("fatal: SetConsoleMode not found in kernel32.dll\n", stderr);
    std::abort();
  }
  auto set_mode = reinterpret_cast<SetConsoleModeFn>(reinterpret_cast<void*>(proc));
  if (!set_mode(ToHandle(handle), static_cast<DWORD>(mode))) return SystemError(GetLastError());
  return base::Error();
}

}  // namespace platform
