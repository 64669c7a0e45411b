// Internal to the argument readers.
#ifndef CORVANE_PLATFORM_ARGS_INTERNAL_H_
#define CORVANE_PLATFORM_ARGS_INTERNAL_H_

#include <string>
#include <vector>

#include "platform/args.h"

namespace platform::internal {

struct ArgsState {
  bool loaded = false;
  std::vector<std::string> arguments;
  std::vector<std::string> main_argv;  // POSIX: from SetProcessArguments
  bool have_main_argv = false;
};

ArgsState& State();
// The platform's own view of the command line.
std::vector<std::string> ReadSystemArguments();

}  // namespace platform::internal

#endif  // CORVANE_PLATFORM_ARGS_INTERNAL_H_
