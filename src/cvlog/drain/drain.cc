#include "cvlog/drain/drain.h"

#include <string_view>

namespace cvlog::drain {
namespace {

template <typename Map>
void DropMapKeys(Map* map, const Filter& filter) {
  // Collect first: erasing while iterating a protobuf map invalidates the iterator.
  std::vector<std::string> drop;
  for (const auto& [key, value] : *map) {
    if (filter.DropKey(key)) drop.push_back(key);
  }
  for (const std::string& key : drop) map->erase(key);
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

void ApplyDrainSemantics(LogDrain& drain, bool force, const RecordPtr& record) {
  if (record == nullptr) return;
  if (!force && record->level() < drain.GetMinLevel()) return;
  std::shared_ptr<const Filter> filter = drain.GetFilter();

  auto copy = std::make_shared<logpb::LogMessage>(*record);
  if (filter != nullptr) {
    DropMapKeys(copy->mutable_other_string(), *filter);
    DropMapKeys(copy->mutable_other_int(), *filter);
    DropMapKeys(copy->mutable_other_bool(), *filter);
    ClearFilteredFields(copy.get(), *filter);
  }

  const std::string name = drain.GetName();
  std::shared_ptr<Observer> observer = drain.GetObserver();
  base::Error err = drain.Drain(force, copy);
  if (!err.ok() && observer != nullptr) {
    // The drain may have kept its copy (and may read it on another thread), so the observer
    // gets a copy of its own with the level raised.
    auto reported = std::make_shared<logpb::LogMessage>(*copy);
    reported->set_level(logpb::ERROR);
    observer->Error(name,
                    base::Wrap(err, "error occured handling message with drain " + drain.GetName()),
                    std::move(reported));
  }
  if (observer != nullptr && !name.empty()) observer->LogStatement(name);
}

}  // namespace cvlog::drain
