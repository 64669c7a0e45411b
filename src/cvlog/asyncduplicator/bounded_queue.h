// A first-in first-out queue of fixed capacity for any number of senders and one receiver: senders
// wait while it is full, the receiver waits while it is empty. Nothing is ever dropped.
#ifndef CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_
#define CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace cvlog::asyncduplicator {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Appends `item`, first waiting while the queue holds `capacity` items. Thread-safe.
  void Send(T item) {
    std::unique_lock<std::mutex> lock(mu_);
    if (items_.size() >= capacity_) {
      ++waiting_senders_;
      not_full_.wait(lock, [this] { return items_.size() < capacity_; });
      --waiting_senders_;
    }
    items_.push_back(std::move(item));
    // Wake only a waiting receiver (a wake-up is a system call). Notify while holding the mutex:
    // with mingw's condition variables, notifying after the unlock has been seen to deadlock.
    if (receiver_waiting_) not_empty_.notify_one();
  }

  // Takes the oldest item, first waiting while the queue is empty.
  T Receive() {
    std::unique_lock<std::mutex> lock(mu_);
    if (items_.empty()) {
      receiver_waiting_ = true;
      not_empty_.wait(lock, [this] { return !items_.empty(); });
      receiver_waiting_ = false;
    }
    T item = std::move(items_.front());
    items_.pop_front();
    if (waiting_senders_ > 0) not_full_.notify_one();
    return item;
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return items_.size();
  }
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> items_;
  std::size_t waiting_senders_ = 0;
  bool receiver_waiting_ = false;
};

}  // namespace cvlog::asyncduplicator

#endif  // CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_
