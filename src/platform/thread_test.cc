#include "platform/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
namespace {

using std::chrono::seconds;

// Each thread is waited for in turn, as a caller waits for the answer of a reader thread. A
// thread that vanished without running (seen with std::thread::detach under Wine) fails the wait
// instead of hanging the test.
TEST(StartDetachedThread, EveryThreadRunsItsWork) {
  // Shared with the threads: one that comes late must not outlive what it touches.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    int done = 0;
  };
  auto state = std::make_shared<State>();
  for (int i = 1; i <= 2000; ++i) {
    StartDetachedThread([state] {
      std::lock_guard<std::mutex> lock(state->mu);
      ++state->done;
      state->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mu);
    ASSERT_TRUE(state->cv.wait_for(lock, seconds(20), [&] { return state->done == i; }))
        << "thread " << i;
  }
}

TEST(StartDetachedThread, WorkIsReleasedAfterItRan) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  StartDetachedThread([held = std::move(held)] { ++*held; });
  const auto deadline = std::chrono::steady_clock::now() + seconds(20);
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace platform
