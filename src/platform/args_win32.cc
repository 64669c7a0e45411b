// Windows argument reader: the wide command line, split by the system, as UTF-8.
#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include "base/text.h"
#include "platform/args_internal.h"

namespace platform {

void SetProcessArguments(int, char**) { internal::State().loaded = false; }

std::vector<std::string> SplitCommandLine(std::u16string_view command_line) {
  std::vector<std::string> out;
  std::wstring line(command_line.begin(), command_line.end());
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  if (argv == nullptr) return out;
  for (int i = 0; i < count; ++i) {
    const auto* wide = reinterpret_cast<const char16_t*>(argv[i]);
    out.push_back(base::Utf16ToUtf8(std::u16string_view(wide)));
  }
  LocalFree(argv);
  return out;
}

namespace internal {

std::vector<std::string> ReadSystemArguments() {
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr) return {};
  return SplitCommandLine(std::u16string_view(reinterpret_cast<const char16_t*>(line)));
}

}  // namespace internal
}  // namespace platform
