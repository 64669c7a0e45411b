#include "cvlog/drain/drain.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "cvlog/testing/recording_drain.h"

namespace cvlog::drain {
namespace {

using cvlog::testing::RecordingDrain;
using cvlog::testing::RecordingObserver;

class NamedThing : public Stringer {
 public:
  std::string String() const override { return "  named thing  "; }
  std::string TypeName() const override { return "pkg.Thing"; }
};

TEST(SafeToString, KindsTable) {
  struct Case {
    const char* label;
    LogValue value;
    std::string want;
  };
  const Case cases[] = {
      {"text trimmed", LogValue(" \n word\t\n"), "word"},
      {"utf8 bytes", LogValue(Bytes{{'h', 'i'}}), "hi"},
      {"invalid utf8 bytes", LogValue(Bytes{{0xFF, 0xFE}}), "//4="},
      {"uint8", LogValue(std::uint8_t{255}), "255"},
      {"false", LogValue(false), "false"},
      {"platform int", LogValue(-7), "-7"},
      {"int64", LogValue::Int64(-9000000000), "-9000000000"},
      {"platform uint", LogValue(4000000000u), "4000000000"},
      {"uintptr zero", LogValue(Uintptr{0}), "0x               0"},
      {"uintptr 31", LogValue(Uintptr{31}), "0x              1F"},
      {"empty", LogValue(), "<nil>"},
      {"level stringer", LogValue(logpb::INFO), "INFO"},
      {"unnamed level", LogValue(static_cast<logpb::Level>(9)), "9"},
      {"stringer trimmed", LogValue(std::make_shared<NamedThing>()), "named thing"},
      {"crash type name", LogValue(logpb::JVM), "JVM"},
      {"plain error", LogValue(base::NewError("boom")), "boom"},
      {"double", LogValue(1.5), "1.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeToString(c.value), c.want) << c.label;
}

TEST(SafeToString, ProtoMessageAsCompactJson) {
  auto m = std::make_shared<logpb::LogMessage>();
  m->set_ts_millis(5);
  m->set_parent_job_id("p");
  EXPECT_EQ(SafeToString(LogValue(m)), R"({"tsMillis":"5","parentJobId":"p"})");
  EXPECT_EQ(SafeToString(LogValue(ProtoPtr())), "<nil>");
}

TEST(SafeToString, TracedErrorGivesMessageWithoutStack) {
  base::Error err = base::Wrap(base::NewError("A"), "B");
  EXPECT_EQ(SafeToString(LogValue(err)), "A caused by B: A");
}

TEST(SafeToString, HugeAndBrokenTextNeverFails) {
  std::string huge(1 << 20, 'x');
  huge += "\xC3\x28";
  EXPECT_EQ(SafeToString(LogValue(huge)).size(), huge.size());
}

TEST(MagicErrorMessage, TextLosesLineFeeds) {
  EXPECT_EQ(MagicErrorMessage(LogValue("line one\nline two\n")),
            std::make_pair(std::string("line oneline two"), std::string()));
  EXPECT_EQ(MagicErrorMessage(LogValue()), std::make_pair(std::string(), std::string()));
}

TEST(MagicErrorMessage, WrappedErrorNamesRootCauseAndCarriesStack) {
  base::Error err = base::Wrap(base::NewError("A"), "B");
  auto [message, stack] = MagicErrorMessage(LogValue(err));
  EXPECT_EQ(message, "A caused by B: A");
  ASSERT_FALSE(stack.empty());
  EXPECT_EQ(stack.rfind("   0: ", 0), 0u) << stack;
  EXPECT_EQ(stack.back(), '\n');
}

TEST(MagicErrorMessage, PlainErrorKeepsLineFeeds) {
  auto [message, stack] = MagicErrorMessage(LogValue(base::NewError("a\nb")));
  EXPECT_EQ(message, "a\nb");
  EXPECT_EQ(stack, "");
}

TEST(MagicErrorMessage, UnsupportedKindsNameTheirType) {
  EXPECT_EQ(MagicErrorMessage(LogValue(3)).first, "not supported type: int");
  EXPECT_EQ(MagicErrorMessage(LogValue(Bytes{{1}})).first, "not supported type: []uint8");
  EXPECT_EQ(MagicErrorMessage(LogValue::Other("x", "main.T")).first, "not supported type: main.T");
  EXPECT_EQ(MagicErrorMessage(LogValue(logpb::WARNING)).first, "WARNING");
}

TEST(GetTrace, OneNumberedLinePerLocation) {
  EXPECT_EQ(getTrace({}), "");
  std::vector<std::uintptr_t> stack(12, 1);  // address 1 resolves to no function
  std::string trace = getTrace(stack);
  std::string want;
  for (int i = 0; i < 12; ++i) want += base::Format("  %2d: unknown\n", i);
  EXPECT_EQ(trace, want);
}

#ifndef _WIN32
TEST(GetTrace, ResolvesCallerFileAndLine) {
  std::vector<std::uintptr_t> stack = base::CaptureStack();
  const int line = __LINE__ - 1;
  ASSERT_FALSE(stack.empty());
  std::string first = getTrace({stack[0]});
  EXPECT_EQ(first, base::Format("   0: %s:%d\n", __FILE__, line));
}
#endif

// A record with a level, a message and every filterable kind of field set.
RecordPtr FullRecord(logpb::Level level) {
  auto m = std::make_shared<logpb::LogMessage>();
  m->set_level(level);
  m->set_message("msg");
  m->set_stack_trace("stack");
  m->set_user_id("u");
  m->set_org_id("o");
  (*m->mutable_other_string())["user_id"] = "shadow";
  (*m->mutable_other_string())["level"] = "debug";
  (*m->mutable_other_int())["message"] = 1;
  (*m->mutable_other_bool())["keep"] = true;
  return m;
}

TEST(ApplyDrainSemantics, ThresholdAndForce) {
  struct Case {
    logpb::Level record;
    logpb::Level drain_min;
    bool force;
    bool delivered;
  };
  const Case cases[] = {
      {logpb::INFO, logpb::WARNING, false, false},
      {logpb::INFO, logpb::INFO, false, true},
      {logpb::INFO, logpb::WARNING, true, true},
      {logpb::UNKNOWN_LOG_LEVEL, logpb::TRACE, false, false},
      {logpb::UNKNOWN_LOG_LEVEL, logpb::TRACE, true, true},
      {logpb::ERROR, logpb::QUIET, false, false},
      {logpb::ERROR, logpb::QUIET, true, true},
  };
  for (const Case& c : cases) {
    RecordingDrain d("d", c.drain_min);
    ApplyDrainSemantics(d, c.force, FullRecord(c.record));
    ASSERT_EQ(d.deliveries().size(), c.delivered ? 1u : 0u)
        << c.record << " to " << c.drain_min << " force " << c.force;
    if (c.delivered) {
      EXPECT_EQ(d.deliveries()[0].force, c.force);
    }
  }
}

TEST(ApplyDrainSemantics, FiltersACopyOnly) {
  RecordPtr source = FullRecord(logpb::INFO);
  RecordingDrain filtered("f", logpb::TRACE, {"stack_trace", "user_id", "level", "message"});
  RecordingDrain plain("p", logpb::TRACE);
  ApplyDrainSemantics(filtered, false, source);
  ApplyDrainSemantics(plain, false, source);

  const logpb::LogMessage& got = *filtered.deliveries().at(0).record;
  EXPECT_EQ(got.stack_trace(), "");
  EXPECT_EQ(got.user_id(), "");
  EXPECT_EQ(got.org_id(), "o");
  EXPECT_FALSE(got.other_string().contains("user_id"));
  EXPECT_FALSE(got.other_string().contains("level"));
  EXPECT_FALSE(got.other_int().contains("message"));
  EXPECT_TRUE(got.other_bool().contains("keep"));
  // Named fields "level" and "message" are never filtered.
  EXPECT_EQ(got.level(), logpb::INFO);
  EXPECT_EQ(got.message(), "msg");

  // The source and the other drain's copy are untouched.
  EXPECT_EQ(source->stack_trace(), "stack");
  EXPECT_EQ(source->other_string().size(), 2u);
  const logpb::LogMessage& other = *plain.deliveries().at(0).record;
  EXPECT_EQ(other.user_id(), "u");
  EXPECT_NE(&other, source.get());
  EXPECT_NE(&other, &got);
}

TEST(ApplyDrainSemantics, FailureGoesToObserverThenStatement) {
  auto observer = std::make_shared<RecordingObserver>();
  RecordingDrain d("disk", logpb::TRACE, {}, observer);
  d.FailWith(base::NewError("full"));
  RecordPtr source = FullRecord(logpb::INFO);
  ApplyDrainSemantics(d, false, source);
  ASSERT_EQ(observer->errors.size(), 1u);
  EXPECT_EQ(observer->errors[0].name, "disk");
  EXPECT_EQ(observer->errors[0].error, "error occured handling message with drain disk: full");
  EXPECT_EQ(observer->errors[0].record->level(), logpb::ERROR);
  EXPECT_EQ(observer->errors[0].record->message(), "msg");
  EXPECT_EQ(source->level(), logpb::INFO);
  EXPECT_EQ(observer->statements, std::vector<std::string>{"disk"});

  // Success: only the statement call.
  RecordingDrain ok("ok", logpb::TRACE, {}, observer);
  ApplyDrainSemantics(ok, false, source);
  EXPECT_EQ(observer->errors.size(), 1u);
  EXPECT_EQ(observer->statements, (std::vector<std::string>{"disk", "ok"}));
}

TEST(ApplyDrainSemantics, EmptyNameStillReportsErrorButNoStatement) {
  auto observer = std::make_shared<RecordingObserver>();
  RecordingDrain d("", logpb::TRACE, {}, observer);
  d.FailWith(base::NewError("x"));
  ApplyDrainSemantics(d, true, FullRecord(logpb::INFO));
  EXPECT_EQ(observer->errors.size(), 1u);
  EXPECT_TRUE(observer->statements.empty());
}

TEST(ApplyDrainSemantics, NullRecordIsIgnored) {
  RecordingDrain d;
  ApplyDrainSemantics(d, true, nullptr);
  EXPECT_TRUE(d.deliveries().empty());
}

TEST(FilterCollection, ExactCaseSensitiveMatch) {
  filter::filterCollection f({"user_id", "Org"});
  EXPECT_TRUE(f.DropKey("user_id"));
  EXPECT_FALSE(f.DropKey("user_i"));
  EXPECT_FALSE(f.DropKey("user_id "));
  EXPECT_FALSE(f.DropKey("org"));
  EXPECT_FALSE(filter::filterCollection({}).DropKey(""));
}

}  // namespace
}  // namespace cvlog::drain
