// Streams over file descriptors with write(2).
#include <unistd.h>

#include <cerrno>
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
      ssize_t n = ::write(fd_, data.data() + *written, data.size() - *written);
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::NewError("write " + name_ + ": " + std::strerror(errno));
      }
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
  if (fd < 0) return nullptr;
  return std::make_unique<FdStream>(fd, std::move(name));
}

}  // namespace cvlog::resourcemutex
