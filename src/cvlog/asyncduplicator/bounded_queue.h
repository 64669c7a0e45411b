// A first-in first-out queue of fixed capacity for any number of senders and one receiver: senders
// wait while it is full, the receiver waits while it is empty. Nothing is ever dropped.
//
// Built for a busy queue, where the cost is in the synchronisation, not in the items. It is a
// ring of cells, each with a sequence number that says whose turn it is (the bounded queue of
// D. Vyukov): a sender claims a position with one compare-and-swap on the tail and publishes the
// item through the cell's number; the receiver takes published cells in order and hands them back
// the same way. No lock is taken while the queue is neither empty nor full.
//
// Waiting: before sleeping, the receiver (on an empty queue) and a sender (on a full one) yield
// the processor a few times, as the other side usually comes meanwhile. A sleeper announces
// itself in a counter; the other side takes the lock and notifies only when that counter is
// set. The counter and the cell changes are ordered by sequentially consistent operations (or a
// full fence after a batch of them), so either the sleeper sees the cell change or the other side
// sees the sleeper.
#ifndef CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_
#define CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace cvlog::asyncduplicator {

template <typename T>
class BoundedQueue {
 public:
  // A queue of at least two places: with one, a published cell and a cell free for the next lap
  // would carry the same number.
  explicit BoundedQueue(std::size_t capacity)
      : capacity_(capacity < 2 ? 2 : capacity), cells_(new Cell[capacity_]) {
    for (std::size_t i = 0; i < capacity_; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
  }
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Appends `item`, first waiting while the queue holds `capacity` items. Thread-safe.
  void Send(T item) {
    std::size_t pos = tail_.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
      cell = &cells_[pos % capacity_];
      const std::ptrdiff_t lag = Lag(cell, pos);
      if (lag == 0) {
        if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (lag < 0) {
        // The cell still serves the lap before: the queue is full.
        WaitForRoom(cell, pos);
        pos = tail_.load(std::memory_order_relaxed);
      } else {
        pos = tail_.load(std::memory_order_relaxed);  // another sender took this position
      }
    }
    cell->item = std::move(item);
    cell->seq.store(pos + 1, std::memory_order_seq_cst);
    if (receiver_sleeping_.load(std::memory_order_seq_cst)) {
      // Notify while holding the mutex: with mingw's condition variables, notifying after the
      // unlock has been seen to deadlock.
      std::lock_guard<std::mutex> lock(mu_);
      not_empty_.notify_one();
    }
  }

  // Moves the published items, oldest first, to the end of `out`, first waiting while there is
  // none. Only one thread may receive. At most `capacity` items are taken per call: cells handed
  // back during the loop are refilled at once by waiting senders, and without the bound one batch
  // could grow without limit while the receiver's consumer is slow.
  void ReceiveAll(std::vector<T>* out) {
    if (!Ready()) WaitForItem();
    std::size_t head = head_.load(std::memory_order_relaxed);
    for (std::size_t taken = 0; taken < capacity_; ++taken) {
      Cell& cell = cells_[head % capacity_];
      if (cell.seq.load(std::memory_order_acquire) != head + 1) break;
      out->push_back(std::move(cell.item));
      cell.item = T();
      cell.seq.store(head + capacity_, std::memory_order_release);
      ++head;
      head_.store(head, std::memory_order_relaxed);
    }
    // One full fence for the whole batch orders the hand-backs before the look at the sleepers,
    // as a sequentially consistent store per cell would.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (waiting_senders_.load(std::memory_order_seq_cst) > 0) {
      std::lock_guard<std::mutex> lock(mu_);
      not_full_.notify_all();
    }
  }

  // Items claimed and not yet taken; exact when no send is in progress.
  std::size_t size() const {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
  }
  std::size_t capacity() const { return capacity_; }

 private:
  static constexpr int kYieldsBeforeSleep = 100;

  // A cache line per cell: a sender filling one cell does not disturb the receiver emptying
  // the one before.
  struct alignas(64) Cell {
    std::atomic<std::size_t> seq;
    T item;
  };

  // Whether the oldest item has been published.
  bool Ready() const {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    return cells_[head % capacity_].seq.load(std::memory_order_seq_cst) == head + 1;
  }

  void WaitForItem() {
    for (int i = 0; i < kYieldsBeforeSleep; ++i) {
      std::this_thread::yield();
      if (Ready()) return;
    }
    std::unique_lock<std::mutex> lock(mu_);
    receiver_sleeping_.store(true, std::memory_order_seq_cst);
    not_empty_.wait(lock, [this] { return Ready(); });
    receiver_sleeping_.store(false, std::memory_order_relaxed);
  }

  // How far `cell` is from serving a sender at `pos`: 0 when it is free for it, negative while it
  // still serves the lap before, positive when another sender has taken `pos`.
  static std::ptrdiff_t Lag(const Cell* cell, std::size_t pos) {
    return static_cast<std::ptrdiff_t>(cell->seq.load(std::memory_order_seq_cst) - pos);
  }

  // Waits until `cell` no longer serves the lap before `pos`.
  void WaitForRoom(const Cell* cell, std::size_t pos) {
    auto room = [cell, pos] { return Lag(cell, pos) >= 0; };
    for (int i = 0; i < kYieldsBeforeSleep; ++i) {
      std::this_thread::yield();
      if (room()) return;
    }
    std::unique_lock<std::mutex> lock(mu_);
    waiting_senders_.fetch_add(1, std::memory_order_seq_cst);
    not_full_.wait(lock, room);
    waiting_senders_.fetch_sub(1, std::memory_order_relaxed);
  }

  const std::size_t capacity_;
  const std::unique_ptr<Cell[]> cells_;
  // Each on a cache line of its own: senders write the tail, the receiver the head.
  alignas(64) std::atomic<std::size_t> tail_{0};
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<bool> receiver_sleeping_{false};
  std::atomic<int> waiting_senders_{0};
  std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
};

}  // namespace cvlog::asyncduplicator

#endif  // CORVANE_CVLOG_ASYNCDUPLICATOR_BOUNDED_QUEUE_H_
