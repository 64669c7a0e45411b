// The logging library beside spdlog:
//   BM_*_DisabledDebug  a DEBUG statement on an INFO logger (nothing is written);
//   BM_*_InfoToStderr   an INFO line with a message and two context pairs on standard error
//                       (redirected to /dev/null by main), flushed per line, same layout;
//   BM_Cvlog_AppendAsync records per second through AppendAsync into two counting drains, counted
//                        once both drains have received them (real time).
//
// The spdlog pairs are close and the cost of a write(2) drifts on a virtual machine: compare them
// with interleaved repetitions, e.g.
//   cvlog_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//               --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "cvlog/cvlog.h"
#include "cvlog/syncduplicator/sync_duplicator.h"

namespace {

void BM_Cvlog_DisabledDebug(benchmark::State& state) {
  auto logger = cvlog::Logger::New(cvlog::syncduplicator::New({}), logpb::INFO);
  for (auto _ : state) logger->Debug("not written");
}
BENCHMARK(BM_Cvlog_DisabledDebug);

void BM_Spdlog_DisabledDebug(benchmark::State& state) {
  auto logger = std::make_shared<spdlog::logger>("disabled",
                                                 std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_level(spdlog::level::info);
  for (auto _ : state) logger->debug("not written");
}
BENCHMARK(BM_Spdlog_DisabledDebug);

void BM_Cvlog_InfoToStderr(benchmark::State& state) {
  auto logger = cvlog::FallbackLogger()->With("job", "nightly", "attempt", 2);
  for (auto _ : state) logger->Info("installing");
}
BENCHMARK(BM_Cvlog_InfoToStderr);

void BM_Spdlog_InfoToStderr(benchmark::State& state) {
  auto logger =
      std::make_shared<spdlog::logger>("stderr", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  // "[INFO] 2019-05-10T08:15:00Z: installing | job=nightly attempt=2"
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "[INFO] %Y-%m-%dT%H:%M:%SZ: %v", spdlog::pattern_time_type::utc));
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  for (auto _ : state) logger->info("installing | job={} attempt={}", "nightly", 2);
}
BENCHMARK(BM_Spdlog_InfoToStderr);

class CountingDrain final : public cvlog::drain::LogDrain {
 public:
  void AddMetrics(std::shared_ptr<metrics::Service>) override {}
  base::Error Drain(bool, cvlog::drain::RecordPtr) override {
    count.fetch_add(1, std::memory_order_relaxed);
    return base::Error();
  }
  std::shared_ptr<const cvlog::drain::Filter> GetFilter() override { return filter_; }
  logpb::Level GetMinLevel() override { return logpb::TRACE; }
  std::string GetName() override { return "count"; }
  std::shared_ptr<cvlog::drain::Observer> GetObserver() override { return nullptr; }
  std::atomic<std::int64_t> count{0};

 private:
  std::shared_ptr<const cvlog::drain::Filter> filter_ = cvlog::filter::NewFilter({});
};

void BM_Cvlog_AppendAsync(benchmark::State& state) {
  auto logger = cvlog::Logger::New(cvlog::syncduplicator::New({}), logpb::INFO);
  auto a = std::make_shared<CountingDrain>();
  auto b = std::make_shared<CountingDrain>();
  logger->AppendAsync(a, b);
  // Each iteration is a batch that counts only once both drains have all of its records, so the
  // time covers delivery, not just enqueueing.
  constexpr std::int64_t kBatch = 1000;
  std::int64_t sent = 0;
  for (auto _ : state) {
    for (std::int64_t i = 0; i < kBatch; ++i) logger->Info("record");
    sent += kBatch;
    while (a->count.load() < sent || b->count.load() < sent) std::this_thread::yield();
  }
  state.SetItemsProcessed(sent);
}
BENCHMARK(BM_Cvlog_AppendAsync)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cvlog::Init();
  // Log lines go to standard error; keep them out of the results.
  int null_fd = ::open("/dev/null", O_WRONLY);
  if (null_fd >= 0) ::dup2(null_fd, 2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
