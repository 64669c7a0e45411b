// The key store of the human-readable drain. kLineKeys is the one table of which record fields
// appear on a log line, under which key and in which order: CommonOps is built from it, and the
// drain (stdlog.cc) walks it at compile time so that a line costs no table lookups.
// populateKVStore turns a record into "key=value" entries.
#ifndef CORVANE_CVLOG_HANDLELOG_METADRY_METADRY_H_
#define CORVANE_CVLOG_HANDLELOG_METADRY_METADRY_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.pb.h"
#include "proto/enums.h"

namespace cvlog::metadry {

// Where a key of the line takes its value from.
enum class LineKeyKind {
  kOtherStrings,  // the other_string map: one "key=value" per entry with a non-blank value
  kOtherInts,     // the other_int map: one "key=value" per entry
  kOtherBools,    // the other_bool map: one "key=true|false" per entry
  kText,          // a text field: "name=value" unless the value is empty
  kEnum,          // an enumeration field: "name=NAME" unless the value is 0
};

// One key of the line.
struct LineKey {
  std::string_view name;  // empty for the maps, whose entries carry their own keys
  LineKeyKind kind;
  const std::string& (logpb::LogMessage::*text)() const = nullptr;  // kText
  int (*enum_value)(const logpb::LogMessage&) = nullptr;            // kEnum
  std::string (*enum_name)(std::int32_t) = nullptr;                 // kEnum
};

inline int SourceTypeOf(const logpb::LogMessage& m) { return m.source_type(); }
inline int CrashTypeOf(const logpb::LogMessage& m) { return m.crash_type(); }
inline int CrashSourceOf(const logpb::LogMessage& m) { return m.crash_source(); }

// The 19 keys of a log line, in printing order.
inline constexpr std::array<LineKey, 19> kLineKeys = {{
    {"", LineKeyKind::kOtherStrings},
    {"", LineKeyKind::kOtherInts},
    {"", LineKeyKind::kOtherBools},
    {"source_type", LineKeyKind::kEnum, nullptr, SourceTypeOf, logpb::SourceTypeString},
    {"source_id", LineKeyKind::kText, &logpb::LogMessage::source_id},
    {"source_sha", LineKeyKind::kText, &logpb::LogMessage::source_sha},
    {"method", LineKeyKind::kText, &logpb::LogMessage::method},
    {"route", LineKeyKind::kText, &logpb::LogMessage::route},
    {"org_id", LineKeyKind::kText, &logpb::LogMessage::org_id},
    {"project_id", LineKeyKind::kText, &logpb::LogMessage::project_id},
    {"client_id", LineKeyKind::kText, &logpb::LogMessage::client_id},
    {"user_id", LineKeyKind::kText, &logpb::LogMessage::user_id},
    {"policy_id", LineKeyKind::kText, &logpb::LogMessage::policy_id},
    {"sp_id", LineKeyKind::kText, &logpb::LogMessage::sp_id},
    {"job_id", LineKeyKind::kText, &logpb::LogMessage::job_id},
    {"parent_job_id", LineKeyKind::kText, &logpb::LogMessage::parent_job_id},
    {"crash_type", LineKeyKind::kEnum, nullptr, CrashTypeOf, logpb::CrashTypeString},
    {"crash_source", LineKeyKind::kEnum, nullptr, CrashSourceOf, logpb::SourceTypeString},
    {"crash_log", LineKeyKind::kText, &logpb::LogMessage::crash_log},
}};

// One key of the store.
struct Operations {
  // The key printed before "=", or empty when the getter returns finished "key=value" entries.
  std::string StandardizedKeyName;
  // The record's value(s) for this key. Receives a possibly null record.
  std::function<std::vector<std::string>(const logpb::LogMessage*)> GetterMethod;
};

// The keys of kLineKeys as operations, in the same order.
const std::vector<Operations>& CommonOps();

// Appends the entries of `record` for `operations` to `store` and returns it. Per operation: no
// value adds nothing; one value adds "key=value" (or the value itself for an empty key name)
// unless the value is empty; several values are added as they are. A null record adds nothing.
std::vector<std::string> populateKVStore(const logpb::LogMessage* record,
                                         const std::vector<Operations>& operations,
                                         std::vector<std::string> store);

}  // namespace cvlog::metadry

#endif  // CORVANE_CVLOG_HANDLELOG_METADRY_METADRY_H_
