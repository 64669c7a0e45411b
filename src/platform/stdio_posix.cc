// POSIX streams are already byte-exact.
#include "platform/stdio.h"

namespace platform {

void SetupStandardStreams() {}

}  // namespace platform
