// The drain contract: the Drain and Observer interfaces every log sink and its watcher implement,
// ApplyDrainSemantics (the one routine that delivers a record to a drain: level threshold, force
// flag, a private copy per drain, key filtering, error reporting), and the routines that turn
// arbitrary LogValues into record text.
//
// Records travel as shared pointers to immutable LogMessages: a drain may keep what it receives
// (the asynchronous duplicator queues it), nobody modifies a record after handing it on, and so
// drains whose filters remove nothing share one record instead of each copying it.
#ifndef CORVANE_CVLOG_DRAIN_DRAIN_H_
#define CORVANE_CVLOG_DRAIN_DRAIN_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cvlog/filter/filter.h"
#include "cvlog/log_value.h"
#include "log/log.pb.h"
#include "metrics/metrics.h"

namespace cvlog::drain {

using filter::Filter;
using RecordPtr = std::shared_ptr<const logpb::LogMessage>;

// Watches a drain: gets the metrics service, failed deliveries and a call per delivery.
// Implementations must accept concurrent calls.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void AddMetrics(std::shared_ptr<metrics::Service> service) = 0;
  // `record` is the drain's copy of the record, with its level set to ERROR.
  virtual void Error(const std::string& drain_name, const base::Error& err, RecordPtr record) = 0;
  virtual void LogStatement(const std::string& drain_name) = 0;
};

// A log sink: the drain interface. (Named LogDrain because C++ cannot have a member function
// named like its class, and the operation keeps the name Drain.) Drain may be called from
// several threads at once.
class LogDrain {
 public:
  virtual ~LogDrain() = default;
  // Hands the drain the process's metrics service.
  virtual void AddMetrics(std::shared_ptr<metrics::Service> service) = 0;
  // Writes or forwards one record; `force` is passed on unchanged to anything forwarded to.
  // The record is never null when called through ApplyDrainSemantics.
  virtual base::Error Drain(bool force, RecordPtr record) = 0;
  virtual std::shared_ptr<const Filter> GetFilter() = 0;
  virtual logpb::Level GetMinLevel() = 0;
  virtual std::string GetName() = 0;
  // May be null.
  virtual std::shared_ptr<Observer> GetObserver() = 0;
};

// Implemented by drains that hold records for later delivery (the duplicators): a caller can wait
// until the records handed over have reached their drains.
class Flusher {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  virtual ~Flusher() = default;
  // Waits until every record handed to this drain before the call has been delivered (by
  // drains behind it that are Flushers too), or until `deadline`. Returns how many of those
  // records were not delivered by then: 0 when all were.
  virtual std::uint64_t Flush(Deadline deadline) = 0;
};

// What the maker of a record knows about the keys its context put in it, so that delivery need
// not look at every key of every record to learn whether a drain's filter removes one. A record
// shared with a ContextKeysDeleter (which frees nothing: the maker keeps the record) offers it.
class ContextKeys {
 public:
  // False when `filter` surely removes nothing from the record but perhaps its stack trace (the
  // one field a filter may clear that the statement sets, not the context); true when it may, or
  // when this thread cannot tell: then the record itself is looked at. Called with `filter` not
  // null, while the caller holds the record.
  virtual bool MayFilter(const std::shared_ptr<const Filter>& filter) = 0;

 protected:
  ~ContextKeys() = default;
};
struct ContextKeysDeleter {
  ContextKeys* keys;
  void operator()(const logpb::LogMessage*) const {}
};

// Flush of `drain` if it is a Flusher, else 0 (it holds nothing back).
std::uint64_t FlushIfFlusher(LogDrain& drain, Flusher::Deadline deadline);

// `drains` less the null ones, in order: the duplicators take a null drain as no drain.
std::vector<std::shared_ptr<LogDrain>> WithoutNull(std::vector<std::shared_ptr<LogDrain>> drains);

// Implemented by drains whose GetMinLevel, GetFilter, GetObserver and GetName answer the same for
// as long as the drain lives: whoever delivers to one many times may ask once and keep the
// answers (see FixedSettings).
class FixedDrain {
 public:
  virtual ~FixedDrain() = default;
};

// What ApplyDrainSemantics asks a drain for, asked once.
struct FixedSettings {
  logpb::Level min_level;
  std::shared_ptr<const Filter> filter;
  std::shared_ptr<Observer> observer;
};

// The settings of `drain` when it is a FixedDrain, else none. A filter that drops nothing for
// good (an empty filter::filterCollection) is left out: delivery with the settings then asks no
// filter anything, and no filter of the settings is asked whether it drops nothing.
std::optional<FixedSettings> SettingsIfFixed(LogDrain& drain);

// Delivers `record` to `drain`: unless forced, drops it below the drain's minimum level; gives
// the drain a record with the filtered keys removed (a filtered copy when the filter removes
// something, else the same immutable record, which no one can change); reports a drain error to
// the drain's observer as "error occured handling message with drain <name>: <error>", with a
// copy of its own. Never fails; a null record is ignored. Only reads `record`, so several threads
// may deliver the same one at once.
void ApplyDrainSemantics(LogDrain& drain, bool force, RecordPtr record);
// The same for a FixedDrain, with `settings` from SettingsIfFixed(drain): the delivery takes no
// reference to the filter or the observer of its own.
void ApplyDrainSemantics(LogDrain& drain, const FixedSettings& settings, bool force,
                         RecordPtr record);

// Whether `filter` would remove anything from `record`: a filtered map key, or a filtered fixed
// field that is set.
bool FilterChanges(const logpb::LogMessage& record, const Filter& filter);

// The steps of ApplyDrainSemantics past the level test, inline here so that the synchronous
// duplicator runs them in its own frame (DeliverFixed): the layers of calls cost each delivery
// more than these steps. The rare paths stay out of line in drain.cc.
namespace internal {

// `record` less what `filter` removes, as a copy of its own.
RecordPtr FilteredCopy(const logpb::LogMessage& record, const Filter& filter);
// Drain with the error report and the statement call to `observer`.
void DrainObserved(LogDrain& drain, bool force, const RecordPtr& record, Observer& observer);

// FilterChanges, asking the record's maker first. The DropsNothing test is only a shortcut (each
// answer below is false for a filter that drops nothing), so a caller that knows the answer
// already skips it.
template <bool kAskDropsNothing>
[[gnu::always_inline]] inline bool FilterChangesShared(
    const RecordPtr& record, const std::shared_ptr<const Filter>& filter) {
  if (kAskDropsNothing && filter->DropsNothing()) return false;
  const auto* deleter = std::get_deleter<ContextKeysDeleter>(record);
  if (deleter == nullptr || deleter->keys->MayFilter(filter)) {
    return FilterChanges(*record, *filter);
  }
  return !record->stack_trace().empty() && filter->DropKey("stack_trace");
}

// ApplyDrainSemantics past the level test, with the drain's filter and observer at hand.
template <bool kAskDropsNothing>
[[gnu::always_inline]] inline void FilterAndDeliver(LogDrain& drain, bool force, RecordPtr&& record,
                                                    const std::shared_ptr<const Filter>& filter,
                                                    Observer* observer) {
  // Records are immutable once handed on, so a drain whose filter removes nothing from this one
  // can have the very same record as its own: nobody, the drain included, can change it. Only a
  // filter that changes something costs a copy.
  if (filter != nullptr && FilterChangesShared<kAskDropsNothing>(record, filter)) [[unlikely]] {
    record = FilteredCopy(*record, *filter);
  }
  if (observer == nullptr) [[likely]] {
    // Nobody to report to: the name is not needed, and the drain can have this reference.
    drain.Drain(force, std::move(record)).IgnoreError();
  } else {
    DrainObserved(drain, force, record, *observer);
  }
}

}  // namespace internal

// ApplyDrainSemantics(drain, settings, force, record) for a caller that has already found the
// record not null and, unless forced, at or above settings.min_level.
[[gnu::always_inline]] inline void DeliverFixed(LogDrain& drain, const FixedSettings& settings,
                                                bool force, RecordPtr&& record) {
  internal::FilterAndDeliver<false>(drain, force, std::move(record), settings.filter,
                                    settings.observer.get());
}

// Text form of a context value, trimmed of white space at both ends. Never fails.
std::string SafeToString(const LogValue& value);

// Message text and stack-trace text of a logged value. Texts lose their line feeds; wrapped
// errors with a root cause read "<root cause> caused by <message>" plus their recorded stack.
std::pair<std::string, std::string> MagicErrorMessage(const LogValue& value);

// One line "  %2d: file:line\n" per program location, innermost first, or "  %2d: unknown\n"
// where no function is known (always on Windows, whose builds carry no resolvable line tables).
std::string getTrace(const std::vector<std::uintptr_t>& stack);

}  // namespace cvlog::drain

#endif  // CORVANE_CVLOG_DRAIN_DRAIN_H_
