#include "cvlog/syncduplicator/sync_duplicator.h"

#include "cvlog/asyncduplicator/async_duplicator.h"
#include "cvlog/filter/filter.h"

namespace cvlog::syncduplicator {
namespace {

// A filter known to drop nothing for as long as it lives.
bool DropsNothingEver(const std::shared_ptr<const drain::Filter>& filter) {
  if (filter == nullptr) return true;
  const auto* collection = dynamic_cast<const filter::filterCollection*>(filter.get());
  return collection != nullptr && collection->DropsNothing();
}

// The level of a library duplicator whose Drain may be called without ApplyDrainSemantics: all
// its parts are fixed at construction, and with no observer and a filter that drops nothing,
// ApplyDrainSemantics would only apply this level.
template <typename Duplicator>
std::optional<logpb::Level> DirectLevel(Duplicator& d) {
  if (d.GetObserver() != nullptr || !DropsNothingEver(d.GetFilter())) return std::nullopt;
  return d.GetMinLevel();
}

}  // namespace

duplicator::duplicator(std::vector<std::shared_ptr<drain::LogDrain>> drains,
                       std::shared_ptr<const drain::Filter> filter, logpb::Level minimum_level)
    : allDrains(drain::WithoutNull(std::move(drains))),
      drainContractFilter(std::move(filter)),
      minimumLevel(minimum_level) {
  for (const auto& d : allDrains) {
    Delivery delivery{d.get(), std::nullopt, std::nullopt};
    if (auto* sync = dynamic_cast<duplicator*>(d.get())) {
      if (sync->DeliversNothing()) continue;
      delivery.direct_level = DirectLevel(*sync);
    } else if (auto* async = dynamic_cast<asyncduplicator::duplicator*>(d.get())) {
      delivery.direct_level = DirectLevel(*async);
    } else if ((delivery.fixed = drain::SettingsIfFixed(*d))) {
      if (delivery.fixed->observer == nullptr && DropsNothingEver(delivery.fixed->filter)) {
        delivery.direct_level = delivery.fixed->min_level;
      }
    }
    deliveries_.push_back(delivery);
  }
}

void duplicator::AddMetrics(std::shared_ptr<metrics::Service> service) {
  for (const auto& d : allDrains) d->AddMetrics(service);
}

base::Error duplicator::Drain(bool force, drain::RecordPtr record) {
  if (record == nullptr) return base::Error();
  // The last drain takes the caller's reference itself.
  const std::size_t n = deliveries_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Delivery& d = deliveries_[i];
    if (d.direct_level) {
      if (force || record->level() >= *d.direct_level) {
        d.drain->Drain(force, i + 1 == n ? std::move(record) : record).IgnoreError();
      }
    } else if (d.fixed) {
      // The steps of ApplyDrainSemantics inline, in this frame (the record is not null here).
      if (force || record->level() >= d.fixed->min_level) {
        drain::DeliverFixed(*d.drain, *d.fixed, force,
                            i + 1 == n ? std::move(record) : drain::RecordPtr(record));
      }
    } else {
      drain::ApplyDrainSemantics(*d.drain, force, i + 1 == n ? std::move(record) : record);
    }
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
