// The synchronous duplicator: a Drain that hands each record, on the caller's thread, to each of
// its drains in order, through ApplyDrainSemantics (so each drain's threshold and filter apply
// and each drain gets its own copy). Loggers use one as their target.
//
// A drain that is itself one of the library's duplicators takes the record straight: its level,
// empty filter and missing observer are fixed when it is made, so going through
// ApplyDrainSemantics for it would only look them up again; a synchronous one without drains is
// left out of delivery. Both keep loggers whose drains were added later (each addition wraps the
// target in a new duplicator) as cheap as one duplicator. A drain::FixedDrain is asked for its
// settings once, here; when they leave ApplyDrainSemantics nothing to do but the level test, it
// takes the record straight too.
//
// Immutable after construction; Drain may run on several threads at once.
#ifndef CORVANE_CVLOG_SYNCDUPLICATOR_SYNC_DUPLICATOR_H_
#define CORVANE_CVLOG_SYNCDUPLICATOR_SYNC_DUPLICATOR_H_

#include <memory>
#include <optional>
#include <vector>

#include "cvlog/drain/drain.h"

namespace cvlog::syncduplicator {

class duplicator final : public drain::LogDrain, public drain::Flusher {
 public:
  duplicator(std::vector<std::shared_ptr<drain::LogDrain>> drains,
             std::shared_ptr<const drain::Filter> filter, logpb::Level minimum_level);

  // Calls AddMetrics of every drain, in order.
  void AddMetrics(std::shared_ptr<metrics::Service> service) override;
  // Delivers to every drain in order; always returns success (drain errors go to observers).
  base::Error Drain(bool force, drain::RecordPtr record) override;
  std::shared_ptr<const drain::Filter> GetFilter() override { return drainContractFilter; }
  logpb::Level GetMinLevel() override { return minimumLevel; }
  std::string GetName() override { return "sync-duplicator"; }
  std::shared_ptr<drain::Observer> GetObserver() override { return nullptr; }
  // Flushes each of its drains that holds records back, in order; the sum of what they missed.
  std::uint64_t Flush(Deadline deadline) override;

  const std::vector<std::shared_ptr<drain::LogDrain>>& drains() const { return allDrains; }

  // True when delivering to this duplicator can do nothing: it has no drain that takes records.
  bool DeliversNothing() const { return deliveries_.empty(); }

 private:
  struct Delivery {
    drain::LogDrain* drain;
    // The drain's level when its Drain may be called directly (see the class comment); unset for
    // a drain that goes through ApplyDrainSemantics.
    std::optional<logpb::Level> direct_level;
    // The settings of a drain::FixedDrain, asked once here rather than per record (which costs
    // three virtual calls and a reference count taken and dropped on the filter).
    std::optional<drain::FixedSettings> fixed;
  };

  const std::vector<std::shared_ptr<drain::LogDrain>> allDrains;
  const std::shared_ptr<const drain::Filter> drainContractFilter;
  const logpb::Level minimumLevel;
  std::vector<Delivery> deliveries_;  // allDrains in order, less those that deliver nothing
};

// The duplicator every part of the library builds: an empty filter and the minimum level DEBUG.
std::shared_ptr<duplicator> New(std::vector<std::shared_ptr<drain::LogDrain>> drains);

}  // namespace cvlog::syncduplicator

#endif  // CORVANE_CVLOG_SYNCDUPLICATOR_SYNC_DUPLICATOR_H_
