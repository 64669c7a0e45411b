// A first-in first-out queue of fixed capacity for any number of senders and one receiver: senders
// wait while it is full, the receiver waits while it is empty. Nothing is ever dropped.
//
// Built for a busy queue, where the cost is in the synchronisation, not in the items:
//   - The receiver takes everything queued at once (ReceiveAll) by swapping vectors, so the lock
//     is held for a push or a swap, never for a loop.
//   - The lock is tried a while before blocking, as it is held so briefly; a blocked thread
//     costs itself and the unlocking thread a system call each.
//   - Before sleeping on an empty queue the receiver yields the processor a few times: the next
//     item usually comes meanwhile, and a sleeping receiver costs the sender a wake-up system
//     call. A sender wakes the receiver only when it sleeps.
#ifndef CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_
#define CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace cvlog::asyncduplicator {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {
    items_.reserve(capacity_);
  }
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Appends `item`, first waiting while the queue holds `capacity` items. Thread-safe.
  void Send(T item) {
    std::unique_lock<std::mutex> lock = Lock();
    if (items_.size() >= capacity_) {
      ++waiting_senders_;
      not_full_.wait(lock, [this] { return items_.size() < capacity_; });
      --waiting_senders_;
    }
    items_.push_back(std::move(item));
    // Written only when the queue stops being empty: the receiver polls this flag, and a write
    // per item would take its cache line away from the receiver every time.
    if (items_.size() == 1) has_items_.store(true, std::memory_order_relaxed);
    // Notify while holding the mutex: with mingw's condition variables, notifying after the
    // unlock has been seen to deadlock.
    if (receiver_waiting_) not_empty_.notify_one();
  }

  // Moves every queued item, oldest first, to the end of `out`, first waiting while the queue is
  // empty. Only one thread may receive. An empty `out` with room for `capacity` items makes this
  // a swap, and leaves that room to the queue.
  void ReceiveAll(std::vector<T>* out) {
    for (int i = 0; i < kYieldsBeforeSleep && !has_items_.load(std::memory_order_relaxed); ++i) {
      std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock = Lock();
    if (items_.empty()) {
      receiver_waiting_ = true;
      not_empty_.wait(lock, [this] { return !items_.empty(); });
      receiver_waiting_ = false;
    }
    if (out->empty() && out->capacity() >= capacity_) {
      out->swap(items_);
    } else {
      for (T& item : items_) out->push_back(std::move(item));
      items_.clear();
    }
    has_items_.store(false, std::memory_order_relaxed);
    // The queue is empty now: every waiting sender has room.
    if (waiting_senders_ > 0) not_full_.notify_all();
  }

  std::size_t size() const {
    std::unique_lock<std::mutex> lock = Lock();
    return items_.size();
  }
  std::size_t capacity() const { return capacity_; }

 private:
  static constexpr int kYieldsBeforeSleep = 100;
  static constexpr int kTriesBeforeBlocking = 100;

  std::unique_lock<std::mutex> Lock() const {
    for (int i = 0; i < kTriesBeforeBlocking; ++i) {
      if (mu_.try_lock()) return std::unique_lock<std::mutex>(mu_, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    return std::unique_lock<std::mutex>(mu_);
  }

  const std::size_t capacity_;
  alignas(64) mutable std::mutex mu_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::vector<T> items_;  // oldest first
  std::size_t waiting_senders_ = 0;
  bool receiver_waiting_ = false;
  // Whether items are queued, readable without the lock: only a hint for the receiver's wait.
  // On a cache line of its own, so that the receiver's polling does not slow down the lock.
  alignas(64) std::atomic<bool> has_items_{false};
};

}  // namespace cvlog::asyncduplicator

#endif  // CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_
