// A scriptable, in-memory platform::Env for the installer's tests: environment variables, a
// profile folder, registry string values, files and folders, and recorded child processes, with
// hooks to make single calls fail. Everything the tests do not set fails like a bare system.
#ifndef CORVANE_INSTALLER_FAKE_ENV_H_
#define CORVANE_INSTALLER_FAKE_ENV_H_

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/env.h"
#include "platform/os_error.h"

namespace installer_testing {

class FakeEnv : public platform::Env {
 public:
  struct Run {
    std::string program;
    std::vector<std::string> args;
  };

  std::map<std::string, std::string> vars;
  std::optional<std::string> profile;           // nullopt: the account lookup fails
  std::map<std::string, std::string> registry;  // "key\\value" -> string value
  std::map<std::string, std::string> files;
  std::set<std::string> dirs;
  std::map<std::string, base::Error> fail_open, fail_remove, fail_mkdir;
  std::vector<Run> runs;
  std::vector<std::string> log;  // every mutating call, in order
  // Decides a child's outcome; by default it exits with 0.
  std::function<base::Error(const platform::ProcessSpec&, int*)> on_run;

  std::optional<std::string> GetEnv(std::string_view name) override {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  base::Error UserProfileDir(std::string* dir) override {
    if (!profile) return base::NewError("user: unknown account");
    *dir = *profile;
    return base::Error();
  }
  base::Error ReadRegistryString(platform::RegistryRoot root, std::string_view key_path,
                                 std::string_view value_name, std::string* value) override {
    auto it = registry.find(std::string(key_path) + "\\" + std::string(value_name));
    if (root != platform::RegistryRoot::kLocalMachine || it == registry.end()) {
      return NotExist("open registry key", key_path);
    }
    *value = it->second;
    return base::Error();
  }
  base::Error Stat(std::string_view path, platform::FileStatus* status) override {
    std::string p(path);
    if (dirs.count(p)) {
      status->is_dir = true;
      return base::Error();
    }
    auto it = files.find(p);
    if (it == files.end()) return NotExist("stat", p);
    status->is_dir = false;
    status->size = it->second.size();
    return base::Error();
  }
  base::Error CreateDirectories(std::string_view path, std::uint32_t perm) override {
    std::string p(path);
    log.push_back("mkdir " + p);
    if (auto it = fail_mkdir.find(p); it != fail_mkdir.end()) return it->second;
    dirs.insert(p);
    return base::Error();
  }
  base::Error RemoveFile(std::string_view path) override {
    std::string p(path);
    log.push_back("remove " + p);
    if (auto it = fail_remove.find(p); it != fail_remove.end()) return it->second;
    if (files.erase(p) == 0) return NotExist("remove", p);
    return base::Error();
  }
  base::Error ReadFile(std::string_view path, std::string* contents) override {
    auto it = files.find(std::string(path));
    if (it == files.end()) return NotExist("open", std::string(path));
    *contents = it->second;
    return base::Error();
  }
  base::Error OpenForWrite(std::string_view path, std::uint32_t perm,
                           std::unique_ptr<platform::WritableFile>* file) override;
  base::Error ExecutablePath(std::string* path) override { return base::NewError("no executable"); }
  base::Error FindProgram(std::string_view name, std::string* path) override {
    *path = std::string(name);
    return base::Error();
  }
  base::Error RunProcess(const platform::ProcessSpec& launch, int* exit_code) override {
    log.push_back("run " + launch.program);
    runs.push_back({launch.program, launch.args});
    *exit_code = 0;
    return on_run ? on_run(launch, exit_code) : base::Error();
  }
  [[noreturn]] void Exit(int status) override { std::abort(); }

  static base::Error NotExist(std::string_view op, std::string_view path) {
    return base::Error(std::make_shared<platform::OsError>(std::string(op), std::string(path),
                                                           "no such file or directory",
                                                           platform::OsErrorKind::kNotExist, 2));
  }
};

// Writes into FakeEnv::files when closed, so a test sees what reached "the disk".
class FakeFile : public platform::WritableFile {
 public:
  FakeFile(FakeEnv* env, std::string path) : env_(env), path_(std::move(path)) {}
  base::Error Write(const char* data, std::size_t size, std::size_t* written) override {
    env_->files[path_].append(data, size);
    *written = size;
    return base::Error();
  }
  base::Error Sync() override {
    env_->log.push_back("sync " + path_);
    return base::Error();
  }
  base::Error Close() override { return base::Error(); }
  bool IsStandardStream() const override { return false; }

 private:
  FakeEnv* env_;
  std::string path_;
};

inline base::Error FakeEnv::OpenForWrite(std::string_view path, std::uint32_t perm,
                                         std::unique_ptr<platform::WritableFile>* file) {
  std::string p(path);
  log.push_back("write " + p);
  if (auto it = fail_open.find(p); it != fail_open.end()) return it->second;
  files[p].clear();
  *file = std::make_unique<FakeFile>(this, p);
  return base::Error();
}

}  // namespace installer_testing

#endif  // CORVANE_INSTALLER_FAKE_ENV_H_
