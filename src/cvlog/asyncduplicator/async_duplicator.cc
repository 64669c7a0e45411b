#include "cvlog/asyncduplicator/async_duplicator.h"

#include "platform/thread.h"

namespace cvlog::asyncduplicator {

void duplicator::AddMetrics(std::shared_ptr<metrics::Service> service) {
  for (const auto& queue : allDrains) queue->Send(msg::ToDrain::Metrics(service));
}

base::Error duplicator::Drain(bool force, drain::RecordPtr record) {
  // One shared record for all queues: it is immutable, and a worker whose filter removes
  // something copies it first. The last queue takes the caller's reference itself.
  for (std::size_t i = 0; i < allDrains.size(); ++i) {
    allDrains[i]->Send(
        msg::ToDrain::Log(force, i + 1 == allDrains.size() ? std::move(record) : record));
  }
  return base::Error();
}

void launchDrainCall(std::shared_ptr<drain::LogDrain> drain, std::shared_ptr<Queue> queue) {
  platform::StartDetachedThread([drain = std::move(drain), queue = std::move(queue)] {
    // Everything queued is taken at once and delivered in order; the queue has room again
    // while the batch is being delivered.
    std::vector<msg::ToDrain> batch;
    batch.reserve(kQueueCapacity);
    for (;;) {
      queue->ReceiveAll(&batch);
      for (msg::ToDrain& message : batch) {
        if (message.IsLog()) {
          drain::ApplyDrainSemantics(*drain, message.GetForce(), message.ReleaseLog());
        } else if (message.IsMetrics()) {
          drain->AddMetrics(message.GetMetrics());
        }
      }
      batch.clear();
    }
  });
}

std::shared_ptr<duplicator> NewLogger(std::vector<std::shared_ptr<drain::LogDrain>> drains) {
  std::vector<std::shared_ptr<Queue>> queues;
  queues.reserve(drains.size());
  for (auto& d : drains) {
    auto queue = std::make_shared<Queue>(kQueueCapacity);
    queues.push_back(queue);
    launchDrainCall(std::move(d), std::move(queue));
  }
  return std::make_shared<duplicator>(std::move(queues), filter::NewFilter({}), logpb::DEBUG);
}

}  // namespace cvlog::asyncduplicator
