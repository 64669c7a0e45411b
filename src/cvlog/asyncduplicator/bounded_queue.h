// A first-in first-out queue of fixed capacity for any number of senders and one receiver: senders
// wait while it is full, the receiver waits while it is empty; both sleep on a condition variable,
// so an idle queue costs nothing. A ring under one mutex: the receiver takes everything queued at
// once, so a busy queue costs the receiver one lock per batch and a sender one lock per item.
//
// Besides, it counts: items sent, and items the receiver reports handled (Handled), so that a
// caller can wait until what was sent before it has been handled (WaitHandled). A closed queue
// drops what is sent to it, except by senders that say otherwise.
//
// Thread-safety: everything is thread-safe, but only one thread may receive and report.
#ifndef CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_
#define CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_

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
class BoundedQueue {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  explicit BoundedQueue(std::size_t capacity)
      : capacity_(capacity < 1 ? 1 : capacity), ring_(new T[capacity_]) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Appends `item`, first waiting while the queue holds `capacity` items. Once the queue is
  // closed, drops the item and returns false, unless `even_if_closed`.
  bool Send(T item, bool even_if_closed = false) {
    std::unique_lock<std::mutex> lock(mu_);
    auto refused = [&] { return closed_ && !even_if_closed; };
    if (count_ == capacity_ && !refused()) {
      ++waiting_senders_;
      not_full_.wait(lock, [&] { return count_ < capacity_ || refused(); });
      --waiting_senders_;
    }
    if (refused()) return false;
    ring_[(head_ + count_) % capacity_] = std::move(item);
    ++count_;
    ++sent_;
    // Only a sleeping receiver needs the system call.
    Notify(lock, not_empty_, receiver_waiting_, false);
    return true;
  }

  // Moves every queued item, oldest first, to the end of `out`, first waiting while there is
  // none. Only one thread may receive.
  void ReceiveAll(std::vector<T>* out) {
    std::unique_lock<std::mutex> lock(mu_);
    if (count_ == 0) {
      receiver_waiting_ = true;
      not_empty_.wait(lock, [this] { return count_ > 0; });
      receiver_waiting_ = false;
    }
    // Under the lock: a batch is at most what the ring holds, however fast senders refill it.
    for (; count_ > 0; --count_) {
      out->push_back(std::move(ring_[head_]));
      head_ = (head_ + 1) % capacity_;
    }
    Notify(lock, not_full_, waiting_senders_ > 0, true);
  }

  // The receiver has handled one more of the items it received.
  void Handled() { handled_.fetch_add(1, std::memory_order_seq_cst); }
  // The receiver is done with a batch: wakes whoever waits in WaitHandled.
  void BatchHandled() {
    if (flush_waiters_.load(std::memory_order_seq_cst) == 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    handled_changed_.notify_all();
  }

  // Waits until every item sent before the call has been handled, or until `deadline`. Returns
  // how many of those items were not handled by then (0 when all were).
  std::uint64_t WaitHandled(Deadline deadline) {
    std::unique_lock<std::mutex> lock(mu_);
    const std::uint64_t target = sent_;
    auto done = [&] { return handled_.load(std::memory_order_seq_cst) >= target; };
    if (!done()) {
      flush_waiters_.fetch_add(1, std::memory_order_seq_cst);
      handled_changed_.wait_until(lock, deadline, done);
      flush_waiters_.fetch_sub(1, std::memory_order_relaxed);
    }
    const std::uint64_t handled = handled_.load(std::memory_order_seq_cst);
    return handled >= target ? 0 : target - handled;
  }

  // Items sent and not yet handled.
  std::uint64_t Unhandled() {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_ - handled_.load(std::memory_order_seq_cst);
  }

  // From now on, sends are dropped (see Send); senders waiting for room give up.
  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    not_full_.notify_all();
  }

  // Items queued and not yet received.
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mu_);
    return count_;
  }
  std::size_t capacity() const { return capacity_; }

 private:
  // Wakes the threads waiting on `cv` when `wanted`, and unlocks. With mingw's condition
  // variables, notifying after the unlock has been seen to deadlock, so there it happens under
  // the mutex; elsewhere after, so that the woken thread does not wake only to wait for the mutex
  // (a sleep and a wake-up more per notification).
  static void Notify(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, bool wanted,
                     bool all) {
#ifdef _WIN32
    constexpr bool kUnderLock = true;
#else
    constexpr bool kUnderLock = false;
#endif
    if (wanted && kUnderLock) all ? cv.notify_all() : cv.notify_one();
    lock.unlock();
    if (wanted && !kUnderLock) all ? cv.notify_all() : cv.notify_one();
  }

  const std::size_t capacity_;
  const std::unique_ptr<T[]> ring_;
  std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::condition_variable handled_changed_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::uint64_t sent_ = 0;
  int waiting_senders_ = 0;
  bool receiver_waiting_ = false;
  bool closed_ = false;
  // Written by the receiver without the lock: a flush waiter reads it under the lock after
  // announcing itself, and the receiver looks for waiters after counting (both sequentially
  // consistent), so one of them always sees the other. On a cache line of its own: the receiver
  // writes it for every item, while senders take the mutex for every item.
  alignas(64) std::atomic<std::uint64_t> handled_{0};
  std::atomic<int> flush_waiters_{0};
};

}  // namespace cvlog::asyncduplicator

#endif  // CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_
