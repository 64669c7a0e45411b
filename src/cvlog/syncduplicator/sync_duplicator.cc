#include "cvlog/syncduplicator/sync_duplicator.h"

namespace cvlog::syncduplicator {

void duplicator::AddMetrics(std::shared_ptr<metrics::Service> service) {
  for (const auto& d : allDrains) d->AddMetrics(service);
}

base::Error duplicator::Drain(bool force, drain::RecordPtr record) {
  // The last drain takes the caller's reference itself.
  for (std::size_t i = 0; i < allDrains.size(); ++i) {
    drain::ApplyDrainSemantics(*allDrains[i], force,
                               i + 1 == allDrains.size() ? std::move(record) : record);
  }
  return base::Error();
}

std::uint64_t duplicator::Flush(Deadline deadline) {
  std::uint64_t missed = 0;
  for (const auto& d : allDrains) missed += drain::FlushIfFlusher(*d, deadline);
  return missed;
}

std::shared_ptr<duplicator> New(std::vector<std::shared_ptr<drain::LogDrain>> drains) {
  return std::make_shared<duplicator>(std::move(drains), filter::NewFilter({}), logpb::DEBUG);
}

}  // namespace cvlog::syncduplicator
