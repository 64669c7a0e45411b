// The key store of the human-readable drain: CommonOps says which record fields appear on a log
// line, under which key and in which order; populateKVStore turns a record into those
// "key=value" entries.
#ifndef CORVANE_CVLOG_HANDLELOG_METADRY_METADRY_H_
#define CORVANE_CVLOG_HANDLELOG_METADRY_METADRY_H_

#include <functional>
#include <string>
#include <vector>

#include "log/log.pb.h"

namespace cvlog::metadry {

// One key of the store.
struct Operations {
  // The key printed before "=", or empty when the getter returns finished "key=value" entries.
  std::string StandardizedKeyName;
  // The record's value(s) for this key. Receives a possibly null record.
  std::function<std::vector<std::string>(const logpb::LogMessage*)> GetterMethod;
};

// The 19 keys of a log line, in printing order: the three "other" maps, then source_type,
// source_id, source_sha, method, route, org_id, project_id, client_id, user_id, policy_id,
// sp_id, job_id, parent_job_id, crash_type, crash_source, crash_log.
const std::vector<Operations>& CommonOps();

// Appends the entries of `record` for `operations` to `store` and returns it. Per operation: no
// value adds nothing; one value adds "key=value" (or the value itself for an empty key name)
// unless the value is empty; several values are added as they are. A null record adds nothing.
std::vector<std::string> populateKVStore(const logpb::LogMessage* record,
                                         const std::vector<Operations>& operations,
                                         std::vector<std::string> store);

}  // namespace cvlog::metadry

#endif  // CORVANE_CVLOG_HANDLELOG_METADRY_METADRY_H_
