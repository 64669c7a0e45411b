// Writes a whole file in one call and makes sure it reaches the disk: open (create or
// truncate), write until everything is taken, flush to the device, close. Files go through a
// platform::Env: the one given, or Env::Default() when `env` is null.
#ifndef CORVANE_INSTALLER_WRITE_FILE_H_
#define CORVANE_INSTALLER_WRITE_FILE_H_

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "platform/env.h"

namespace installer::storefs {

// Replaces the contents of file `name` with `data`; a new file gets permission bits `perm` (on
// Windows only the owner-write bit counts). Short writes continue where they stopped, and a
// write refused with "try again" before taking a byte is repeated.
// On success the data is on the storage device. On failure returns the system's error
// unchanged ("<op> <path>: <text>"), or "cannot use `WriteFile` to write to `STDOUT`, and
// `STDERR`" when the opened file is a standard stream; the file may be left truncated or partly
// written, and a missing folder is not created.
base::Error WriteFile(std::string_view name, std::string_view data, std::uint32_t perm,
                      platform::Env* env = nullptr);

// The write loop alone, over an open file (exposed for tests of short writes).
base::Error WriteAll(platform::WritableFile* file, std::string_view data);

}  // namespace installer::storefs

#endif  // CORVANE_INSTALLER_WRITE_FILE_H_
