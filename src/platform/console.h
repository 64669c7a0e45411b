// Console facilities: the standard streams as raw byte streams, and the console input mode.
//
// The mode functions speak the Windows console's vocabulary on every platform so that the prompt
// library has one code path: on Windows they are GetConsoleMode / SetConsoleMode of kernel32; on
// POSIX the terminal's ECHO flag appears as kEnableEchoInput and no other bit has a meaning.
// Reads and writes bypass the C and C++ runtimes' text handling, so no CRLF translation happens.
//
// Thread-safety: every function may be called from any thread.
#ifndef CORVANE_PLATFORM_CONSOLE_H_
#define CORVANE_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace platform {

// An operating-system file handle: a HANDLE on Windows, a file descriptor on POSIX.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFileHandle = -1;

// The console input mode bit (ENABLE_ECHO_INPUT) that makes the console echo typed characters.
inline constexpr std::uint32_t kEnableEchoInput = 0x0004;  // ENABLE_ECHO_INPUT

// The process's standard input handle (kInvalidFileHandle when it has none).
FileHandle StdinHandle();

// One read call of the system on `handle`. On success *got is the number of bytes read; 0 means
// end of input. On failure returns the system's error (its text only) and *got is 0. An
// interrupted call is retried, so Ctrl-C never shows up as end of input or as an error here.
base::Error ReadHandle(FileHandle handle, char* buffer, std::size_t size, std::size_t* got);

// Writes all of `data` to standard output, after flushing what the C and C++ runtimes hold for
// standard output so that earlier output keeps its place. On Windows a console gets the text as
// UTF-16 (so non-ASCII shows correctly); anything else gets the bytes unchanged.
base::Error WriteStdout(std::string_view data);

// The console input mode of `handle`. On failure (the handle is not a console, e.g. redirected
// input) returns the system's error, whose message is the system's text.
base::Error GetConsoleMode(FileHandle handle, std::uint32_t* mode);

// Sets the console input mode of `handle`. Windows: SetConsoleMode, looked up by name in kernel32
// on every call (a failed lookup aborts the program); POSIX: only kEnableEchoInput is applied,
// to the terminal's ECHO flag. On failure returns the system's error.
base::Error SetConsoleMode(FileHandle handle, std::uint32_t mode);

}  // namespace platform

#endif  // CORVANE_PLATFORM_CONSOLE_H_
