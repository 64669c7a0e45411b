// Windows standard streams: binary mode and a UTF-8 console output code page; writes go through
// the C runtime's _write on a descriptor in binary mode, so the bytes written are exactly the
// bytes given (no LF to CR LF translation).
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/stdio.h"
#include "platform/win32_support.h"

namespace platform {

void SetupStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);  // fails harmlessly without a console
}

namespace {

class DescriptorStream final : public OutputStream {
 public:
  DescriptorStream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  base::Error Write(std::string_view data, std::size_t* written) override {
    *written = 0;
    while (*written < data.size()) {
      const std::size_t chunk = std::min<std::size_t>(data.size() - *written, INT_MAX / 2);
      const int n = ::_write(fd_, data.data() + *written, static_cast<unsigned>(chunk));
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::NewError("write " + name_ + ": " + std::strerror(errno));
      }
      // Nothing taken and no error: trying again would only spin.
      if (n == 0) return base::NewError("write " + name_ + ": short write");
      *written += static_cast<std::size_t>(n);
    }
    return base::Error();
  }

 private:
  int fd_;
  std::string name_;
};

}  // namespace

std::unique_ptr<OutputStream> NewDescriptorStream(int fd, std::string name) {
  if (fd < 0) return nullptr;
  // A process without a console or redirection has no valid standard handle (-1 or -2).
  const std::intptr_t os_handle = ::_get_osfhandle(fd);
  if (os_handle == -1 || os_handle == -2) return nullptr;
  ::_setmode(fd, _O_BINARY);
  return std::make_unique<DescriptorStream>(fd, std::move(name));
}

}  // namespace platform
