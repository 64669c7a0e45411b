#include "cvlog/syncduplicator/sync_duplicator.h"

namespace cvlog::syncduplicator {

void duplicator::AddMetrics(std::shared_ptr<metrics::Service> service) {
  for (const auto& d : allDrains) d->AddMetrics(service);
}

base::Error duplicator::Drain(bool force, drain::RecordPtr record) {
  for (const auto& d : allDrains) drain::ApplyDrainSemantics(*d, force, record);
  return base::Error();
}

std::shared_ptr<duplicator> New(std::vector<std::shared_ptr<drain::LogDrain>> drains) {
  return std::make_shared<duplicator>(std::move(drains), filter::NewFilter({}), logpb::DEBUG);
}

}  // namespace cvlog::syncduplicator
