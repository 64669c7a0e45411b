#include <thread>

#include "platform/thread.h"

namespace platform {

void StartDetachedThread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace platform
