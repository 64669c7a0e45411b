// Streams over C-runtime descriptors with _write in binary mode, so that the bytes written are
// exactly the bytes given (no LF to CR LF translation).
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "cvlog/handlelog/resourcemutex/std_handle.h"

namespace cvlog::resourcemutex {
namespace {

class FdStream final : public Stream {
 public:
  FdStream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  base::Error Write(std::string_view data, std::size_t* written) override {
    *written = 0;
    while (*written < data.size()) {
      std::size_t chunk = std::min<std::size_t>(data.size() - *written, INT_MAX / 2);
      int n = ::_write(fd_, data.data() + *written, static_cast<unsigned>(chunk));
      if (n < 0) return base::NewError("write " + name_ + ": " + std::strerror(errno));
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

std::unique_ptr<Stream> NewFdStream(int fd, std::string name) {
  // A process without a console or redirection has no valid standard handle (-1 or -2).
  intptr_t os_handle = ::_get_osfhandle(fd);
  if (fd < 0 || os_handle == -1 || os_handle == -2) return nullptr;
  ::_setmode(fd, _O_BINARY);
  return std::make_unique<FdStream>(fd, std::move(name));
}

}  // namespace cvlog::resourcemutex
