// The installer's cv.exe step on a realistic tool: decompressing a 23,818,240-byte executable-like
// payload from its gzip member and writing it to disk with a sync, next to zlib's inflate and to
// `gzip -dc` as a whole process.
//
// The payload is the first 23,818,240 bytes of the concatenated Wine DLLs (PE files much like the
// real tool), compressed with zlib at level 9 into a gzip member. Each benchmark reports the
// decompressed bytes per second and the process's peak resident set so far (peak_rss_MB; the
// benchmarks run in the order below, so the first one's figure is the store's alone).
//
// Run: build/<dir>/bench/install_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "installer/assets.h"
#include "installer/write_file.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kToolSize = 23818240;
constexpr char kWineDlls[] = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";

std::string ToolPayload() {
  std::vector<fs::path> dlls;
  for (const auto& entry : fs::directory_iterator(kWineDlls)) {
    if (entry.path().extension() == ".dll") dlls.push_back(entry.path());
  }
  std::sort(dlls.begin(), dlls.end());
  std::string payload;
  payload.reserve(kToolSize);
  for (const fs::path& dll : dlls) {
    std::ifstream in(dll, std::ios::binary);
    payload.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (payload.size() >= kToolSize) break;
  }
  if (payload.size() < kToolSize) {
    std::fprintf(stderr, "not enough Wine DLLs in %s\n", kWineDlls);
    std::exit(1);
  }
  payload.resize(kToolSize);
  return payload;
}

std::string GzipLevel9(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The compressed tool, made once by a child process (which also checks the round trip), so that
// the plain payload never counts towards this process's peak memory: what peak_rss_MB shows is
// the compressed bytes, one decompressed buffer and the program itself.
struct Fixture {
  std::string gz;
  fs::path dir;
  fs::path gz_file;

  Fixture() {
    dir = fs::temp_directory_path() / ("corvane_install_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    gz_file = dir / "cv.exe.gz";
    pid_t child = fork();
    if (child == 0) {
      std::string payload = ToolPayload();
      std::string packed = GzipLevel9(payload);
      std::string check;
      if (!installer::gunzipAsset(packed, "cv.exe", &check).ok() || check != payload) _exit(1);
      std::ofstream(gz_file, std::ios::binary) << packed;
      _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0) {
      std::fprintf(stderr, "could not prepare the payload\n");
      std::exit(1);
    }
    std::ifstream in(gz_file, std::ios::binary);
    gz.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void ReportMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kToolSize));
}

// The store's decompression alone.
void BM_GunzipAsset(benchmark::State& state) {
  const std::string& gz = Data().gz;
  for (auto _ : state) {
    std::string out;
    if (!installer::gunzipAsset(gz, "cv.exe", &out).ok()) state.SkipWithError("gunzip failed");
    benchmark::DoNotOptimize(out.data());
  }
  ReportMemory(state);
}
BENCHMARK(BM_GunzipAsset)->Unit(benchmark::kMillisecond);

// The whole step: decompress, then WriteFile with its sync.
void BM_CvExeStep(benchmark::State& state) {
  const std::string& gz = Data().gz;
  const std::string target = (Data().dir / "cv.exe").string();
  for (auto _ : state) {
    std::string out;
    if (!installer::gunzipAsset(gz, "cv.exe", &out).ok()) state.SkipWithError("gunzip failed");
    if (!installer::storefs::WriteFile(target, out, 0700).ok()) state.SkipWithError("write failed");
  }
  ReportMemory(state);
}
BENCHMARK(BM_CvExeStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// zlib's streaming inflate into a buffer of the right size, for comparison.
void BM_ZlibInflate(benchmark::State& state) {
  const std::string& gz = Data().gz;
  for (auto _ : state) {
    std::string out(kToolSize, '\0');
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  ReportMemory(state);
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// gzip -dc as a separate process, output discarded.
void BM_GzipDcProcess(benchmark::State& state) {
  const std::string command = "gzip -dc '" + Data().gz_file.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("gzip -dc failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kToolSize));
}
BENCHMARK(BM_GzipDcProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
