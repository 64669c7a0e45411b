#include "cvlog/handlelog/metadry/metadry.h"

#include "cvlog/drain/drain.h"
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

// The getter of one key of kLineKeys. A text field gives exactly one value, possibly empty; an
// enumeration field nothing for 0, else its name or decimal digits.
Getter GetterOf(const LineKey& key) {
  switch (key.kind) {
    case LineKeyKind::kOtherStrings:
      return OtherStrings;
    case LineKeyKind::kOtherInts:
      return OtherInts;
    case LineKeyKind::kOtherBools:
      return OtherBools;
    case LineKeyKind::kText:
      return [text = key.text](const logpb::LogMessage* m) {
        return m == nullptr ? Values{std::string()} : Values{(m->*text)()};
      };
    case LineKeyKind::kEnum:
      return [key](const logpb::LogMessage* m) {
        const int value = m == nullptr ? 0 : key.enum_value(*m);
        return value == 0 ? Values{} : Values{key.enum_name(value)};
      };
  }
  return [](const logpb::LogMessage*) { return Values{}; };
}

}  // namespace

const std::vector<Operations>& CommonOps() {
  static const auto* ops = [] {
    auto* built = new std::vector<Operations>();
    for (const LineKey& key : kLineKeys) built->push_back({std::string(key.name), GetterOf(key)});
    return built;
  }();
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
