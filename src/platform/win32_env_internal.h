// Pieces of the Win32 Env shared between its files (env_win32.cc, win32_process.cc).
#ifndef CORVANE_PLATFORM_WIN32_ENV_INTERNAL_H_
#define CORVANE_PLATFORM_WIN32_ENV_INTERNAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/win32_support.h"

namespace platform::win32 {

// FILETIME (100 ns since 1601) as nanoseconds since 1970.
inline std::int64_t FileTimeToUnixNs(FILETIME ft) {
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return (ticks - 116444736000000000LL) * 100;
}

// Env::FindProgram: PATH and PATHEXT come from `env`.
base::Error FindProgram(Env* env, std::string_view name, std::string* path);
// Env::RunProcess.
base::Error RunProcess(Env* env, const ProcessSpec& launch, int* exit_code);

}  // namespace platform::win32

#endif  // CORVANE_PLATFORM_WIN32_ENV_INTERNAL_H_
