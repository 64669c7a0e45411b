// The bounded queue under load: several senders, one receiver, a small ring that keeps filling
// and wrapping, and pauses on either side so that both kinds of sleeper are woken.
#include "cvlog/asyncduplicator/bounded_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace cvlog::asyncduplicator {
namespace {

struct Item {
  int sender = -1;
  int n = -1;
};

struct Case {
  const char* name;
  std::size_t capacity;
  bool slow_receiver;  // pauses now and then: senders find the queue full and sleep
  bool slow_senders;   // pause now and then: the receiver finds it empty and sleeps
};

TEST(BoundedQueue, EverySendArrivesOnceInSenderOrder) {
  const Case cases[] = {
      {"smallest ring", 2, false, false},
      {"small ring", 3, false, false},
      {"full queue, sleeping senders", 4, true, false},
      {"empty queue, sleeping receiver", 100, false, true},
  };
  constexpr int kSenders = 4;
  constexpr int kPerSender = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedQueue<Item> queue(c.capacity);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([&queue, &c, s] {
        for (int n = 0; n < kPerSender; ++n) {
          if (c.slow_senders && n % 500 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          queue.Send(Item{s, n});
        }
      });
    }
    std::vector<int> next(kSenders, 0);
    std::vector<Item> batch;
    int received = 0;
    while (received < kSenders * kPerSender) {
      batch.clear();
      queue.ReceiveAll(&batch);
      ASSERT_FALSE(batch.empty());
      for (const Item& item : batch) {
        ASSERT_GE(item.sender, 0);
        ASSERT_EQ(item.n, next[item.sender]) << "sender " << item.sender;
        ++next[item.sender];
      }
      received += static_cast<int>(batch.size());
      if (c.slow_receiver && received % 997 < static_cast<int>(batch.size())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    for (std::thread& t : senders) t.join();
    EXPECT_EQ(received, kSenders * kPerSender);
    EXPECT_EQ(queue.size(), 0u);
  }
}

}  // namespace
}  // namespace cvlog::asyncduplicator
