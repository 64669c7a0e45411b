// Reading one answer: a reader thread does the blocking read while the caller waits for its
// result or for an interrupt. Masked reads switch the console's echo off around a byte loop.
#include <condition_variable>
#include <exception>
#include <random>
#include <system_error>

#include "base/format.h"
#include "input/input.h"
#include "platform/interrupt.h"
#include "platform/thread.h"

namespace input {

struct UI::ReadResult {
  std::string text;
  base::Error err;
  bool ended = false;  // the input ended during this read
};

// Shared by read and its reader thread; the thread may outlive both read and the UI.
struct UI::ReadTask {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // result is final
  ReadResult result;

  void Finish(ReadResult r) {
    std::lock_guard<std::mutex> lock(mu);
    result = std::move(r);
    done = true;
    cv.notify_all();
  }
  ReadResult Wait() {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [this] { return done; });
    return result;
  }
};

namespace {

std::string TrimLineEnds(const std::string& line) {
  std::size_t begin = line.find_first_not_of("\r\n");
  if (begin == std::string::npos) return std::string();
  std::size_t end = line.find_last_not_of("\r\n");
  return line.substr(begin, end - begin + 1);
}

// Both the line and an interrupt are ready: take either, with equal chance.
bool CoinFlip() {
  thread_local std::minstd_rand engine{std::random_device{}()};
  return (engine() & 1) != 0;
}

}  // namespace

base::Error UI::read(const readOptions& options, std::string* text) {
  bool ended = false;
  return readAnswer(options, text, &ended);
}

base::Error UI::readAnswer(const readOptions& options, std::string* text, bool* ended) {
  std::call_once(once, [this] { setDefault(); });
  text->clear();
  *ended = false;

  // What the reader thread does. It holds its own references: it may outlive this UI.
  std::function<ReadResult()> work;
  if (options.mask) {
    if (Reader->AsFile() == nullptr) return base::NewError("reader must be a file");
    mask = options.mask;
    maskVal = options.maskVal;
    auto shadow = std::make_shared<UI>();
    shadow->Writer = Writer;
    shadow->Reader = Reader;
    shadow->mask = mask;
    shadow->maskVal = maskVal;
    work = [shadow] {
      ReadResult r;
      r.err = shadow->rawReadAnswer(shadow->Reader->AsFile(), &r.text, &r.ended);
      return r;
    };
  } else {
    work = [reader = bReader] {
      ReadResult r;
      std::string line;
      base::Error err = reader->ReadLine(&line, &r.ended);
      if (!err.ok()) r.err = base::Errorf("failed to read the input: %s", err);
      r.text = TrimLineEnds(line);
      return r;
    };
  }

  auto task = std::make_shared<ReadTask>();
  platform::InterruptQueue interrupts([task] {
    std::lock_guard<std::mutex> lock(task->mu);
    task->cv.notify_all();
  });
  // A task abandoned by an interrupt still owns the input: take its line instead of reading
  // beside it.
  std::shared_ptr<ReadTask> previous = std::move(pending_);
  try {
    platform::StartDetachedThread([task, previous, work = std::move(work)] {
      ReadResult r;
      try {
        r = previous ? previous->Wait() : work();
      } catch (const std::exception& e) {
        r = ReadResult{std::string(), base::Errorf("failed to read the input: %s", e.what())};
      }
      task->Finish(std::move(r));
    });
  } catch (const std::system_error& e) {
    pending_ = std::move(previous);
    return base::Errorf("failed to read the input: %s", e.what());
  }

  std::unique_lock<std::mutex> lock(task->mu);
  task->cv.wait(lock, [&] { return task->done || interrupts.Pending(); });
  if (interrupts.Pending() && (!task->done || CoinFlip())) {
    lock.unlock();
    pending_ = task;
    return ErrInterrupted();
  }
  *text = task->result.text;
  *ended = task->result.ended;
  return task->result.err;
}

base::Error UI::rawRead(File* file, std::string* text) {
  bool ended = false;
  return rawReadAnswer(file, text, &ended);
}

base::Error UI::rawReadAnswer(File* file, std::string* text, bool* ended) {
  text->clear();
  platform::FileHandle handle = file ? file->Fd() : platform::kInvalidFileHandle;
  std::function<void()> restore;
  if (base::Error err = makeRaw(handle, &restore); !err.ok()) return err;
  struct Restorer {
    std::function<void()>& restore;
    ~Restorer() { restore(); }
  } restorer{restore};
  return rawReadlineAnswer(file, text, ended);
}

base::Error UI::rawReadline(File* file, std::string* text) {
  bool ended = false;
  return rawReadlineAnswer(file, text, &ended);
}

base::Error UI::rawReadlineAnswer(File* file, std::string* text, bool* ended) {
  text->clear();
  *ended = false;
  std::string buffer;
  for (;;) {
    char byte = 0;
    std::size_t got = 0;
    base::Error err = file->Read(&byte, 1, &got);
    if (!err.ok()) return err;
    if (got == 0) {
      *ended = true;
      break;
    }
    if (byte == '\n' || byte == '\r') break;
    if (byte == '\x03') return ErrInterrupted();
    if (mask && !maskVal.empty()) write(maskVal);
    buffer.push_back(byte);
  }
  write("\n");
  *text = std::move(buffer);
  return base::Error();
}

base::Error makeRaw(platform::FileHandle handle, std::function<void()>* restore) {
  std::uint32_t old_mode = 0;
  if (base::Error err = platform::GetConsoleMode(handle, &old_mode); !err.ok()) return err;
  if (base::Error err = setConsoleMode(handle, old_mode & ~platform::kEnableEchoInput); !err.ok()) {
    return err;
  }
  *restore = [handle, old_mode] { setConsoleMode(handle, old_mode).IgnoreError(); };
  return base::Error();
}

base::Error setConsoleMode(platform::FileHandle handle, std::uint32_t mode) {
  return platform::SetConsoleMode(handle, mode);
}

}  // namespace input
