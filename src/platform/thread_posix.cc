#include <thread>

#include "platform/thread.h"

namespace platform {

void StartDetachedThread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

struct Thread::Impl {
  std::thread thread;
};

Thread::Thread(std::function<void()> work) : impl_(new Impl{std::thread(std::move(work))}) {}

Thread::~Thread() {
  if (impl_->thread.joinable()) impl_->thread.detach();
}

void Thread::Join() {
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace platform
