// The process's command-line arguments as UTF-8 text.
#ifndef CORVANE_PLATFORM_SYS_ARGS_H_
#define CORVANE_PLATFORM_SYS_ARGS_H_

#include <string>
#include <vector>

namespace platform {

// The arguments of the running process, program name first. Windows: the UTF-16 command line
// (GetCommandLineW) split by the runtime's rules, so that non-ASCII arguments survive whatever
// the code page; argc/argv are used only if that fails. POSIX: argv as it is.
std::vector<std::string> ProcessArguments(int argc, char** argv);

}  // namespace platform

#endif  // CORVANE_PLATFORM_SYS_ARGS_H_
