#include "cvlog/handlelog/stdlog/stdlog.h"

#include <charconv>

#include "base/text.h"
#include "proto/enums.h"
#include "proto/getters.h"

namespace cvlog::stdlog {

void fileDrainImpl::AddMetrics(std::shared_ptr<metrics::Service> service) {
  if (observer != nullptr) observer->AddMetrics(std::move(service));
}

namespace {

// Appends the entries of metadry::CommonOps, in its order and by its rules, straight into the
// line: the same text as populateKVStore without a vector of strings per key, since this runs
// for every line written. metadry's tests pin both to the same output.
class EntryWriter {
 public:
  explicit EntryWriter(std::string* line) : line_(line) {}
  bool any() const { return any_; }

  void Entry(std::string_view key, std::string_view value) {
    if (value.empty()) return;
    Start();
    if (!key.empty()) {
      line_->append(key);
      *line_ += '=';
    }
    line_->append(value);
  }
  void Raw(std::string_view key, std::string_view value) {
    Start();
    line_->append(key);
    *line_ += '=';
    line_->append(value);
  }
  void Enum(std::string_view key, int value, std::string (*name)(int32_t)) {
    if (value != 0) Entry(key, name(value));
  }

 private:
  void Start() {
    line_->append(any_ ? " " : " | ");
    any_ = true;
  }
  std::string* line_;
  bool any_ = false;
};

void WriteEntries(const logpb::LogMessage* m, EntryWriter* w) {
  if (m == nullptr) return;
  for (const auto& [key, value] : m->other_string()) {
    std::string_view safe = value;
    // Visible ASCII at both ends (the usual case) needs no trimming.
    if (safe.empty() || !(safe.front() > ' ' && safe.front() < 0x7F) ||
        !(safe.back() > ' ' && safe.back() < 0x7F)) {
      safe = base::TrimSpace(safe);
    }
    if (!safe.empty()) w->Raw(key, safe);
  }
  for (const auto& [key, value] : m->other_int()) {
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    w->Raw(key, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  for (const auto& [key, value] : m->other_bool()) w->Raw(key, value ? "true" : "false");
  w->Enum("source_type", m->source_type(), logpb::SourceTypeString);
  w->Entry("source_id", m->source_id());
  w->Entry("source_sha", m->source_sha());
  w->Entry("method", m->method());
  w->Entry("route", m->route());
  w->Entry("org_id", m->org_id());
  w->Entry("project_id", m->project_id());
  w->Entry("client_id", m->client_id());
  w->Entry("user_id", m->user_id());
  w->Entry("policy_id", m->policy_id());
  w->Entry("sp_id", m->sp_id());
  w->Entry("job_id", m->job_id());
  w->Entry("parent_job_id", m->parent_job_id());
  w->Enum("crash_type", m->crash_type(), logpb::CrashTypeString);
  w->Enum("crash_source", m->crash_source(), logpb::SourceTypeString);
  w->Entry("crash_log", m->crash_log());
}

}  // namespace

void fileDrainImpl::AppendLine(const logpb::LogMessage* record, std::string* line) const {
  const logpb::Level level = logpb::GetLevel(record);
  const std::string& issuer = logpb::GetIssuer(record);

  *line += '[';
  *line += logpb::LevelString(level);
  *line += "] ";
  const std::string& ts = logpb::GetTs(record);
  if (timestampEnabled && !ts.empty()) {
    *line += ts;
    *line += ": ";
  }
  *line += logpb::GetMessage(record);
  EntryWriter entries(line);
  WriteEntries(record, &entries);
  if (level >= logpb::WARNING && !issuer.empty()) entries.Raw("issuer", issuer);
  *line += '\n';
}

std::string fileDrainImpl::FormatLine(const logpb::LogMessage* record) const {
  std::string line;
  line.reserve(4096);
  AppendLine(record, &line);
  return line;
}

base::Error fileDrainImpl::Drain(bool, drain::RecordPtr record) {
  // One 4096-byte line buffer per thread, reused for every line it writes (longer lines grow
  // it; an unusually long one is not kept).
  thread_local std::string line;
  line.clear();
  if (line.capacity() < 4096 || line.capacity() > 65536) {
    line.shrink_to_fit();
    line.reserve(4096);
  }
  AppendLine(record.get(), &line);
  return output->WriteString(line);
}

std::shared_ptr<fileDrainImpl> New(std::string name, logpb::Level min_level,
                                   std::vector<std::string> drop_keys,
                                   std::shared_ptr<drain::Observer> observer,
                                   bool timestamp_enabled) {
  return std::make_shared<fileDrainImpl>(resourcemutex::GetStderr(), min_level,
                                         filter::NewFilter(std::move(drop_keys)),
                                         std::move(observer), timestamp_enabled, std::move(name));
}

}  // namespace cvlog::stdlog
