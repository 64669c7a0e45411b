// Storage shared by both platforms' argument readers.
#include "platform/args_internal.h"

namespace platform::internal {

ArgsState& State() {
  static ArgsState* state = new ArgsState();
  return *state;
}

}  // namespace platform::internal

namespace platform {

void OverrideProcessArguments(std::vector<std::string> arguments) {
  internal::State().arguments = std::move(arguments);
  internal::State().loaded = true;
}

const std::vector<std::string>& ProcessArguments() {
  internal::ArgsState& state = internal::State();
  if (!state.loaded) {
    state.arguments = internal::ReadSystemArguments();
    state.loaded = true;
  }
  return state.arguments;
}

}  // namespace platform
