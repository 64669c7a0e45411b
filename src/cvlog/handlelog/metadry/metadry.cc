#include "cvlog/handlelog/metadry/metadry.h"

#include "cvlog/drain/drain.h"
#include "proto/enums.h"
#include "proto/getters.h"

namespace cvlog::metadry {
namespace {

using Values = std::vector<std::string>;
using Getter = std::function<Values(const logpb::LogMessage*)>;

Values OtherStrings(const logpb::LogMessage* m) {
  Values out;
  for (const auto& [key, value] : logpb::GetOtherString(m)) {
    std::string safe = drain::SafeToString(LogValue(value));
    if (!safe.empty()) out.push_back(key + "=" + safe);
  }
  return out;
}

Values OtherInts(const logpb::LogMessage* m) {
  Values out;
  for (const auto& [key, value] : logpb::GetOtherInt(m)) {
    out.push_back(key + "=" + std::to_string(value));
  }
  return out;
}

Values OtherBools(const logpb::LogMessage* m) {
  Values out;
  for (const auto& [key, value] : logpb::GetOtherBool(m)) {
    out.push_back(key + "=" + (value ? "true" : "false"));
  }
  return out;
}

// A text field: always exactly one value, possibly empty.
template <const std::string& (*Get)(const logpb::LogMessage*)>
Values Text(const logpb::LogMessage* m) {
  return {Get(m)};
}

// An enumeration field: nothing for 0, else its name or decimal digits.
Values Enum(int value, std::string (*name)(int32_t)) {
  if (value == 0) return {};
  return {name(value)};
}

}  // namespace

const std::vector<Operations>& CommonOps() {
  static const auto* ops = new std::vector<Operations>{
      {"", OtherStrings},
      {"", OtherInts},
      {"", OtherBools},
      {"source_type",
       [](const logpb::LogMessage* m) {
         return Enum(logpb::GetSourceType(m), logpb::SourceTypeString);
       }},
      {"source_id", Text<logpb::GetSourceId>},
      {"source_sha", Text<logpb::GetSourceSha>},
      {"method", Text<logpb::GetMethod>},
      {"route", Text<logpb::GetRoute>},
      {"org_id", Text<logpb::GetOrgId>},
      {"project_id", Text<logpb::GetProjectId>},
      {"client_id", Text<logpb::GetClientId>},
      {"user_id", Text<logpb::GetUserId>},
      {"policy_id", Text<logpb::GetPolicyId>},
      {"sp_id", Text<logpb::GetSpId>},
      {"job_id", Text<logpb::GetJobId>},
      {"parent_job_id", Text<logpb::GetParentJobId>},
      {"crash_type",
       [](const logpb::LogMessage* m) {
         return Enum(logpb::GetCrashType(m), logpb::CrashTypeString);
       }},
      {"crash_source",
       [](const logpb::LogMessage* m) {
         return Enum(logpb::GetCrashSource(m), logpb::SourceTypeString);
       }},
      {"crash_log", Text<logpb::GetCrashLog>},
  };
  return *ops;
}

std::vector<std::string> populateKVStore(const logpb::LogMessage* record,
                                         const std::vector<Operations>& operations,
                                         std::vector<std::string> store) {
  if (record == nullptr) return store;
  for (const Operations& op : operations) {
    Values values = op.GetterMethod(record);
    if (values.size() == 1) {
      if (values[0].empty()) continue;
      store.push_back(op.StandardizedKeyName.empty() ? std::move(values[0])
                                                     : op.StandardizedKeyName + "=" + values[0]);
    } else {
      for (std::string& v : values) store.push_back(std::move(v));
    }
  }
  return store;
}

}  // namespace cvlog::metadry
