#include "installer/install_action.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/path.h"
#include "installer/assets.h"
#include "platform/testing/mem_env.h"

namespace installer {
namespace {

using platform::MemEnv;

std::string Join(std::string_view a, std::string_view b) { return base::path::Join({a, b}); }

// Remembers what had been flushed when each child started.
class FlushTrackingBuf : public std::stringbuf {
 public:
  std::string flushed;

 protected:
  int sync() override {
    flushed = str();
    return 0;
  }
};

class InstallTest : public testing::Test {
 public:  // the case tables below reach into the fixture
  InstallTest() : out_(&buf_) { Reset(); }

  // A machine with no installation, the usual variables and a profile; options as given by
  // --install-directory alone.
  void Reset() {
    env_ = MemEnv();
    env_.vars = {{"AppData", "C:\\Users\\me\\AppData\\Roaming"},
                 {"ProgramFiles", "C:\\Program Files"}};
    env_.profile = "C:\\Users\\me";
    env_.on_run = [this](const platform::ProcessSpec&, int*) {
      flushed_at_run_.push_back(buf_.flushed == buf_.str());
      return base::Error();
    };
    settings_ = InstallSettings();
    settings_.install_directory = kFolder;
    settled_ = InstallSettings();
    buf_.str("");
  }

  base::Error Run() { return Install(settings_, &env_, out_, &settled_); }
  std::string Out() const { return buf_.str(); }

  const std::string kFolder = "D:\\Apps\\Cor vane (x86) \xC3\xA9t\xC3\xA9";
  const std::string kTool = Join(kFolder, "cv.exe");
  const std::string kInstall = Join(kFolder, "install.ps1");
  const std::string kUninstall = Join(kFolder, "uninstall.ps1");
  MemEnv env_;
  FlushTrackingBuf buf_;
  std::ostream out_;
  InstallSettings settings_;
  InstallSettings settled_;  // as the steps left settings_
  std::vector<bool> flushed_at_run_;
};

std::string AssetBytes(std::string_view path) {
  std::string bytes;
  EXPECT_TRUE(Asset(path, &bytes).ok());
  return bytes;
}

TEST_F(InstallTest, FullRunPlacesFilesRunsChildrenAndReports) {
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(Out(), "Copying cv.exe into " + kTool + "...\nCopying install.ps1 into " + kInstall +
                       "...\nCopying uninstall.ps1 into " + kUninstall +
                       "...\nInstalling start menu shortcuts...All done.\n");
  EXPECT_EQ(env_.log, (std::vector<std::string>{
                          "mkdir " + kFolder, "write " + kTool, "sync " + kTool, "run " + kTool,
                          "write " + kInstall, "sync " + kInstall, "write " + kUninstall,
                          "sync " + kUninstall, "run powershell"}));
  ASSERT_EQ(env_.runs.size(), 2u);
  EXPECT_EQ(env_.runs[0].args,
            (std::vector<std::string>{"install", "--dotnet-core", "dotnet-agent"}));
  const std::string start_menu =
      Join("C:\\Users\\me\\AppData\\Roaming", "Microsoft\\Windows\\Start Menu\\Programs\\Corvane");
  EXPECT_EQ(env_.runs[1].args,
            (std::vector<std::string>{"-ExecutionPolicy", "ByPass", "-File", kInstall,
                                      "-installDirectory", kFolder, "-startMenuEntries", start_menu,
                                      "-homeDirectory", Join("C:\\Users\\me", ".corvane")}));
  EXPECT_EQ(flushed_at_run_, (std::vector<bool>{true, true}));
  EXPECT_TRUE(env_.files[kTool] == AssetBytes(kCvExeAsset));
  EXPECT_EQ(env_.files[kInstall], AssetBytes(kInstallScriptAsset));
  EXPECT_EQ(env_.files[kUninstall], AssetBytes(kUninstallScriptAsset));
  EXPECT_TRUE(settled_.dotnet_core);
  EXPECT_FALSE(settled_.dotnet_framework);
}

#ifdef _WIN32
TEST_F(InstallTest, DefaultFoldersComeFromTheEnvironment) {
  settings_.install_directory = " \t ";
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(env_.runs[1].args[5], "C:\\Program Files\\Corvane");
  EXPECT_EQ(env_.runs[1].args[7],
            "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Corvane");
}
#endif

// Failures before anything is touched: the message, and no file system or child activity.
TEST_F(InstallTest, EarlyRefusalsTouchNothing) {
  struct Case {
    const char* name;
    std::function<void(InstallTest*)> setup;
    std::string want;
  };
  const Case cases[] = {
      {"previous installation, empty value",
       [](InstallTest* t) { t->env_.registry["SOFTWARE\\Corvane\\CVInstallDirectory"] = ""; },
       "Detected previous installation information at `HKLM:\\SOFTWARE\\Corvane`"},
      {"both targets",
       [](InstallTest* t) { t->settings_.dotnet_core = t->settings_.dotnet_framework = true; },
       "Exactly one of --dotnet-core and --dotnet-framework needs to be specified!"},
      {"AppData unset, checked before the home folder",
       [](InstallTest* t) {
         t->env_.vars.erase("AppData");
         t->env_.profile.reset();
       },
       "Could not detect program data folder on Windows"},
      {"AppData empty", [](InstallTest* t) { t->env_.vars["AppData"] = ""; },
       "Could not detect program data folder on Windows"},
      {"no home folder", [](InstallTest* t) { t->env_.profile.reset(); },
       "Could not detect home directory on non-Linux and non-Darwin OS"},
      {"blank install directory and no ProgramFiles",
       [](InstallTest* t) {
         t->settings_.install_directory = " ";
         t->env_.vars.erase("ProgramFiles");
       },
       "Could not detect program files folder on Windows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    c.setup(this);
    EXPECT_EQ(Run().message(), c.want);
    EXPECT_TRUE(env_.log.empty());
    EXPECT_TRUE(env_.runs.empty());
    EXPECT_EQ(Out(), "");
  }
}

TEST_F(InstallTest, ExplicitEmptyStartMenuSkipsAppDataAndPassesAnEmptyArgument) {
  env_.vars.erase("AppData");
  settings_.start_menu_entries_set = true;
  settings_.start_menu_entries = "";
  settings_.corvane_home = "  H:\\home  ";
  settings_.default_dotnet_choice = "dotnet-fx";
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(env_.runs[0].args[1], "--dotnet-framework");
  EXPECT_EQ(env_.runs[1].args[7], "");
  EXPECT_EQ(env_.runs[1].args[9], "  H:\\home  ");
  EXPECT_TRUE(settled_.dotnet_framework);
}

TEST_F(InstallTest, PresentToolIsKeptButStillRuns) {
  env_.files[kTool] = "old tool";
  env_.files[kInstall] = "old script";
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(env_.files[kTool], "old tool");
  EXPECT_EQ(Out().find("Copying cv.exe"), std::string::npos);
  EXPECT_EQ(env_.runs[0].program, kTool);
  EXPECT_EQ(env_.files[kInstall], AssetBytes(kInstallScriptAsset));
  EXPECT_EQ(env_.log[1], "run " + kTool);
  EXPECT_EQ(env_.log[2], "remove " + kInstall);
}

// Later failures: the wrapped message, and what was done before stays in place.
TEST_F(InstallTest, LaterFailuresAreWrappedAndNothingIsRolledBack) {
  const base::Error cause = MemEnv::NotExist("open", "X");
  struct Case {
    const char* name;
    std::function<void(InstallTest*)> setup;
    std::string want;
    std::vector<std::string> files_left;
  };
  const Case cases[] = {
      {"folder",
       [&](InstallTest* t) { t->env_.fail_mkdir[t->kFolder] = cause; },
       "Create directory for Corvane program files: " + cause.message(),
       {}},
      {"tool write",
       [&](InstallTest* t) { t->env_.fail_open[t->kTool] = cause; },
       "Couldn't write cv.exe: " + cause.message(),
       {}},
      {"agent exit",
       [](InstallTest* t) {
         t->env_.on_run = [](const platform::ProcessSpec& s, int* code) {
           if (s.program != "powershell") *code = 3;
           return base::Error();
         };
       },
       "Couldn't install .NET agent: exit status 3",
       {"cv.exe"}},
      {"agent crash",  // a Windows crash code is an unsigned 32-bit value
       [](InstallTest* t) {
         t->env_.on_run = [](const platform::ProcessSpec& s, int* code) {
           if (s.program != "powershell") *code = static_cast<int>(0xC0000005u);
           return base::Error();
         };
       },
       "Couldn't install .NET agent: exit status 3221225477",
       {"cv.exe"}},
      {"agent start",
       [&](InstallTest* t) {
         t->env_.on_run = [&](const platform::ProcessSpec&, int*) { return cause; };
       },
       "Couldn't install .NET agent: " + cause.message(),
       {"cv.exe"}},
      {"install.ps1 remove",
       [&](InstallTest* t) {
         t->env_.files[t->kInstall] = "x";
         t->env_.fail_remove[t->kInstall] = cause;
       },
       "Couldn't remove existing install.ps1: " + cause.message(),
       {"cv.exe", "install.ps1"}},
      {"install.ps1 write",
       [&](InstallTest* t) { t->env_.fail_open[t->kInstall] = cause; },
       "Couldn't set permissions on install.ps1: " + cause.message(),
       {"cv.exe"}},
      {"uninstall.ps1 remove",
       [&](InstallTest* t) {
         t->env_.files[t->kUninstall] = "x";
         t->env_.fail_remove[t->kUninstall] = cause;
       },
       "Couldn't remove existing uninstall.ps1: " + cause.message(),
       {"cv.exe", "install.ps1", "uninstall.ps1"}},
      {"uninstall.ps1 write",
       [&](InstallTest* t) { t->env_.fail_open[t->kUninstall] = cause; },
       "Couldn't set permissions on uninstall.ps1: " + cause.message(),
       {"cv.exe", "install.ps1"}},
      {"script exit",
       [](InstallTest* t) {
         t->env_.on_run = [](const platform::ProcessSpec& s, int* code) {
           if (s.program == "powershell") *code = 1;
           return base::Error();
         };
       },
       "Couldn't install start menu shortcuts: exit status 1",
       {"cv.exe", "install.ps1", "uninstall.ps1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    c.setup(this);
    EXPECT_EQ(Run().message(), c.want);
    std::vector<std::string> left;
    for (const auto& [path, content] : env_.files) {
      left.push_back(std::string(base::path::BaseName(path)));
    }
    EXPECT_EQ(left, c.files_left);
    EXPECT_EQ(env_.dirs.count(kFolder), std::string(c.name) == "folder" ? 0u : 1u);
  }
}

TEST_F(InstallTest, UnstartablePowershellLeavesTheProgressLineOpen) {
  env_.on_run = [](const platform::ProcessSpec& s, int*) {
    return s.program == "powershell" ? base::NewError("exec: \"powershell\": not found")
                                     : base::Error();
  };
  EXPECT_EQ(Run().message(),
            "Couldn't install start menu shortcuts: exec: \"powershell\": not found");
  EXPECT_TRUE(Out().ends_with(".ps1...\nInstalling start menu shortcuts...")) << Out();
}

}  // namespace
}  // namespace installer
