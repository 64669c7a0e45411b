#include "cli/test_support.h"

#include "cli/errors.h"

namespace cli::test_support {

std::optional<std::string> FakeEnv::GetEnv(std::string_view name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

base::Error FakeEnv::Stat(std::string_view path, platform::FileStatus* status) {
  if (!files.count(path)) return base::NewError("stat " + std::string(path) + ": not found");
  *status = {};
  return {};
}

base::Error FakeEnv::ReadFile(std::string_view path, std::string* contents) {
  auto it = files.find(path);
  if (it == files.end()) return base::NewError("open " + std::string(path) + ": not found");
  if (!it->second) return base::NewError("open " + std::string(path) + ": permission denied");
  *contents = *it->second;
  return {};
}

ExitScope::ExitScope() {
  ErrWriter = &err;
  OsExiter = std::function<void(int)>([this](int status) { exits.push_back(status); });
}

ExitScope::~ExitScope() {
  ErrWriter.Reset();
  OsExiter.Reset();
}

}  // namespace cli::test_support
