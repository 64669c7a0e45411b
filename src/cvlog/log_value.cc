#include "cvlog/log_value.h"

#include "base/format.h"
#include "base/overloaded.h"
#include "proto/enums.h"

namespace cvlog {
namespace {

class LevelStringer final : public Stringer {
 public:
  explicit LevelStringer(logpb::Level level) : level_(level) {}
  std::string String() const override { return logpb::LevelString(level_); }
  std::string TypeName() const override { return "log.Level"; }

 private:
  logpb::Level level_;
};

}  // namespace

LogValue::LogValue(logpb::Level level) : v_(std::make_shared<const LevelStringer>(level)) {}

LogValue::LogValue(double d) : v_(OtherValue{base::ToText(base::FormatArg(d)), "float64"}) {}

std::string LogValue::TypeName() const {
  return std::visit(base::Overloaded{
                        [](const std::monostate&) -> std::string { return "<nil>"; },
                        [](const std::string&) -> std::string { return "string"; },
                        [](const Bytes&) -> std::string { return "[]uint8"; },
                        [](bool) -> std::string { return "bool"; },
                        [](std::int8_t) -> std::string { return "int8"; },
                        [](std::int16_t) -> std::string { return "int16"; },
                        [](std::int32_t) -> std::string { return "int32"; },
                        [](std::int64_t) -> std::string { return "int64"; },
                        [](Int) -> std::string { return "int"; },
                        [](std::uint8_t) -> std::string { return "uint8"; },
                        [](std::uint16_t) -> std::string { return "uint16"; },
                        [](std::uint32_t) -> std::string { return "uint32"; },
                        [](std::uint64_t) -> std::string { return "uint64"; },
                        [](Uint) -> std::string { return "uint"; },
                        [](Uintptr) -> std::string { return "uintptr"; },
                        [](logpb::SourceType) -> std::string { return "log.SourceType"; },
                        [](logpb::CrashType) -> std::string { return "log.CrashType"; },
                        [](const base::Error&) -> std::string { return "error"; },
                        [](const ProtoPtr& m) -> std::string {
                          return m ? "*" + m->GetDescriptor()->full_name() : "<nil>";
                        },
                        [](const std::shared_ptr<const Stringer>& s) -> std::string {
                          return s ? s->TypeName() : "<nil>";
                        },
                        [](const OtherValue& o) -> std::string { return o.type_name; },
                    },
                    v_);
}

}  // namespace cvlog
