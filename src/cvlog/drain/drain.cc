#include "cvlog/drain/drain.h"

#include <string_view>

#include "proto/map_entries.h"

namespace cvlog::drain {
namespace {

template <typename Map>
bool AnyKeyDropped(const Map& map, const Filter& filter) {
  return proto::ForEachEntry(
      map, [&filter](const std::string& key, const auto&) { return filter.DropKey(key); });
}

template <typename Map>
void DropMapKeys(Map* map, const Filter& filter) {
  // Collect first: erasing while iterating a protobuf map invalidates the iterator.
  std::vector<std::string> drop;
  for (const auto& [key, value] : *map) {
    if (filter.DropKey(key)) drop.push_back(key);
  }
  for (const std::string& key : drop) map->erase(key);
}

// The fixed fields a filter may clear, in the order they are tested. Clearing an empty field
// changes nothing, so only set fields are put to the filter.
bool AnyFieldDropped(const logpb::LogMessage& m, const Filter& f) {
  auto dropped = [&f](const std::string& value, std::string_view key) {
    return !value.empty() && f.DropKey(key);
  };
  return (m.source_type() != 0 && f.DropKey("source_type")) ||
         dropped(m.source_id(), "source_id") || dropped(m.stack_trace(), "stack_trace") ||
         dropped(m.source_sha(), "source_sha") || dropped(m.method(), "method") ||
         dropped(m.route(), "route") || dropped(m.org_id(), "org_id") ||
         dropped(m.project_id(), "project_id") || dropped(m.user_id(), "user_id") ||
         dropped(m.policy_id(), "policy_id") || dropped(m.request_id(), "request_id") ||
         dropped(m.sp_id(), "sp_id") || dropped(m.job_id(), "job_id") ||
         dropped(m.parent_job_id(), "parent_job_id");
}

void ClearFilteredFields(logpb::LogMessage* m, const Filter& f) {
  if (f.DropKey("source_type")) m->clear_source_type();
  if (f.DropKey("source_id")) m->clear_source_id();
  if (f.DropKey("stack_trace")) m->clear_stack_trace();
  if (f.DropKey("source_sha")) m->clear_source_sha();
  if (f.DropKey("method")) m->clear_method();
  if (f.DropKey("route")) m->clear_route();
  if (f.DropKey("org_id")) m->clear_org_id();
  if (f.DropKey("project_id")) m->clear_project_id();
  if (f.DropKey("user_id")) m->clear_user_id();
  if (f.DropKey("policy_id")) m->clear_policy_id();
  if (f.DropKey("request_id")) m->clear_request_id();
  if (f.DropKey("sp_id")) m->clear_sp_id();
  if (f.DropKey("job_id")) m->clear_job_id();
  if (f.DropKey("parent_job_id")) m->clear_parent_job_id();
}

}  // namespace

std::uint64_t FlushIfFlusher(LogDrain& drain, Flusher::Deadline deadline) {
  auto* flusher = dynamic_cast<Flusher*>(&drain);
  return flusher == nullptr ? 0 : flusher->Flush(deadline);
}

std::vector<std::shared_ptr<LogDrain>> WithoutNull(std::vector<std::shared_ptr<LogDrain>> drains) {
  std::erase(drains, nullptr);
  return drains;
}

bool FilterChanges(const logpb::LogMessage& record, const Filter& filter) {
  if (filter.DropsNothing()) return false;
  return AnyKeyDropped(record.other_string(), filter) ||
         AnyKeyDropped(record.other_int(), filter) || AnyKeyDropped(record.other_bool(), filter) ||
         AnyFieldDropped(record, filter);
}

namespace internal {

// Out of line, as is DrainObserved: most deliveries need neither, and their code would only weigh
// on the common path.
[[gnu::noinline]] RecordPtr FilteredCopy(const logpb::LogMessage& record, const Filter& filter) {
  auto copy = std::make_shared<logpb::LogMessage>(record);
  DropMapKeys(copy->mutable_other_string(), filter);
  DropMapKeys(copy->mutable_other_int(), filter);
  DropMapKeys(copy->mutable_other_bool(), filter);
  ClearFilteredFields(copy.get(), filter);
  return copy;
}

[[gnu::noinline]] void DrainObserved(LogDrain& drain, bool force, const RecordPtr& record,
                                     Observer& observer) {
  const std::string name = drain.GetName();
  base::Error err = drain.Drain(force, record);
  if (!err.ok()) {
    // The drain may have kept what it received (and may read it on another thread), so the
    // observer gets a copy of its own with the level raised.
    auto reported = std::make_shared<logpb::LogMessage>(*record);
    reported->set_level(logpb::ERROR);
    observer.Error(name,
                   base::Wrap(err, "error occured handling message with drain " + drain.GetName()),
                   std::move(reported));
  }
  if (!name.empty()) observer.LogStatement(name);
}

}  // namespace internal

void ApplyDrainSemantics(LogDrain& drain, bool force, RecordPtr record) {
  if (record == nullptr) return;
  if (!force && record->level() < drain.GetMinLevel()) return;
  // Both held for the whole delivery: the drain may hand out others meanwhile.
  const std::shared_ptr<const Filter> filter = drain.GetFilter();
  const std::shared_ptr<Observer> observer = drain.GetObserver();
  internal::FilterAndDeliver<true>(drain, force, std::move(record), filter, observer.get());
}

std::optional<FixedSettings> SettingsIfFixed(LogDrain& drain) {
  if (dynamic_cast<FixedDrain*>(&drain) == nullptr) return std::nullopt;
  FixedSettings settings{drain.GetMinLevel(), drain.GetFilter(), drain.GetObserver()};
  // A filter known to drop nothing for good is left out, so that the deliveries with these
  // settings need not ask any filter whether it drops nothing (see internal::FilterChangesShared).
  const auto* collection = dynamic_cast<const filter::filterCollection*>(settings.filter.get());
  if (collection != nullptr && collection->DropsNothing()) settings.filter = nullptr;
  return settings;
}

void ApplyDrainSemantics(LogDrain& drain, const FixedSettings& settings, bool force,
                         RecordPtr record) {
  if (record == nullptr) return;
  if (!force && record->level() < settings.min_level) return;
  DeliverFixed(drain, settings, force, std::move(record));
}

}  // namespace cvlog::drain
