// Test helpers: an Env with a private environment and file table, installed as cli::SystemEnv
// for the lifetime of a FakeEnvScope, and a scope that captures ErrWriter and OsExiter.
#ifndef CORVANE_CLI_TEST_SUPPORT_H_
#define CORVANE_CLI_TEST_SUPPORT_H_

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/env.h"
#include "platform/env.h"

namespace cli::test_support {

// Environment variables and files live in maps; a file with no content entry exists but
// cannot be read.
class FakeEnv : public platform::EnvWrapper {
 public:
  FakeEnv() : platform::EnvWrapper(internal::DefaultSystemEnv()) {}
  std::optional<std::string> GetEnv(std::string_view name) override;
  base::Error Stat(std::string_view path, platform::FileStatus* status) override;
  base::Error ReadFile(std::string_view path, std::string* contents) override;

  std::map<std::string, std::string, std::less<>> env;
  std::map<std::string, std::optional<std::string>, std::less<>> files;
};

class FakeEnvScope {
 public:
  FakeEnvScope() { SystemEnv = &fake; }
  ~FakeEnvScope() { SystemEnv.Reset(); }
  FakeEnv fake;
};

// Captures ErrWriter and records OsExiter calls (which then return).
class ExitScope {
 public:
  ExitScope();
  ~ExitScope();
  std::ostringstream err;
  std::vector<int> exits;
};

}  // namespace cli::test_support

#endif  // CORVANE_CLI_TEST_SUPPORT_H_
