// The installer's entry: reads the command line, runs the application, ends the process with
// the status.
#include <string>
#include <vector>

#include "cli/help.h"
#include "installer/installer_app.h"
#include "platform/args.h"
#include "platform/env.h"
#include "platform/stdio.h"

int main(int argc, char** argv) {
  platform::SetProcessArguments(argc, argv);
  platform::SetupStandardStreams();
  cli::Init();  // the framework's package-level defaults, before anything reads them
  // (Start-up hardening and the Ctrl-C handler are installed here.)

  std::unique_ptr<installer::InstallerApp> app = installer::New();
  const std::vector<std::string>& arguments = platform::ProcessArguments();
  int status = app->run(arguments);

  // (The closing pause runs here unless app->flagNoPrompt is set.)

  return status;
}
