// Stand-in Env for builds without the platform layer: only what the framework needs (environment
// variables, whole-file reads, status queries, exit), built on the standard library. Everything
// else reports that it is unavailable.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/env.h"

namespace cli::internal {
namespace {

base::Error Unavailable(std::string_view what) {
  return base::NewError(std::string(what) + ": not available in this build");
}

class FallbackEnv final : public platform::Env {
 public:
  std::optional<std::string> GetEnv(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
  base::Error UserProfileDir(std::string*) override { return Unavailable("profile folder"); }
  base::Error ReadRegistryString(platform::RegistryRoot, std::string_view, std::string_view,
                                 std::string*) override {
    return Unavailable("registry");
  }
  base::Error Stat(std::string_view path, platform::FileStatus* status) override {
    std::error_code ec;
    std::filesystem::path p{std::u8string(path.begin(), path.end())};
    auto st = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::exists(st)) {
      return base::NewError("stat " + std::string(path) + ": no such file or directory");
    }
    status->is_dir = std::filesystem::is_directory(st);
    auto time = std::filesystem::last_write_time(p, ec);
    if (!ec) {
      auto sys = std::chrono::clock_cast<std::chrono::system_clock>(time);
      status->mod_time_unix_ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
    }
    return {};
  }
  base::Error CreateDirectories(std::string_view, std::uint32_t) override {
    return Unavailable("create folder");
  }
  base::Error RemoveFile(std::string_view) override { return Unavailable("remove file"); }
  base::Error ReadFile(std::string_view path, std::string* contents) override {
    std::ifstream in(std::filesystem::path{std::u8string(path.begin(), path.end())},
                     std::ios::binary);
    if (!in) return base::NewError("open " + std::string(path) + ": cannot open file");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return base::NewError("read " + std::string(path) + ": read error");
    *contents = std::move(buffer).str();
    return {};
  }
  base::Error OpenForWrite(std::string_view, std::uint32_t,
                           std::unique_ptr<platform::WritableFile>*) override {
    return Unavailable("open for write");
  }
  base::Error ExecutablePath(std::string*) override { return Unavailable("executable path"); }
  base::Error FindProgram(std::string_view, std::string*) override {
    return Unavailable("program search");
  }
  base::Error RunProcess(const platform::ProcessSpec&, int*) override {
    return Unavailable("child processes");
  }
  [[noreturn]] void Exit(int status) override { std::exit(status); }
};

}  // namespace

platform::Env* DefaultSystemEnv() {
  static FallbackEnv* env = new FallbackEnv();
  return env;
}

}  // namespace cli::internal
