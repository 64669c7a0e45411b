// Stands in for the install action in builds that do not have it yet: succeeds doing nothing.
#include "installer/installer_app.h"

namespace installer {

base::Error InstallerApp::actionRun(cli::Context*) { return {}; }

}  // namespace installer
