// Windows command-line quoting as a pure function, so that its rules are tested on any host.
//
// A Windows child receives one command-line string and splits it again with the C runtime's
// rules (the same as CommandLineToArgvW for every argument after the program name). These
// functions build that string so that the child reads back exactly the argument list given:
// empty arguments survive, and blanks, tabs, quotes and backslashes keep their meaning.
#ifndef CORVANE_PLATFORM_SYS_QUOTE_H_
#define CORVANE_PLATFORM_SYS_QUOTE_H_

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One argument as the child's runtime must see it. Text without blanks, tabs, line breaks or
// quotes (and not empty) is returned unchanged. Otherwise it is put in quotes; backslashes
// before a quote are doubled plus one to escape the quote, and trailing backslashes are doubled
// so that they do not escape the closing quote. Other backslashes stay as they are.
std::string QuoteWindowsArg(std::string_view arg);

// The program name as the first word of a command line. The runtime reads the program name
// without backslash escapes, up to the next blank or between quotes, so it is only put in quotes
// (when empty or holding blanks or tabs). A Windows path never holds a quote.
std::string QuoteWindowsProgram(std::string_view program);

// The full command line: the program, then each argument quoted, separated by one blank.
std::string BuildWindowsCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace platform

#endif  // CORVANE_PLATFORM_SYS_QUOTE_H_
