// The installer's command line through the real processes: the native build directly and the
// Windows build under Wine. Every case here ends before the install action runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/support/process_runner.h"

namespace {

std::string HelpBlock(const std::string& help_name) {
  return "NAME:\n"
         "   installer - Corvane Installer\n"
         "\n"
         "USAGE:\n"
         "   " +
         help_name +
         " [global options] command [command options] [arguments...]\n"
         "\n"
         "VERSION:\n"
         "   REVISION\n"
         "\n"
         "COMMANDS:\n"
         "     help, h  Shows a list of commands or help for one command\n"
         "\n"
         "GLOBAL OPTIONS:\n"
         "   --dotnet-core                   Target .NET Core\n"
         "   --dotnet-framework              Target .NET Framework\n"
         "   --no-prompt                     Disable prompting for user input at the end of the "
         "installer run\n"
         "   --install-directory directory   Which directory the programs should be installed "
         "to. Defaults to `%ProgramFiles%\\Corvane`\n"
         "   --start-menu-entries directory  Which directory start menu entries should be "
         "installed to. Defaults to `%Programs%\\Corvane`. If unset none will be installed\n"
         "   --cv-home path                  The Corvane home path for general config and "
         "artifacts. Defaults to `%USER%\\.corvane`. [%CORVANE_HOME%]\n"
         "   --help, -h                      show help\n"
         "   --version, -v                   print the version\n";
}

// The version text the build recorded, read from `--version`: "installer version <v>\n".
// What the closing pause writes when standard input is empty; it follows every outcome unless
// --no-prompt was parsed.
const std::string kPause = "Press <ENTER> to continue...\nEnter a value: \n";

std::string VersionOf(const e2e::RunResult& r) {
  const std::string prefix = "installer version ";
  EXPECT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
  std::string v = r.out.substr(prefix.size());
  return v.substr(0, v.find('\n'));
}

std::string WithVersion(std::string block, const std::string& version) {
  block.replace(block.find("REVISION"), 8, version);
  return block;
}

e2e::RunResult Native(std::vector<std::string> args) {
  args.insert(args.begin(), e2e::NativeBin("src/installer/installer"));
  return e2e::Run({.argv = args, .env = {{"CORVANE_HOME", std::nullopt}}});
}

TEST(InstallerCommandLine, NativeHelpAndVersion) {
  e2e::RunResult version = Native({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  std::string v = VersionOf(version);
  EXPECT_THAT(v, testing::MatchesRegex("v0\\.7\\.1026 \\([0-9a-f]{40}\\)"));
  EXPECT_EQ(version.err, "");

  for (const char* spelling : {"--help", "-h", "-help", "--h", "help", "h"}) {
    e2e::RunResult help = Native({spelling});
    EXPECT_EQ(help.exit_code, 0) << spelling;
    EXPECT_EQ(help.out, WithVersion(HelpBlock("installer"), v) + kPause) << spelling;
    EXPECT_EQ(help.err, "") << spelling;
  }
}

TEST(InstallerCommandLine, NativeUnknownHelpTopicEndsWithThree) {
  e2e::RunResult r = Native({"help", "dotnet-core"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "No help topic for 'dotnet-core'\n");
  EXPECT_EQ(r.out, "");
}

TEST(InstallerCommandLine, WrongActionShapeEndsWithTwo) {
  e2e::RunResult r = e2e::Run({.argv = {e2e::NativeBin("tests/e2e/cli/cli_bad_action")}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_THAT(r.err, testing::StartsWith("ERROR invalid Action type. Must be `func(*Context`)`"));
  EXPECT_THAT(r.err, testing::EndsWith("#deprecated-cli-app-action-signature\n"));
  EXPECT_EQ(r.out, "");
}

// Odd argument lists never crash: each gives help, the version line or a usage error.
TEST(InstallerCommandLine, NativeBadInputTable) {
  std::string version = VersionOf(Native({"-v"}));
  std::string help = WithVersion(HelpBlock("installer"), version);
  std::vector<std::string> many(10000, "x");
  many.insert(many.begin(), "-v");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {"invalid UTF-8 flag",
       {"--\xff\xfe"},
       1,
       "Incorrect Usage. flag provided but not defined: -\xff\xfe\n\n" + help +
           "Error: flag provided but not defined: -\xff\xfe\n" + kPause},
      {"invalid UTF-8 value",
       {"--install-directory", "\xc3\x28", "-v"},
       0,
       "installer version " + version + "\n" + kPause},
      {"empty strings", {"--start-menu-entries", "", "--cv-home=", "-h", ""}, 0, help + kPause},
      {"10,000 arguments", many, 0, "installer version " + version + "\n" + kPause},
      // Linux refuses single arguments over 128 KiB; the 1 MB case runs in-process.
      {"120 KB argument",
       {"--cv-home", std::string(120000, 'a'), "--version"},
       0,
       "installer version " + version + "\n" + kPause},
      {"120 KB unknown flag", {"--" + std::string(120000, 'b')}, 1, ""},
      // --no-prompt is parsed before the error, so no pause follows.
      {"missing value",
       {"--no-prompt", "--install-directory"},
       1,
       "Incorrect Usage. flag needs an argument: -install-directory\n\n" + help +
           "Error: flag needs an argument: -install-directory\n"},
      {"two forms",
       {"--help", "-h"},
       1,
       "Cannot use two forms of the same flag: h help\n" + help +
           "Error: Cannot use two forms of the same flag: h help\n" + kPause},
  };
  for (const Case& c : cases) {
    e2e::RunResult r = Native(c.args);
    EXPECT_EQ(r.exit_code, c.status) << c.name;
    EXPECT_FALSE(r.signaled) << c.name;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << c.name;
    } else {
      EXPECT_THAT(r.out, testing::EndsWith("\n")) << c.name;
    }
  }
}

// The Windows build under Wine prints the same bytes (LF only) with the same statuses.
TEST(InstallerCommandLine, WineMatchesNative) {
  std::string exe = e2e::WindowsBin("src/installer/installer.exe");
  ASSERT_FALSE(exe.empty());
  e2e::WinePrefix prefix;
  auto wine = [&](std::vector<std::string> args) {
    args.insert(args.begin(), exe);
    return prefix.Run({.argv = args, .env = {{"CORVANE_HOME", std::nullopt}}});
  };
  e2e::RunResult version = wine({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  std::string v = VersionOf(version);
  EXPECT_THAT(v, testing::MatchesRegex("v0\\.7\\.1026 \\([0-9a-f]{40}\\)"));
  std::string help = WithVersion(HelpBlock("installer.exe"), v);

  e2e::RunResult r = wine({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, help + kPause);

  // A non-ASCII option value arrives intact and does not disturb the output.
  r = wine({"--start-menu-entries", "\xC3\xA9\xE4\xB8\xAD", "--no-prompt", "--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, help);

  r = wine({"--foo"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Incorrect Usage. flag provided but not defined: -foo\n\n" + help +
                       "Error: flag provided but not defined: -foo\n" + kPause);
  e2e::RunResult native = Native({"--foo"});
  EXPECT_EQ(native.exit_code, 1);

  r = wine({"help", "dotnet-core", "--no-prompt"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "No help topic for 'dotnet-core'\n");
}

}  // namespace
