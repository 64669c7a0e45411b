// A first-in first-out queue per reader, all fed by the same sends: one ring holds each item once,
// and each reader has its own cursor into it. A reader's queue is the items between its cursor
// and the write cursor; it holds at most `capacity` items, and a send waits while any reader's
// queue is full. One lock and at most one wake-up per send, however many readers there are.
//
// Readers take everything queued for them at once and read it in place while they deliver; a
// slot is freed (its item destroyed) once every reader has handled it. The ring has room for
// twice `capacity`: a reader's queue plus the batch it is still delivering.
//
// Both sides sleep on condition variables, and only a sleeping side is notified, so an idle
// queue costs nothing. The queue also counts what each reader has handled, so that a caller can
// wait until what was sent before it has been handled (WaitHandled). A closed queue drops what
// is sent to it, except by senders that say otherwise.
//
// Thread-safety: Send, WaitHandled, Unhandled, Close and size may be called from any thread;
// each reader index belongs to one thread, which alone calls Receive, At and Handled for it.
#ifndef CORVANE_CVLOG_ASYNCDUPLICATOR_FAN_OUT_QUEUE_H_
#define CORVANE_CVLOG_ASYNCDUPLICATOR_FAN_OUT_QUEUE_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace cvlog::asyncduplicator {

template <typename T>
class FanOutQueue {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Items [begin, end) of the sequence of sends, for one reader to read with At.
  struct Batch {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };

  FanOutQueue(std::size_t readers, std::size_t capacity)
      : capacity_(std::max<std::size_t>(capacity, 1)),
        ring_size_(2 * capacity_),
        ring_(new T[ring_size_]),
        readers_(new Reader[std::max<std::size_t>(readers, 1)]),
        reader_count_(readers) {}
  FanOutQueue(const FanOutQueue&) = delete;
  FanOutQueue& operator=(const FanOutQueue&) = delete;

  // Appends `item` to every reader's queue, first waiting while one of them holds `capacity`
  // items. Once the queue is closed, drops the item and returns false, unless `even_if_closed`.
  bool Send(T item, bool even_if_closed = false) {
    std::unique_lock<std::mutex> lock(mu_);
    auto refused = [&] { return closed_ && !even_if_closed; };
    if (Full() && !refused()) {
      ++waiting_senders_;
      not_full_.wait(lock, [&] { return !Full() || refused(); });
      --waiting_senders_;
    }
    if (refused()) return false;
    // The slot's earlier item has been handled by every reader (the capacity sees to that); it
    // is still there only when no reader has finished a batch since.
    const std::uint64_t reused = written_ - std::min<std::uint64_t>(written_, ring_size_);
    if (freed_ <= reused && written_ >= ring_size_) freed_ = reused + 1;
    ring_[written_ % ring_size_] = std::move(item);
    ++written_;
    Notify(lock, not_empty_, sleeping_readers_ > 0);
    return true;
  }

  // For reader `reader`: reports the previous batch `done` handled, then waits until something
  // is queued and takes all of it. Slots every reader has handled are moved to `freed`, to be
  // destroyed by the caller after the call (outside the lock).
  Batch Receive(std::size_t reader, Batch done, std::vector<T>* freed) {
    Reader& r = readers_[reader];
    std::unique_lock<std::mutex> lock(mu_);
    if (done.end > done.begin) {
      r.handled.store(done.end, std::memory_order_relaxed);
      FreeHandled(freed);
      if (flush_waiters_ > 0) NotifyUnderLock(handled_changed_);
    }
    while (r.taken == written_) {
      if (!freed->empty()) {
        // Sleeping with freed items would keep them (and whatever they hold) alive while idle.
        lock.unlock();
        freed->clear();
        lock.lock();
        continue;
      }
      ++sleeping_readers_;
      not_empty_.wait(lock);
      --sleeping_readers_;
    }
    const Batch batch{r.taken, written_};
    r.taken = written_;
    Notify(lock, not_full_, waiting_senders_ > 0);
    return batch;
  }

  // Item `seq` of a batch the calling reader received and has not yet reported done.
  T& At(std::uint64_t seq) { return ring_[seq % ring_size_]; }
  // The reader has handled its items up to `seq` (exclusive) within its current batch; only for
  // the counts of Unhandled and WaitHandled's result.
  void Handled(std::size_t reader, std::uint64_t seq) {
    readers_[reader].handled.store(seq, std::memory_order_release);
  }

  // Waits until every reader has handled every item sent before the call, or until `deadline`.
  // Returns how many of those deliveries (items times readers) were not handled by then.
  std::uint64_t WaitHandled(Deadline deadline) {
    std::unique_lock<std::mutex> lock(mu_);
    const std::uint64_t target = written_;
    auto left = [&] {
      std::uint64_t n = 0;
      for (std::size_t i = 0; i < reader_count_; ++i) {
        const std::uint64_t h = readers_[i].handled.load(std::memory_order_acquire);
        if (h < target) n += target - h;
      }
      return n;
    };
    if (left() == 0) return 0;
    ++flush_waiters_;
    handled_changed_.wait_until(lock, deadline, [&] { return left() == 0; });
    --flush_waiters_;
    return left();
  }

  // Deliveries (items times readers) sent and not yet handled.
  std::uint64_t Unhandled() {
    std::lock_guard<std::mutex> lock(mu_);
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < reader_count_; ++i) {
      n += written_ - readers_[i].handled.load(std::memory_order_acquire);
    }
    return n;
  }

  // From now on, sends are dropped (see Send); senders waiting for room give up.
  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    not_full_.notify_all();
  }

  // Items queued for `reader` and not yet taken.
  std::size_t size(std::size_t reader) {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<std::size_t>(written_ - readers_[reader].taken);
  }
  std::size_t capacity() const { return capacity_; }
  std::size_t readers() const { return reader_count_; }

 private:
  // Each reader's state on a cache line of its own: the reader writes `handled` as it goes.
  struct alignas(64) Reader {
    std::uint64_t taken = 0;  // under mu_
    std::atomic<std::uint64_t> handled{0};
  };

  bool Full() const {
    for (std::size_t i = 0; i < reader_count_; ++i) {
      if (written_ - readers_[i].taken >= capacity_) return true;
    }
    return false;
  }

  // Moves the items every reader has handled out of the ring.
  void FreeHandled(std::vector<T>* freed) {
    std::uint64_t all = written_;
    for (std::size_t i = 0; i < reader_count_; ++i) {
      all = std::min(all, readers_[i].handled.load(std::memory_order_acquire));
    }
    for (; freed_ < all; ++freed_) freed->push_back(std::move(ring_[freed_ % ring_size_]));
  }

  // Wakes the threads waiting on `cv` when `wanted`, and unlocks. With mingw's condition
  // variables, notifying after the unlock has been seen to deadlock, so there it happens under
  // the mutex; elsewhere after, so that the woken thread does not wake only to wait for the mutex
  // (a sleep and a wake-up more per notification).
  static void Notify(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, bool wanted) {
#ifdef _WIN32
    if (wanted) cv.notify_all();
    lock.unlock();
#else
    lock.unlock();
    if (wanted) cv.notify_all();
#endif
  }
  static void NotifyUnderLock(std::condition_variable& cv) { cv.notify_all(); }

  const std::size_t capacity_;
  const std::size_t ring_size_;
  const std::unique_ptr<T[]> ring_;
  const std::unique_ptr<Reader[]> readers_;
  const std::size_t reader_count_;
  std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::condition_variable handled_changed_;
  std::uint64_t written_ = 0;
  std::uint64_t freed_ = 0;  // slots before this one hold nothing
  int sleeping_readers_ = 0;
  int waiting_senders_ = 0;
  int flush_waiters_ = 0;
  bool closed_ = false;
};

}  // namespace cvlog::asyncduplicator

#endif  // CORVANE_CVLOG_ASYNCDUPLICATOR_FAN_OUT_QUEUE_H_
