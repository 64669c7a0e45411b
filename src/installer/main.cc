// The installer's entry: reads the command line, runs the application, pauses so that a
// double-clicked console window stays readable, and ends the process with the status.
#include <memory>
#include <string>
#include <vector>

#include "cli/help.h"
#include "cvlog/cvlog.h"
#include "input/input.h"
#include "installer/assets.h"
#include "installer/installer_app.h"
#include "installer/pause.h"
#include "platform/args.h"
#include "platform/env.h"
#include "platform/hardening.h"
#include "platform/interrupt.h"
#include "platform/stdio.h"

namespace {

// Every module's start-up, dependencies first, in one explicit sequence so that nothing depends
// on the order of static initialisers: the framework's package-level values, the prompt errors,
// the logging defaults (which register the record schemas first), then the asset table.
void StartModules() {
  cli::Init();
  input::ErrEmpty();
  input::ErrNotNumber();
  input::ErrOutOfRange();
  input::ErrInterrupted();
  cvlog::Init();
  installer::InitAssets();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can load a DLL on demand: the installer usually runs elevated from a
  // downloads folder, where a planted DLL must not be picked up.
  platform::HardenDllSearch();
  platform::SetProcessArguments(argc, argv);
  platform::SetupStandardStreams();
  // Ctrl-C and Ctrl-Break end the run with status 2, except while a prompt is waiting.
  platform::InstallInterruptExit();
  StartModules();

  std::unique_ptr<installer::InstallerApp> app = installer::New();
  const std::vector<std::string>& arguments = platform::ProcessArguments();
  const int status = app->run(arguments);

  if (!app->flagNoPrompt) installer::wait("");

  platform::Env::Default()->Exit(status);
}
