// A first-in first-out queue per reader, all fed by the same sends: one ring holds each item once,
// and each reader has its own cursor into it. A reader's queue is the items between its cursor
// and the write cursor; it holds at most `capacity` items, and a send waits while any reader's
// queue is full. One lock and at most one notification per send, however many readers there are.
//
// Readers take everything queued for them at once and read it in place while they deliver; the
// last reader to handle an item destroys it. The ring has room for twice `capacity`: a reader's
// queue plus the batch it is still delivering. Senders serialize on a mutex; a reader takes it
// only to sleep.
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
        ring_(new Slot[ring_size_]),
        readers_(new Reader[std::max<std::size_t>(readers, 1)]),
        reader_count_(readers) {}
  FanOutQueue(const FanOutQueue&) = delete;
  FanOutQueue& operator=(const FanOutQueue&) = delete;

  // Appends `item` to every reader's queue, first waiting while one of them holds `capacity`
  // items. Once the queue is closed, drops the item and returns false, unless `even_if_closed`.
  bool Send(T item, bool even_if_closed = false) {
    std::unique_lock<std::mutex> lock(mu_);
    auto refused = [&] { return closed_ && !even_if_closed; };
    if (room_ == 0 && !refused()) {
      room_ = Room();
      if (room_ == 0) {
        // Announced before looking again: a reader that takes a batch after the second look
        // sees the announcement and wakes this sender.
        waiting_senders_.fetch_add(1, std::memory_order_seq_cst);
        not_full_.wait(lock, [&] { return (room_ = Room()) > 0 || refused(); });
        waiting_senders_.fetch_sub(1, std::memory_order_relaxed);
      }
    }
    if (refused()) return false;
    const std::uint64_t seq = written_.load(std::memory_order_relaxed);
    // The slot's earlier item has been handled and freed by every reader: the capacity sees to
    // that (see the class comment).
    Slot& slot = ring_[seq % ring_size_];
    slot.item = std::move(item);
    slot.pending.store(static_cast<std::uint32_t>(reader_count_), std::memory_order_relaxed);
    written_.store(seq + 1, std::memory_order_release);
    --room_;
    // Readers go to sleep under the mutex, so the count is exact here. Once notified, they are not
    // notified again until one of them goes back to sleep: while they wake up, each further send
    // would otherwise cost a system call that wakes nobody.
    const bool wake = sleeping_readers_ > 0;
    sleeping_readers_ = 0;
#ifdef _WIN32
    if (wake) not_empty_.notify_all();
    lock.unlock();
#else
    lock.unlock();
    if (wake) not_empty_.notify_all();
#endif
    return true;
  }

  // For reader `reader`: reports the previous batch `done` handled, then waits until something
  // is queued and takes all of it. Only a reader that has to sleep takes the mutex.
  Batch Receive(std::size_t reader, Batch done) {
    Reader& r = readers_[reader];
    if (done.end > done.begin) {
      r.handled.store(done.end, std::memory_order_seq_cst);
      if (flush_waiters_.load(std::memory_order_seq_cst) > 0) Wake(handled_changed_);
    }
    const std::uint64_t begin = r.taken.load(std::memory_order_relaxed);
    std::uint64_t end = written_.load(std::memory_order_acquire);
    if (end == begin) {
      std::unique_lock<std::mutex> lock(mu_);
      // The sender that notifies clears the count (see Send), so a reader woken for nothing
      // counts itself again.
      while ((end = written_.load(std::memory_order_relaxed)) == begin) {
        ++sleeping_readers_;
        not_empty_.wait(lock);
      }
    }
    // Taking the batch makes room when this reader was the furthest behind: a sender that
    // announced its wait before this store is woken; one that looks at the room after it sees the
    // room. Of readers taking at once, one at least sees the others' new cursors.
    r.taken.store(end, std::memory_order_seq_cst);
    if (waiting_senders_.load(std::memory_order_seq_cst) > 0 && LeastTaken() > begin) {
      Wake(not_full_);
    }
    return Batch{begin, end};
  }

  // Item `seq` of a batch the calling reader received and has not yet handled.
  const T& At(std::uint64_t seq) const { return ring_[seq % ring_size_].item; }
  // The calling reader has handled item `seq` of its current batch, in order. The last reader
  // to handle an item destroys it.
  void Handled(std::size_t reader, std::uint64_t seq) {
    Slot& slot = ring_[seq % ring_size_];
    if (slot.pending.fetch_sub(1, std::memory_order_acq_rel) == 1) slot.item = T();
    readers_[reader].handled.store(seq + 1, std::memory_order_release);
  }

  // Waits until every reader has handled every item sent before the call, or until `deadline`.
  // Returns how many of those deliveries (items times readers) were not handled by then.
  std::uint64_t WaitHandled(Deadline deadline) {
    std::unique_lock<std::mutex> lock(mu_);
    const std::uint64_t target = written_.load(std::memory_order_relaxed);
    auto left = [&] {
      std::uint64_t n = 0;
      for (std::size_t i = 0; i < reader_count_; ++i) {
        const std::uint64_t h = readers_[i].handled.load(std::memory_order_seq_cst);
        if (h < target) n += target - h;
      }
      return n;
    };
    // Announced before looking: a reader that reports a batch after the look sees it.
    flush_waiters_.fetch_add(1, std::memory_order_seq_cst);
    handled_changed_.wait_until(lock, deadline, [&] { return left() == 0; });
    flush_waiters_.fetch_sub(1, std::memory_order_relaxed);
    return left();
  }

  // Deliveries (items times readers) sent and not yet handled.
  std::uint64_t Unhandled() {
    std::lock_guard<std::mutex> lock(mu_);
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < reader_count_; ++i) {
      n += written - readers_[i].handled.load(std::memory_order_acquire);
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
    return static_cast<std::size_t>(written_.load(std::memory_order_relaxed) -
                                    readers_[reader].taken.load(std::memory_order_acquire));
  }
  std::size_t capacity() const { return capacity_; }
  std::size_t readers() const { return reader_count_; }

 private:
  struct Slot {
    T item{};
    std::atomic<std::uint32_t> pending{0};  // readers yet to handle the item
  };
  // Each reader's cursors on a cache line of their own: the reader writes them as it goes.
  struct alignas(64) Reader {
    std::atomic<std::uint64_t> taken{0};
    std::atomic<std::uint64_t> handled{0};
  };

  std::uint64_t LeastTaken() const {
    std::uint64_t least = readers_[0].taken.load(std::memory_order_seq_cst);
    for (std::size_t i = 1; i < reader_count_; ++i) {
      least = std::min(least, readers_[i].taken.load(std::memory_order_seq_cst));
    }
    return least;
  }

  // How many more items fit before some reader's queue is full. Under mu_.
  std::size_t Room() const {
    if (reader_count_ == 0) return capacity_;
    return capacity_ -
           static_cast<std::size_t>(written_.load(std::memory_order_relaxed) - LeastTaken());
  }

  // Wakes the threads waiting on `cv`, which check what they wait for under mu_: taking mu_
  // first means none of them is between its check and its sleep. With mingw's condition
  // variables, notifying after the unlock has been seen to deadlock, so there it happens under
  // the mutex; elsewhere after, so that a woken thread does not wake only to wait for the mutex.
  void Wake(std::condition_variable& cv) {
#ifdef _WIN32
    std::lock_guard<std::mutex> lock(mu_);
    cv.notify_all();
#else
    { std::lock_guard<std::mutex> lock(mu_); }
    cv.notify_all();
#endif
  }

  const std::size_t capacity_;
  const std::size_t ring_size_;
  const std::unique_ptr<Slot[]> ring_;
  const std::unique_ptr<Reader[]> readers_;
  const std::size_t reader_count_;
  std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::condition_variable handled_changed_;
  // Written under mu_; readers read it without.
  alignas(64) std::atomic<std::uint64_t> written_{0};
  std::size_t room_ = 0;      // under mu_: sends that fit without looking at the readers again
  int sleeping_readers_ = 0;  // under mu_: readers asleep and not yet notified
  bool closed_ = false;       // under mu_
  std::atomic<int> waiting_senders_{0};
  std::atomic<int> flush_waiters_{0};
};

}  // namespace cvlog::asyncduplicator

#endif  // CORVANE_CVLOG_ASYNCDUPLICATOR_FAN_OUT_QUEUE_H_
