// Windows standard streams: binary mode and a UTF-8 console output code page.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "platform/stdio.h"

namespace platform {

void SetupStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);  // fails harmlessly without a console
}

}  // namespace platform
