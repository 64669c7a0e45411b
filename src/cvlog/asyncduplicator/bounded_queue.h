// A first-in first-out queue of fixed capacity for any number of senders and one receiver: senders
// wait while it is full, the receiver waits while it is empty. Nothing is ever dropped.
//
// The receiver takes everything queued at once (ReceiveAll), so a busy queue costs one lock per
// batch rather than one per item, and a sender wakes the receiver only when it is asleep.
#ifndef CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_
#define CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace cvlog::asyncduplicator {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity)
      : capacity_(capacity == 0 ? 1 : capacity), ring_(capacity_) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Appends `item`, first waiting while the queue holds `capacity` items. Thread-safe.
  void Send(T item) {
    std::unique_lock<std::mutex> lock(mu_);
    if (size_ >= capacity_) {
      ++waiting_senders_;
      not_full_.wait(lock, [this] { return size_ < capacity_; });
      --waiting_senders_;
    }
    ring_[(head_ + size_) % capacity_] = std::move(item);
    ++size_;
    // Wake only a waiting receiver (a wake-up is a system call). Notify while holding the mutex:
    // with mingw's condition variables, notifying after the unlock has been seen to deadlock.
    if (receiver_waiting_) not_empty_.notify_one();
  }

  // Moves every queued item, oldest first, to the end of `out`, first waiting while the queue is
  // empty. Only one thread may receive.
  void ReceiveAll(std::vector<T>* out) {
    std::unique_lock<std::mutex> lock(mu_);
    if (size_ == 0) {
      receiver_waiting_ = true;
      not_empty_.wait(lock, [this] { return size_ != 0; });
      receiver_waiting_ = false;
    }
    for (; size_ > 0; --size_) {
      out->push_back(std::move(ring_[head_]));
      ring_[head_] = T();
      head_ = (head_ + 1) % capacity_;
    }
    // The queue is empty now: every waiting sender has room.
    if (waiting_senders_ > 0) not_full_.notify_all();
  }

  // Takes the oldest item, first waiting while the queue is empty.
  T Receive() {
    std::unique_lock<std::mutex> lock(mu_);
    if (size_ == 0) {
      receiver_waiting_ = true;
      not_empty_.wait(lock, [this] { return size_ != 0; });
      receiver_waiting_ = false;
    }
    T item = std::move(ring_[head_]);
    ring_[head_] = T();
    head_ = (head_ + 1) % capacity_;
    --size_;
    if (waiting_senders_ > 0) not_full_.notify_one();
    return item;
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return size_;
  }
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::vector<T> ring_;  // size_ items from head_ on, wrapping around
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  std::size_t waiting_senders_ = 0;
  bool receiver_waiting_ = false;
};

}  // namespace cvlog::asyncduplicator

#endif  // CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_
