// The framework's Env in builds that have the platform layer.
#include "cli/env.h"

namespace cli::internal {

platform::Env* DefaultSystemEnv() { return platform::Env::Default(); }

}  // namespace cli::internal
