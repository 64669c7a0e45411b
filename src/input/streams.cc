#include "input/streams.h"

#include <algorithm>
#include <cstring>

namespace input {

base::Error File::Read(char* buffer, std::size_t size, std::size_t* got) {
  return platform::ReadHandle(handle_, buffer, size, got);
}

BufferedReader::BufferedReader(std::shared_ptr<Reader> source, std::size_t size)
    : source_(std::move(source)), buffer_(std::max<std::size_t>(size, 16), '\0') {}

base::Error BufferedReader::ReadLine(std::string* line, bool* ended) {
  *ended = false;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const void* newline = std::memchr(start, '\n', end_ - begin_);
    if (newline != nullptr) {
      std::size_t n = static_cast<const char*>(newline) - start + 1;
      line->append(start, n);
      begin_ += n;
      return base::Error();
    }
    line->append(start, end_ - begin_);
    begin_ = end_ = 0;
    std::size_t got = 0;
    base::Error err = source_->Read(buffer_.data(), buffer_.size(), &got);
    end_ = got;
    if (!err.ok()) {
      line->append(buffer_.data(), got);
      begin_ = end_ = 0;
      return err;
    }
    if (got == 0) {
      *ended = true;
      return base::Error();
    }
  }
}

base::Error BufferedReader::Read(char* buffer, std::size_t size, std::size_t* got) {
  if (begin_ == end_) {
    // Large reads skip the copy through the buffer.
    if (size >= buffer_.size()) return source_->Read(buffer, size, got);
    begin_ = end_ = 0;
    std::size_t filled = 0;
    base::Error err = source_->Read(buffer_.data(), buffer_.size(), &filled);
    end_ = filled;
    if (filled == 0) {
      *got = 0;
      return err;
    }
  }
  *got = std::min(size, end_ - begin_);
  std::memcpy(buffer, buffer_.data() + begin_, *got);
  begin_ += *got;
  return base::Error();
}

std::shared_ptr<BufferedReader> NewBufferedReaderSize(std::shared_ptr<Reader> source,
                                                      std::size_t size) {
  if (BufferedReader* buffered = source->AsBuffered();
      buffered != nullptr && buffered->Size() >= size) {
    return std::shared_ptr<BufferedReader>(source, buffered);
  }
  return std::make_shared<BufferedReader>(std::move(source), size);
}

base::Error StringReader::Read(char* buffer, std::size_t size, std::size_t* got) {
  *got = std::min(size, data_.size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, *got);
  pos_ += *got;
  return base::Error();
}

base::Error OstreamWriter::Write(std::string_view data) {
  stream_->write(data.data(), static_cast<std::streamsize>(data.size()));
  stream_->flush();
  if (!*stream_) return base::NewError("write failed");
  return base::Error();
}

base::Error StdoutWriter::Write(std::string_view data) { return platform::WriteStdout(data); }

}  // namespace input
