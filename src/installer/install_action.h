// The install action: refuses to run over a recorded installation, settles the .NET target and
// the three folders, places cv.exe, has it install the .NET agent, places both scripts and runs
// the install script. Progress goes to `out`; the first failure comes back as an error value and
// nothing done before it is undone.
//
// InstallerApp::actionRun (installer_app.h) binds Install to the application's option fields and
// the platform's Env; tests call Install with a fake Env.
#ifndef CORVANE_INSTALLER_INSTALL_ACTION_H_
#define CORVANE_INSTALLER_INSTALL_ACTION_H_

#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/env.h"

namespace installer {

// The option values the action reads; it may set one of the two .NET switches.
struct InstallSettings {
  bool* dotnet_core = nullptr;
  bool* dotnet_framework = nullptr;
  std::string corvane_home;
  std::string install_directory;
  std::string start_menu_entries;
  bool start_menu_entries_set = false;  // --start-menu-entries was on the command line
  std::string default_dotnet_choice = "dotnet-core";
};

// Runs the install steps in order against `env`, writing progress to `out` (flushed before each
// child process so that the child's output lands after it).
// On success the program folder holds cv.exe, install.ps1 and uninstall.ps1 and both children
// exited with 0. On failure returns the first step's error with its context text.
base::Error Install(InstallSettings settings, platform::Env* env, std::ostream& out);

// The Env that actionRun uses; null restores platform::Env::Default().
void SetInstallEnvForTesting(platform::Env* env);

}  // namespace installer

#endif  // CORVANE_INSTALLER_INSTALL_ACTION_H_
