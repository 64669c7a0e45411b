// The closing pause and keyboard interrupts on real processes: a stand-in for the entry sequence
// (pause_driver), the native installer and the Windows installer under Wine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "e2e/support/process_runner.h"
#include "interactive.h"

namespace {

using std::chrono::seconds;

const std::string kPause = "Press <ENTER> to continue...\nEnter a value: \n";

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Driver() { return e2e::NativeBin("tests/e2e/pause/pause_driver"); }
std::string Installer() { return e2e::NativeBin("src/installer/installer"); }

// --- The entry sequence, through the stand-in ---

TEST(DriverPause, EnterEndsThePauseAndTheStatusStands) {
  for (int status : {0, 1}) {
    e2e::RunResult r = e2e::Run({.argv = {Driver(), "--status=" + std::to_string(status)},
                                 .stdin_data = "\n",
                                 .timeout_seconds = 30});
    EXPECT_EQ(r.out, "outcome\n" + kPause);
    EXPECT_EQ(r.exit_code, status);
  }
}

TEST(DriverPause, EndOfInputEndsThePauseAtOnce) {
  auto start = std::chrono::steady_clock::now();
  e2e::RunResult r = e2e::Run({.argv = {Driver(), "--status=1"}, .timeout_seconds = 30});
  EXPECT_EQ(r.out, "outcome\n" + kPause);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(10));
}

TEST(DriverPause, NoPromptSkipsThePause) {
  e2e::RunResult r = e2e::Run({.argv = {Driver(), "--no-prompt"}, .stdin_data = "\n"});
  EXPECT_EQ(r.out, "outcome\n");
  EXPECT_EQ(r.exit_code, 0);
}

// The prompt shows just before its read listens; a Ctrl-C in between is absorbed by the pause,
// so press it until the pause ends, as a user would. Each press must leave the status alone.
bool InterruptUntilEnded(e2e::Interactive* child, int* exit_status) {
  for (int i = 0; i < 50; ++i) {
    child->Signal(SIGINT, /*whole_group=*/true);
    if (child->Wait(std::chrono::milliseconds(200), exit_status)) return true;
  }
  return false;
}

TEST(DriverPause, InterruptDuringThePauseKeepsTheStatus) {
  for (int status : {0, 1}) {
    e2e::Interactive child({Driver(), "--status=" + std::to_string(status)}, {});
    ASSERT_TRUE(child.ReadUntil("Enter a value: ", seconds(30))) << child.out();
    int exit_status = -1;
    ASSERT_TRUE(InterruptUntilEnded(&child, &exit_status)) << "the pause did not end";
    EXPECT_EQ(exit_status, status);
    EXPECT_EQ(child.out(), "outcome\n" + kPause);
  }
}

TEST(DriverPause, InterruptWhileAChildRunsExitsWithStatus2AtOnce) {
  e2e::Interactive child({Driver(), "--status=0", "--child", "sleep", "60"}, {});
  ASSERT_TRUE(child.ReadUntil("outcome\n", seconds(30)));
  usleep(200 * 1000);  // let the sleep start
  auto start = std::chrono::steady_clock::now();
  child.Signal(SIGINT, /*whole_group=*/true);
  int exit_status = -1;
  ASSERT_TRUE(child.Wait(seconds(10), &exit_status));
  EXPECT_EQ(exit_status, 2);
  EXPECT_EQ(child.out(), "outcome\n");  // no pause, nothing printed
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(5));
}

TEST(DriverPause, InterruptToTheInstallerAloneWhileAChildRunsExitsWithStatus2) {
  e2e::Interactive child({Driver(), "--child", "sleep", "60"}, {});
  ASSERT_TRUE(child.ReadUntil("outcome\n", seconds(30)));
  child.Signal(SIGINT, /*whole_group=*/false);
  int exit_status = -1;
  ASSERT_TRUE(child.Wait(seconds(10), &exit_status));
  EXPECT_EQ(exit_status, 2);
}

// --- The native installer ---

TEST(InstallerPause, VersionThenPauseEndedByEnter) {
  e2e::RunResult r =
      e2e::Run({.argv = {Installer(), "--version"}, .stdin_data = "\n", .timeout_seconds = 30});
  EXPECT_EQ(r.out.rfind("installer version ", 0), 0u) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "\n" + kPause)) << r.out;
  EXPECT_EQ(r.exit_code, 0);
}

TEST(InstallerPause, EndOfInputEndsThePause) {
  e2e::RunResult r = e2e::Run({.argv = {Installer(), "--version"}, .timeout_seconds = 30});
  EXPECT_TRUE(EndsWith(r.out, "\n" + kPause)) << r.out;
  EXPECT_EQ(r.exit_code, 0);
}

TEST(InstallerPause, NoPromptAfterParsingCompletesSkipsThePause) {
  for (const char* first : {"--version", "--help"}) {
    e2e::RunResult r = e2e::Run(
        {.argv = {Installer(), first, "--no-prompt"}, .stdin_data = "\n", .timeout_seconds = 30});
    EXPECT_EQ(r.out.find("Press <ENTER>"), std::string::npos) << first << "\n" << r.out;
    EXPECT_FALSE(r.out.empty());
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(InstallerPause, UsageErrorBeforeNoPromptStillPauses) {
  e2e::RunResult r = e2e::Run({.argv = {Installer(), "--no-such-option", "--no-prompt"},
                               .stdin_data = "\n",
                               .timeout_seconds = 30});
  EXPECT_NE(r.out.find("Error: "), std::string::npos) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "\n" + kPause)) << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

TEST(InstallerPause, NoPromptAfterAPositionalArgumentIsNotAnOption) {
  // The action fails at once without AppData and ProgramFiles; what matters is the pause.
  e2e::RunResult r = e2e::Run({.argv = {Installer(), "extra", "--no-prompt"},
                               .env = {{"AppData", std::nullopt}, {"ProgramFiles", std::nullopt}},
                               .stdin_data = "\n",
                               .timeout_seconds = 30});
  EXPECT_NE(r.out.find("Error: "), std::string::npos) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "\n" + kPause)) << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

TEST(InstallerPause, InterruptDuringThePauseKeepsTheStatus) {
  e2e::Interactive child({Installer(), "--version"}, {});
  ASSERT_TRUE(child.ReadUntil("Enter a value: ", seconds(30))) << child.out();
  int exit_status = -1;
  ASSERT_TRUE(InterruptUntilEnded(&child, &exit_status)) << "the pause did not end";
  EXPECT_EQ(exit_status, 0);
}

// The action blocks in its first child: cv.exe is already in the program folder (so it is not
// written) and is a script that sleeps.
TEST(InstallerPause, InterruptDuringTheActionExitsWithStatus2) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("pause-e2e-" + std::to_string(getpid()));
  fs::create_directories(root / "Corvane");
  {
    std::ofstream tool(root / "Corvane" / "cv.exe");
    tool << "#!/bin/sh\necho tool-started\nexec sleep 60\n";
  }
  fs::permissions(root / "Corvane" / "cv.exe", fs::perms::owner_all);
  e2e::Interactive child({Installer(), "--no-prompt", "--cv-home", (root / "home").string()},
                         {{"ProgramFiles", root.string()}, {"AppData", root.string()}});
  ASSERT_TRUE(child.ReadUntil("tool-started", seconds(30))) << child.out();
  auto start = std::chrono::steady_clock::now();
  child.Signal(SIGINT, /*whole_group=*/true);
  int exit_status = -1;
  ASSERT_TRUE(child.Wait(seconds(10), &exit_status));
  EXPECT_EQ(exit_status, 2);
  EXPECT_EQ(child.out().find("Error: "), std::string::npos) << child.out();
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(5));
  fs::remove_all(root);
}

// --- The Windows installer under Wine ---

TEST(WinePause, RedirectedOrClosedInputEndsThePauseAtOnce) {
  e2e::WinePrefix prefix;
  for (std::optional<std::string> input :
       {std::optional<std::string>("\n"), std::optional<std::string>()}) {
    e2e::RunResult r =
        prefix.Run({.argv = {e2e::WindowsBin("src/installer/installer.exe"), "--version"},
                    .stdin_data = input,
                    .timeout_seconds = 60});
    EXPECT_TRUE(EndsWith(r.out, "\n" + kPause)) << r.out;
    EXPECT_EQ(r.exit_code, 0);
  }
  e2e::RunResult r =
      prefix.Run({.argv = {e2e::WindowsBin("src/installer/installer.exe"), "--help", "--no-prompt"},
                  .timeout_seconds = 60});
  EXPECT_EQ(r.out.find("Press <ENTER>"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
