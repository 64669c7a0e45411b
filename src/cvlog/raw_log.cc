// Record assembly: rawLog turns one enabled statement into a LogMessage and hands it to the
// target; plus the conversions it relies on.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "base/format.h"
#include "base/overloaded.h"
#include "base/text.h"
#include "cvlog/logger.h"
#include "cvlog/record_pool.h"
#include "domain/spid.h"
#include "proto/enums.h"

namespace cvlog {
namespace internal {
namespace {

std::int64_t SystemNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::atomic<Clock> g_clock{nullptr};

// Days since 1970-01-01 to a civil date (proleptic Gregorian), valid for any day count.
void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

Clock SetClockForTesting(Clock clock) { return g_clock.exchange(clock); }

std::int64_t NowNanos() {
  Clock clock = g_clock.load();
  return clock != nullptr ? clock() : SystemNanos();
}

std::string FormatRFC3339(std::int64_t unix_nanos) {
  // Whole seconds, rounded down: half a second before the epoch is still in 1969.
  const std::int64_t secs = FloorDiv(unix_nanos, 1000000000);
  const std::int64_t days = FloorDiv(secs, 86400);
  const std::int64_t rem = secs - days * 86400;
  std::int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  // Written by hand: this runs for every statement, and printf is slow.
  std::string out;
  if (year < 0 || year > 9999) {
    out = std::to_string(year);
  } else {
    out = {static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
           static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10)};
  }
  auto two = [&out](char sep, std::int64_t v) {
    out += sep;
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
  };
  two('-', month);
  two('-', day);
  two('T', rem / 3600);
  two(':', rem / 60 % 60);
  two(':', rem % 60);
  out += 'Z';
  return out;
}

}  // namespace internal

namespace {

std::string BytesText(const Bytes& b) {
  std::string out = "[";
  for (std::size_t i = 0; i < b.data.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(b.data[i]);
  }
  return out + "]";
}

base::FormatArg ToFormatArg(const LogValue& value) {
  const std::string type = value.TypeName();
  return std::visit(
      base::Overloaded{
          [](const std::monostate&) { return base::FormatArg(); },
          [](const std::string& s) { return base::FormatArg(s); },
          [&](const Bytes& b) { return base::FormatArg::Custom(BytesText(b), type); },
          [](bool b) { return base::FormatArg(b); },
          [&](Int v) { return base::FormatArg(v.value).Named(type); },
          [&](Uint v) { return base::FormatArg(v.value).Named(type); },
          [&](Uintptr v) { return base::FormatArg(v.value).Named(type); },
          [&](logpb::SourceType v) {
            return base::FormatArg::Custom(logpb::SourceTypeString(v), type);
          },
          [&](logpb::CrashType v) {
            return base::FormatArg::Custom(logpb::CrashTypeString(v), type);
          },
          [](const base::Error& e) { return base::FormatArg(e); },
          [&](const ProtoPtr& m) {
            return base::FormatArg::Custom(m ? m->ShortDebugString() : "<nil>", type);
          },
          [&](const std::shared_ptr<const Stringer>& s) {
            return base::FormatArg::Custom(s->String(), type);
          },
          [](const OtherValue& o) { return base::FormatArg::Custom(o.text, o.type_name); },
          [&](auto integer) { return base::FormatArg(integer).Named(type); },
      },
      value.variant());
}

// Enumeration from a context value: see toSourceType.
template <typename E>
int32_t ToEnum(const LogValue& value, const proto::EnumValueTable& names) {
  if (const auto* text = value.Get<std::string>()) {
    auto it = names.find(base::ToUpper(base::TrimSpace(*text)));
    return it == names.end() ? 0 : it->second;
  }
  if (const auto* v = value.Get<Int>()) return static_cast<int32_t>(v->value);
  if (const auto* v = value.Get<Uint>()) return static_cast<int32_t>(v->value);
  if (const auto* v = value.Get<E>()) return static_cast<int32_t>(*v);
  return 0;
}

using StringField = void (logpb::LogMessage::*)(const std::string&);

// Context keys that fill a text field of the record. A short table searched in order: cheaper
// than hashing the key, and this runs for every pair of every statement.
struct TextField {
  std::string_view key;
  StringField set;
};
constexpr TextField kTextFields[] = {
    {"route", &logpb::LogMessage::set_route},
    {"sp_id", &logpb::LogMessage::set_sp_id},
    {"issuer", &logpb::LogMessage::set_issuer},
    {"job_id", &logpb::LogMessage::set_job_id},
    {"method", &logpb::LogMessage::set_method},
    {"org_id", &logpb::LogMessage::set_org_id},
    {"user_id", &logpb::LogMessage::set_user_id},
    {"client_id", &logpb::LogMessage::set_client_id},
    {"crash_log", &logpb::LogMessage::set_crash_log},
    {"policy_id", &logpb::LogMessage::set_policy_id},
    {"source_id", &logpb::LogMessage::set_source_id},
    {"project_id", &logpb::LogMessage::set_project_id},
    {"request_id", &logpb::LogMessage::set_request_id},
    {"source_sha", &logpb::LogMessage::set_source_sha},
    {"parent_job_id", &logpb::LogMessage::set_parent_job_id},
};

StringField FindTextField(std::string_view key) {
  for (const TextField& f : kTextFields) {
    if (f.key == key) return f.set;
  }
  return nullptr;
}

void SpreadPair(logpb::LogMessage* record, const std::string& key, const LogValue& value) {
  if (StringField set = FindTextField(key)) {
    (record->*set)(drain::SafeToString(value));
  } else if (key == "source_type") {
    record->set_source_type(toSourceType(value));
  } else if (key == "crash_source") {
    record->set_crash_source(toSourceType(value));
  } else if (key == "crash_type") {
    record->set_crash_type(toCrashType(value));
  } else if (const auto* v = value.Get<Int>()) {
    (*record->mutable_other_int())[key] = v->value;
  } else if (const auto* v32 = value.Get<std::int32_t>()) {
    (*record->mutable_other_int())[key] = *v32;
  } else if (const auto* v64 = value.Get<std::int64_t>()) {
    (*record->mutable_other_int())[key] = *v64;
  } else if (const auto* b = value.Get<bool>()) {
    (*record->mutable_other_bool())[key] = *b;
  } else {
    (*record->mutable_other_string())[key] = drain::SafeToString(value);
  }
}

// Fills a missing org_id or project_id from a parsable sp_id; never replaces a value.
void FillFromSpid(logpb::LogMessage* record) {
  if (record->sp_id().empty() || (!record->org_id().empty() && !record->project_id().empty())) {
    return;
  }
  domain::ParseSPIDResult parsed = domain::ParseSPID(record->sp_id());
  if (!parsed.err.ok()) return;
  if (record->org_id().empty()) record->set_org_id(parsed.spid.OrgID);
  if (record->project_id().empty()) record->set_project_id(parsed.spid.ProjectID);
}

}  // namespace

std::string FormatValues(std::string_view format, const std::vector<LogValue>& values) {
  std::vector<base::FormatArg> args;
  args.reserve(values.size());
  for (const LogValue& v : values) args.push_back(ToFormatArg(v));
  return base::FormatList(format, args);
}

logpb::SourceType toSourceType(const LogValue& value) {
  return static_cast<logpb::SourceType>(
      ToEnum<logpb::SourceType>(value, logpb::SourceType_value()));
}

logpb::CrashType toCrashType(const LogValue& value) {
  return static_cast<logpb::CrashType>(ToEnum<logpb::CrashType>(value, logpb::CrashType_value()));
}

namespace {

// The RFC 3339 text of the current second, per thread: statements within one second share it.
struct TsCache {
  std::int64_t second = 0;
  bool valid = false;
  std::size_t size = 0;
  char text[40];
};

std::int64_t FloorSeconds(std::int64_t nanos) {
  std::int64_t q = nanos / 1000000000;
  return (nanos % 1000000000 < 0) ? q - 1 : q;
}

// The record's ts_millis and ts; a reused record that already shows this second keeps its text.
void SetTimestamp(internal::PooledRecord* pooled) {
  logpb::LogMessage* record = &pooled->record;
  const std::int64_t now = internal::NowNanos();
  record->set_ts_millis(now / 1000000);  // toward zero, also before 1970
  const std::int64_t second = FloorSeconds(now);
  if (pooled->tsSet && pooled->tsSecond == second) return;
  thread_local TsCache ts;
  if (!ts.valid || ts.second != second) {
    const std::string text = internal::FormatRFC3339(now);
    ts.size = std::min(text.size(), sizeof ts.text);
    std::memcpy(ts.text, text.data(), ts.size);
    ts.second = second;
    ts.valid = true;
  }
  // Assigned in place: set_ts(pointer, size) would build (and allocate) a temporary string.
  record->mutable_ts()->assign(ts.text, ts.size);
  pooled->tsSecond = second;
  pooled->tsSet = true;
}

// "%s:%d" of the statement, or nothing when the location is unknown. A reused record that came
// from the same statement keeps its text; otherwise the text of this thread's last location is
// kept, as a thread usually logs from the same few statements. (A plain buffer: with mingw's
// emulated TLS, thread_local destructors are not safe to rely on.)
void SetIssuer(internal::PooledRecord* pooled, const std::source_location& loc) {
  logpb::LogMessage* record = &pooled->record;
  if (loc.line() == 0 || loc.file_name() == nullptr || loc.file_name()[0] == '\0') {
    record->clear_issuer();
    pooled->issuerFile = nullptr;
    return;
  }
  if (pooled->issuerFile == loc.file_name() && pooled->issuerLine == loc.line()) return;
  struct LastIssuer {
    const char* file;
    std::uint_least32_t line;
    std::size_t size;
    char text[512];
  };
  thread_local LastIssuer last{};
  if (last.file != loc.file_name() || last.line != loc.line()) {
    const std::size_t name_size = std::strlen(loc.file_name());
    if (name_size + 1 + 10 > sizeof last.text) {
      // Too long to keep; rare.
      last.file = nullptr;
      pooled->issuerFile = nullptr;
      *record->mutable_issuer() = std::string(loc.file_name()) + ":" + std::to_string(loc.line());
      return;
    }
    std::memcpy(last.text, loc.file_name(), name_size);
    last.text[name_size] = ':';
    char* end =
        std::to_chars(last.text + name_size + 1, last.text + sizeof last.text, loc.line()).ptr;
    last.size = static_cast<std::size_t>(end - last.text);
    last.file = loc.file_name();
    last.line = loc.line();
  }
  record->mutable_issuer()->assign(last.text, last.size);
  pooled->issuerFile = loc.file_name();
  pooled->issuerLine = loc.line();
}

std::atomic<std::uint64_t> g_next_context_id{1};

constexpr std::size_t kMaxKeptText = 64 * 1024;

// Times a scope on `gauge` when metrics are attached; without them it costs one test.
class ScopedTimer {
 public:
  explicit ScopedTimer(const std::shared_ptr<metrics::Gauge>& gauge) {
    if (gauge != nullptr) timer_ = startTimer(gauge, {});
  }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;
  ~ScopedTimer() {
    if (timer_.gauge != nullptr) timer_.finished();
  }

 private:
  timerThing timer_;
};

}  // namespace

std::uint64_t Logger::contextIdFor(const Args& args) {
  for (const auto& [key, value] : args) {
    if (value.Changeable()) return 0;
  }
  return g_next_context_id.fetch_add(1, std::memory_order_relaxed);
}

std::unique_ptr<internal::PooledRecord> Logger::startRecord(logpb::Level level, const Loc& loc) {
  std::unique_ptr<internal::PooledRecord> pooled = internal::TakeRecord(contextId);
  logpb::LogMessage* record = &pooled->record;
  if (contextId == 0 || pooled->context != contextId) {
    pooled->context = 0;  // a conversion that throws must not leave a half context for reuse
    record->Clear();
    pooled->issuerFile = nullptr;
    pooled->tsSet = false;
    for (const auto& [key, value] : args_) SpreadPair(record, key, value);
    FillFromSpid(record);
    pooled->issuerFromContext = args_.contains("issuer");
    pooled->context = contextId;
  }
  // Reused texts keep their memory, but a rare huge message or stack stays with the record no
  // longer than its next statement.
  if (record->message().capacity() > kMaxKeptText) std::string().swap(*record->mutable_message());
  if (record->stack_trace().capacity() > kMaxKeptText) {
    std::string().swap(*record->mutable_stack_trace());
  }
  record->set_level(level);
  // A context "issuer" overrides the statement's location.
  if (!pooled->issuerFromContext) SetIssuer(pooled.get(), loc);
  SetTimestamp(pooled.get());
  return pooled;
}

void Logger::deliver(std::unique_ptr<internal::PooledRecord> pooled, bool force) {
  drain::RecordPtr record = internal::Share(std::move(pooled));
  ScopedTimer timer(targetDrainTimer);
  target_->Drain(force, std::move(record)).IgnoreError();
}

void Logger::rawLog(logpb::Level level, const LogValue& message, bool force, const Loc& loc) {
  ScopedTimer timer(rawLogTimer);
  auto [text, stack] = drain::MagicErrorMessage(message);
  std::unique_ptr<internal::PooledRecord> pooled = startRecord(level, loc);
  pooled->record.set_message(std::move(text));
  if (stack.empty()) {
    pooled->record.clear_stack_trace();
  } else {
    pooled->record.set_stack_trace(std::move(stack));
  }
  deliver(std::move(pooled), force);
}

void Logger::rawLogText(logpb::Level level, std::string_view text, bool force, const Loc& loc) {
  ScopedTimer timer(rawLogTimer);
  std::unique_ptr<internal::PooledRecord> pooled = startRecord(level, loc);
  // Texts lose their line feeds, as MagicErrorMessage does; copied into the reused string.
  std::string* message = pooled->record.mutable_message();
  message->assign(text);
  if (text.find('\n') != std::string_view::npos) std::erase(*message, '\n');
  pooled->record.clear_stack_trace();
  deliver(std::move(pooled), force);
}

}  // namespace cvlog
