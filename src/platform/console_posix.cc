// POSIX console facilities: file descriptors, and the terminal's ECHO flag standing in for the
// Windows console's kEnableEchoInput.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "platform/console.h"

namespace platform {
namespace {

base::Error SystemError(int code) { return base::NewError(std::system_category().message(code)); }

}  // namespace

FileHandle StdinHandle() { return STDIN_FILENO; }

base::Error ReadHandle(FileHandle handle, char* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  for (;;) {
    ssize_t n = read(static_cast<int>(handle), buffer, size);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return base::Error();
    }
    if (errno != EINTR) return SystemError(errno);
  }
}

base::Error WriteStdout(std::string_view data) {
  std::cout.flush();
  std::fflush(stdout);
  while (!data.empty()) {
    ssize_t n = write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return base::Error();
}

base::Error GetConsoleMode(FileHandle handle, std::uint32_t* mode) {
  termios attrs;
  if (tcgetattr(static_cast<int>(handle), &attrs) != 0) return SystemError(errno);
  *mode = (attrs.c_lflag & ECHO) ? kEnableEchoInput : 0;
  return base::Error();
}

base::Error SetConsoleMode(FileHandle handle, std::uint32_t mode) {
  termios attrs;
  int fd = static_cast<int>(handle);
  if (tcgetattr(fd, &attrs) != 0) return SystemError(errno);
  if (mode & kEnableEchoInput) {
    attrs.c_lflag |= ECHO;
  } else {
    attrs.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  }
  if (tcsetattr(fd, TCSANOW, &attrs) != 0) return SystemError(errno);
  return base::Error();
}

}  // namespace platform
