// installer.exe --no-prompt under Wine: the real registry, files and child processes. cv.exe is
// the stand-in tool embedded by the Windows build (it records its arguments when
// CV_STANDIN_RECORD is set), and a recording powershell.exe stands first on the search path.
// One Wine prefix serves the whole binary; every test uses folders of its own and removes the
// registry values it adds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/support/process_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr char kInstaller[] = "src/installer/installer.exe";
constexpr char kCvExe[] = "tools/cv/cv.exe";
constexpr char kFakePowershell[] = "tools/cv/powershell.exe";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

class InstallE2eTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new e2e::WinePrefix();
    fs::create_directories(prefix_->DriveC() + "/fakebin");
    fs::create_directories(prefix_->DriveC() + "/rec");
    fs::copy_file(e2e::WindowsBin(kFakePowershell), prefix_->DriveC() + "/fakebin/powershell.exe");
    e2e::RunResult r = prefix_->Run({{"cmd", "/c", "echo %USERPROFILE%^|%AppData%"}});
    std::string text = r.out.substr(0, r.out.find_first_of("\r\n"));
    profile_ = new std::string(text.substr(0, text.find('|')));
    app_data_ = new std::string(text.substr(text.find('|') + 1));
  }
  static void TearDownTestSuite() {
    delete prefix_;
    delete profile_;
    delete app_data_;
  }

  void SetUp() override {
    name_ = testing::UnitTest::GetInstance()->current_test_info()->name();
    cv_record_ = "C:\\rec\\" + name_ + "-cv.txt";
    ps_record_ = "C:\\rec\\" + name_ + "-ps.txt";
  }

  // The Unix path of a path on C:.
  fs::path Unix(const std::string& windows_path) const {
    std::string rest = windows_path.substr(3);
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    return fs::path(prefix_->DriveC()) / fs::u8path(rest);
  }

  e2e::RunOptions Options(std::vector<std::string> args) const {
    e2e::RunOptions o;
    o.argv = {e2e::WindowsBin(kInstaller), "--no-prompt"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env["WINEPATH"] = "C:\\fakebin";
    o.env["CV_STANDIN_RECORD"] = cv_record_;
    o.env["CV_STANDIN_AGENT_DIR"] = "C:\\agent\\" + name_;
    o.env["FAKE_POWERSHELL_RECORD"] = ps_record_;
    o.env["CORVANE_HOME"] = std::nullopt;
    return o;
  }

  e2e::RunResult Install(std::vector<std::string> args,
                         std::map<std::string, std::optional<std::string>> env = {}) const {
    e2e::RunOptions o = Options(std::move(args));
    for (auto& [k, v] : env) o.env[k] = v;
    return prefix_->Run(o);
  }

  // Runs the installer from a batch file whose first lines change the environment (Wine sets
  // ProgramFiles and AppData itself, so they can only be changed inside the prefix).
  e2e::RunResult InstallVia(const std::vector<std::string>& set_lines, const std::string& args,
                            std::map<std::string, std::optional<std::string>> env = {}) const {
    std::string batch = "@echo off\r\n";
    for (const std::string& line : set_lines) batch += line + "\r\n";
    std::string exe = e2e::WindowsBin(kInstaller);
    for (char& c : exe) {
      if (c == '/') c = '\\';
    }
    batch += "\"Z:" + exe + "\" --no-prompt " + args + "\r\nexit /b %errorlevel%\r\n";
    std::ofstream(prefix_->DriveC() + "/rec/" + name_ + ".cmd", std::ios::binary) << batch;
    e2e::RunOptions o = Options({});
    o.argv = {"cmd", "/c", "C:\\rec\\" + name_ + ".cmd"};
    for (auto& [k, v] : env) o.env[k] = v;
    return prefix_->Run(o);
  }

  std::string CvRecord() const { return Slurp(Unix(cv_record_)); }
  std::string PsRecord() const { return Slurp(Unix(ps_record_)); }

  static e2e::WinePrefix* prefix_;
  static std::string* profile_;
  static std::string* app_data_;
  std::string name_, cv_record_, ps_record_;
};

e2e::WinePrefix* InstallE2eTest::prefix_ = nullptr;
std::string* InstallE2eTest::profile_ = nullptr;
std::string* InstallE2eTest::app_data_ = nullptr;

TEST_F(InstallE2eTest, FullInstallWithDefaultFolders) {
  e2e::RunResult r = Install({});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string folder = "C:\\Program Files\\Corvane";
  const std::string first = "Copying cv.exe into " + folder + "\\cv.exe...\n";
  const std::string rest = "Copying install.ps1 into " + folder + "\\install.ps1...\n" +
                           "Copying uninstall.ps1 into " + folder + "\\uninstall.ps1...\n" +
                           "Installing start menu shortcuts...All done.\n";
  ASSERT_EQ(r.out.substr(0, first.size()), first);
  ASSERT_GE(r.out.size(), first.size() + rest.size());
  EXPECT_EQ(r.out.substr(r.out.size() - rest.size()), rest);
  // Between the two: whatever the tool printed, unchanged.
  EXPECT_EQ(r.out.find("Copying", first.size()), r.out.size() - rest.size());

  EXPECT_TRUE(Slurp(Unix(folder + "\\cv.exe")) == Slurp(e2e::WindowsBin(kCvExe)));
  EXPECT_EQ(Slurp(Unix(folder + "\\install.ps1")),
            Slurp(CORVANE_SOURCE_DIR "/src/installer/scripts/install.ps1"));
  EXPECT_EQ(Slurp(Unix(folder + "\\uninstall.ps1")),
            Slurp(CORVANE_SOURCE_DIR "/src/installer/scripts/uninstall.ps1"));
  EXPECT_EQ(CvRecord(), Lines({"install", "--dotnet-core", "dotnet-agent"}));
  EXPECT_EQ(PsRecord(), Lines({"-ExecutionPolicy", "ByPass", "-File", folder + "\\install.ps1",
                               "-installDirectory", folder, "-startMenuEntries",
                               *app_data_ + "\\Microsoft\\Windows\\Start Menu\\Programs\\Corvane",
                               "-homeDirectory", *profile_ + "\\.corvane"}));
}

TEST_F(InstallE2eTest, FoldersWithBlanksPunctuationAndNonAsciiLetters) {
  const std::string folder = "C:\\Pro gram's (x86) & Co;\\Corvan\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
  const std::string start_menu = "C:\\Start \"Menu\"\\Cor vane\\";
  const std::string home = "C:\\h\xC3\xB6me dir\\ \\.corvane ";
  e2e::RunResult r = Install({"--dotnet-framework", "--install-directory", folder,
                              "--start-menu-entries", start_menu, "--cv-home", home});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("Copying cv.exe into " + folder + "\\cv.exe...\n")) << r.out;
  EXPECT_TRUE(fs::exists(Unix(folder + "\\cv.exe")));
  EXPECT_TRUE(fs::exists(Unix(folder + "\\uninstall.ps1")));
  EXPECT_EQ(CvRecord(), Lines({"install", "--dotnet-framework", "dotnet-agent"}));
  EXPECT_EQ(PsRecord(), Lines({"-ExecutionPolicy", "ByPass", "-File", folder + "\\install.ps1",
                               "-installDirectory", folder, "-startMenuEntries", start_menu,
                               "-homeDirectory", home}));
}

TEST_F(InstallE2eTest, PreviousInstallationStringValueStopsANumberDoesNot) {
  const std::string key = "HKLM\\SOFTWARE\\Corvane";
  const std::string folder = "C:\\prev";
  ASSERT_EQ(
      prefix_
          ->Reg({"add", key, "/v", "CVInstallDirectory", "/t", "REG_SZ", "/d", "", "/f", "/reg:64"})
          .exit_code,
      0);
  e2e::RunResult r = Install({"--install-directory", folder, "--cv-home", "C:\\h"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "Error: Detected previous installation information at "
            "`HKLM:\\SOFTWARE\\Corvane`\n");
  EXPECT_FALSE(fs::exists(Unix(folder)));

  ASSERT_EQ(prefix_
                ->Reg({"add", key, "/v", "CVInstallDirectory", "/t", "REG_DWORD", "/d", "7", "/f",
                       "/reg:64"})
                .exit_code,
            0);
  r = Install({"--install-directory", folder, "--cv-home", "C:\\h"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("All done.\n")) << r.out;
  prefix_->Reg({"delete", key, "/f", "/reg:64"});
}

TEST_F(InstallE2eTest, BothTargetsAreRefusedBeforeAnythingHappens) {
  e2e::RunResult r =
      Install({"--dotnet-core", "--dotnet-framework", "--install-directory", "C:\\both"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "Error: Exactly one of --dotnet-core and --dotnet-framework needs to be specified!\n");
  EXPECT_FALSE(fs::exists(Unix("C:\\both")));
  EXPECT_FALSE(fs::exists(Unix(cv_record_)));
}

// Wine sets ProgramFiles in every process it starts from the registry value ProgramFilesDir, so
// the variable follows the environment only while that value is changed or removed.
class ProgramFilesDir {
 public:
  ProgramFilesDir(const e2e::WinePrefix* prefix, std::optional<std::string> value)
      : prefix_(prefix) {
    if (value) {
      Set(*value);
    } else {
      EXPECT_EQ(prefix_->Reg({"delete", kKey, "/v", "ProgramFilesDir", "/f", "/reg:64"}).exit_code,
                0);
    }
  }
  ~ProgramFilesDir() { Set("C:\\Program Files"); }

 private:
  static constexpr char kKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion";
  void Set(const std::string& value) {
    EXPECT_EQ(prefix_->Reg({"add", kKey, "/v", "ProgramFilesDir", "/d", value, "/f", "/reg:64"})
                  .exit_code,
              0);
  }
  const e2e::WinePrefix* prefix_;
};

TEST_F(InstallE2eTest, MissingEnvironmentFolders) {
  e2e::RunResult r = InstallVia({"set AppData="}, "--install-directory C:\\noappdata");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Error: Could not detect program data folder on Windows\n");
  EXPECT_FALSE(fs::exists(Unix("C:\\noappdata")));

  ProgramFilesDir unset(prefix_, std::nullopt);
  r = InstallVia({"set ProgramFiles="}, "--install-directory \"  \" --cv-home C:\\h");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Error: Could not detect program files folder on Windows\n");
}

TEST_F(InstallE2eTest, BlankInstallDirectoryMeansProgramFiles) {
  ProgramFilesDir elsewhere(prefix_, "C:\\PF blank");
  e2e::RunResult r = InstallVia({}, "--install-directory \" \t \" --cv-home C:\\h");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("Copying cv.exe into C:\\PF blank\\Corvane\\cv.exe...\n")) << r.out;
  EXPECT_TRUE(fs::exists(Unix("C:\\PF blank\\Corvane\\install.ps1")));
}

TEST_F(InstallE2eTest, EmptyStartMenuEntriesPassesAnEmptyArgumentWithoutAppData) {
  e2e::RunResult r = InstallVia(
      {"set AppData="}, "--start-menu-entries \"\" --install-directory C:\\nomenu --cv-home C:\\h");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(PsRecord(), Lines({"-ExecutionPolicy", "ByPass", "-File", "C:\\nomenu\\install.ps1",
                               "-installDirectory", "C:\\nomenu", "-startMenuEntries", "",
                               "-homeDirectory", "C:\\h"}));
}

TEST_F(InstallE2eTest, PresentToolIsKeptAndStillRuns) {
  const std::string folder = "C:\\present";
  fs::create_directories(Unix(folder));
  fs::copy_file(e2e::WindowsBin(kCvExe), Unix(folder + "\\cv.exe"));
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(Unix(folder + "\\cv.exe"), old_time);
  e2e::RunResult r = Install({"--install-directory", folder, "--cv-home", "C:\\h"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Copying cv.exe"), std::string::npos) << r.out;
  EXPECT_EQ(fs::last_write_time(Unix(folder + "\\cv.exe")), old_time);
  EXPECT_EQ(CvRecord(), Lines({"install", "--dotnet-core", "dotnet-agent"}));
}

TEST_F(InstallE2eTest, FailingToolStopsBeforeTheScripts) {
  const std::string folder = "C:\\cvfails";
  e2e::RunResult r = Install({"--install-directory", folder, "--cv-home", "C:\\h"},
                             {{"CV_STANDIN_EXIT_CODE", "3"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Copying cv.exe into " + folder +
                       "\\cv.exe...\nError: Couldn't install .NET agent: exit status 3\n");
  EXPECT_TRUE(fs::exists(Unix(folder + "\\cv.exe")));  // nothing rolled back
  EXPECT_FALSE(fs::exists(Unix(folder + "\\install.ps1")));
  EXPECT_FALSE(fs::exists(Unix(ps_record_)));
}

TEST_F(InstallE2eTest, InstallScriptThatCannotBeRemoved) {
  const std::string folder = "C:\\stuck";
  fs::create_directories(Unix(folder + "\\install.ps1"));
  e2e::RunResult r = Install({"--install-directory", folder, "--cv-home", "C:\\h"});
  EXPECT_EQ(r.exit_code, 1);
  const std::string error = "Error: Couldn't remove existing install.ps1: ";
  ASSERT_NE(r.out.find(error), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(folder + "\\install.ps1", r.out.find(error)), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n"));
  EXPECT_EQ(r.out.find("Copying install.ps1"), std::string::npos);
  EXPECT_TRUE(fs::exists(Unix(folder + "\\cv.exe")));
  EXPECT_FALSE(fs::exists(Unix(ps_record_)));
}

TEST_F(InstallE2eTest, NoPowershellOnTheSearchPath) {
  e2e::RunResult r =
      InstallVia({"set PATH=C:\\nothing-here"}, "--install-directory C:\\nops --cv-home C:\\h",
                 {{"WINEPATH", std::nullopt}});
  EXPECT_EQ(r.exit_code, 1);
  const std::string tail =
      "Copying uninstall.ps1 into C:\\nops\\uninstall.ps1...\n"
      "Installing start menu shortcuts...Error: Couldn't install start menu "
      "shortcuts: ";
  ASSERT_NE(r.out.find(tail), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n"));
  EXPECT_TRUE(fs::exists(Unix("C:\\nops\\uninstall.ps1")));
}

TEST_F(InstallE2eTest, FailingScriptReportsItsExitStatus) {
  e2e::RunResult r = Install({"--install-directory", "C:\\psfails", "--cv-home", "C:\\h"},
                             {{"FAKE_POWERSHELL_EXIT_CODE", "5"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(
      r.out.ends_with("Installing start menu shortcuts...Error: Couldn't install start "
                      "menu shortcuts: exit status 5\n"))
      << r.out;
}

}  // namespace
