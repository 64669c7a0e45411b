#include "cvlog/handlelog/stdlog/stdlog.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "cvlog/handlelog/metadry/metadry.h"
#include "proto/enums.h"
#include "proto/getters.h"
#include "proto/map_entries.h"

namespace cvlog::stdlog {

void fileDrainImpl::AddMetrics(std::shared_ptr<metrics::Service> service) {
  if (observer != nullptr) observer->AddMetrics(std::move(service));
}

namespace {

// The line under construction, on the stack: its appends are inline (std::string's go through
// the library for every piece), and a line is built piece by piece for every record written.
// Lines longer than the inline room move to the heap.
class LineBuffer {
 public:
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  void Append(std::string_view text) {
    if (text.size() > capacity_ - size_) Grow(text.size());
    if (!text.empty()) std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  void Append(char c) {
    if (size_ == capacity_) Grow(1);
    data_[size_++] = c;
  }
  std::string_view view() const { return {data_, size_}; }

 private:
  void Grow(std::size_t more) {
    const std::size_t capacity = std::max(capacity_ * 2, size_ + more);
    auto heap = std::make_unique<char[]>(capacity);
    std::memcpy(heap.get(), data_, size_);
    heap_ = std::move(heap);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  char inline_[1024];
  std::unique_ptr<char[]> heap_;
  char* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = sizeof inline_;
};

// Appends the entries of metadry::kLineKeys, in its order and by its rules, straight into the
// line: the same text as populateKVStore over CommonOps without a vector of strings per key,
// since this runs for every line written. The tests pin both to the same output.
class EntryWriter {
 public:
  explicit EntryWriter(LineBuffer* line) : line_(line) {}
  bool any() const { return any_; }

  void Entry(std::string_view key, std::string_view value) {
    if (value.empty()) return;
    Start();
    if (!key.empty()) {
      line_->Append(key);
      line_->Append('=');
    }
    line_->Append(value);
  }
  void Raw(std::string_view key, std::string_view value) {
    Start();
    line_->Append(key);
    line_->Append('=');
    line_->Append(value);
  }
  void Enum(std::string_view key, int value, std::string (*name)(int32_t)) {
    if (value != 0) Entry(key, name(value));
  }

 private:
  void Start() {
    line_->Append(any_ ? std::string_view(" ") : std::string_view(" | "));
    any_ = true;
  }
  LineBuffer* line_;
  bool any_ = false;
};

// The text of each schema level, built once: an array index per line rather than a hash lookup
// or a new string.
const std::string& LevelName(int level) {
  static const auto* const names = [] {
    auto* table = new std::array<std::string, logpb::Level_ARRAYSIZE>();
    for (int i = 0; i < logpb::Level_ARRAYSIZE; ++i) (*table)[i] = logpb::LevelString(i);
    return table;
  }();
  return (*names)[level];
}

// Key I of metadry::kLineKeys. The key is a constant here, so each one compiles to its own
// straight-line code, as if written out by hand.
template <std::size_t I>
void WriteKey(const logpb::LogMessage& m, EntryWriter* w) {
  using metadry::LineKeyKind;
  // The parts as separate constants: a whole LineKey copied here cost instructions per key.
  constexpr LineKeyKind kind = metadry::kLineKeys[I].kind;
  constexpr std::string_view name = metadry::kLineKeys[I].name;
  // ForEachEntry: these maps are visited for every line.
  if constexpr (kind == LineKeyKind::kOtherStrings) {
    proto::ForEachEntry(m.other_string(), [w](const std::string& key, const std::string& value) {
      std::string_view safe = value;
      // Visible ASCII at both ends (the usual case) needs no trimming.
      if (safe.empty() || !(safe.front() > ' ' && safe.front() < 0x7F) ||
          !(safe.back() > ' ' && safe.back() < 0x7F)) {
        safe = base::TrimSpace(safe);
      }
      if (!safe.empty()) w->Raw(key, safe);
      return false;
    });
  } else if constexpr (kind == LineKeyKind::kOtherInts) {
    proto::ForEachEntry(m.other_int(), [w](const std::string& key, std::int64_t value) {
      char digits[24];
      char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
      w->Raw(key, std::string_view(digits, static_cast<std::size_t>(end - digits)));
      return false;
    });
  } else if constexpr (kind == LineKeyKind::kOtherBools) {
    proto::ForEachEntry(m.other_bool(), [w](const std::string& key, bool value) {
      w->Raw(key, value ? "true" : "false");
      return false;
    });
  } else if constexpr (kind == LineKeyKind::kText) {
    constexpr auto text = metadry::kLineKeys[I].text;
    w->Entry(name, (m.*text)());
  } else {
    constexpr auto value = metadry::kLineKeys[I].enum_value;
    constexpr auto value_name = metadry::kLineKeys[I].enum_name;
    w->Enum(name, value(m), value_name);
  }
}

template <std::size_t... I>
void WriteKeys(const logpb::LogMessage& m, EntryWriter* w, std::index_sequence<I...>) {
  (WriteKey<I>(m, w), ...);
}

void WriteEntries(const logpb::LogMessage* m, EntryWriter* w) {
  if (m == nullptr) return;
  WriteKeys(*m, w, std::make_index_sequence<metadry::kLineKeys.size()>());
}

// The record's line, line feed included, appended to `line`.
void AppendLine(const logpb::LogMessage* record, bool timestamp_enabled, LineBuffer* line) {
  const logpb::Level level = logpb::GetLevel(record);
  const std::string& issuer = logpb::GetIssuer(record);

  line->Append('[');
  if (level >= 0 && level < logpb::Level_ARRAYSIZE) {
    line->Append(LevelName(level));
  } else {
    line->Append(logpb::LevelString(level));
  }
  line->Append("] ");
  const std::string& ts = logpb::GetTs(record);
  if (timestamp_enabled && !ts.empty()) {
    line->Append(ts);
    line->Append(": ");
  }
  line->Append(logpb::GetMessage(record));
  EntryWriter entries(line);
  WriteEntries(record, &entries);
  if (level >= logpb::WARNING && !issuer.empty()) entries.Raw("issuer", issuer);
  line->Append('\n');
}

}  // namespace

std::string fileDrainImpl::FormatLine(const logpb::LogMessage* record) const {
  LineBuffer line;
  AppendLine(record, timestampEnabled, &line);
  return std::string(line.view());
}

base::Error fileDrainImpl::Drain(bool, drain::RecordPtr record) {
  LineBuffer line;
  AppendLine(record.get(), timestampEnabled, &line);
  return output->WriteString(line.view());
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
