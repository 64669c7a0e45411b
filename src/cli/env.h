// The operating system as the framework uses it: environment variables and files for flag value
// sources and IsSet, the executable's modification time, and ending the process.
#ifndef CORVANE_CLI_ENV_H_
#define CORVANE_CLI_ENV_H_

#include "cli/setting.h"
#include "platform/env.h"

namespace cli {

// The Env the framework reads. Defaults to the platform's Env; tests replace it with a fake or an
// EnvWrapper. Never null once read.
extern Setting<platform::Env*> SystemEnv;

namespace internal {
// The platform's Env (env_platform.cc), or the standard-library stand-in (env_fallback.cc) in
// builds where the platform layer is not available.
platform::Env* DefaultSystemEnv();
}  // namespace internal

}  // namespace cli

#endif  // CORVANE_CLI_ENV_H_
