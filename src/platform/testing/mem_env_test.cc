// The in-memory Env behaves like a bare system where the tests rely on it, and the wrappers
// forward what they do not override.
#include "platform/testing/mem_env.h"

#include <gtest/gtest.h>

#include "platform/os_error.h"

namespace platform {
namespace {

TEST(MemEnvTest, WhatIsNotSetFailsLikeABareSystem) {
  MemEnv env;
  std::string text = "stale";
  FileStatus status;
  EXPECT_EQ(env.GetEnv("PATH"), std::nullopt);
  EXPECT_FALSE(env.UserProfileDir(&text).ok());
  EXPECT_TRUE(IsNotExist(env.Stat("C:\\x", &status)));
  EXPECT_TRUE(IsNotExist(env.ReadFile("C:\\x", &text)));
  EXPECT_TRUE(IsNotExist(env.RemoveFile("C:\\x")));
  EXPECT_EQ(env.ReadFile("C:\\x", &text).message(), "open C:\\x: no such file or directory");

  env.registry["SOFTWARE\\Corvane\\CVInstallDirectory"] = "";
  EXPECT_TRUE(env.ReadRegistryString(RegistryRoot::kLocalMachine, "SOFTWARE\\Corvane",
                                     "CVInstallDirectory", &text)
                  .ok());
  text = "stale";
  EXPECT_TRUE(IsNotExist(env.ReadRegistryString(RegistryRoot::kCurrentUser, "SOFTWARE\\Corvane",
                                                "CVInstallDirectory", &text)));
  EXPECT_EQ(text, "");
}

TEST(MemEnvTest, WritesLandAtOnceAndReopeningTruncates) {
  MemEnv env;
  env.files["f"] = "old contents";
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(env.OpenForWrite("f", 0700, &file).ok());
  EXPECT_EQ(env.files["f"], "");
  std::size_t written = 0;
  ASSERT_TRUE(file->Write("abc", 3, &written).ok());
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(env.files["f"], "abc");
  ASSERT_TRUE(file->Sync().ok());
  FileStatus status;
  ASSERT_TRUE(env.Stat("f", &status).ok());
  EXPECT_FALSE(status.is_dir);
  EXPECT_EQ(status.size, 3u);
  EXPECT_EQ(env.log, (std::vector<std::string>{"write f", "sync f"}));
}

TEST(MemEnvTest, ScriptedFailuresChangeNothing) {
  MemEnv env;
  env.files["f"] = "kept";
  const base::Error denied = base::NewError("denied");
  env.fail_open["f"] = denied;
  env.fail_remove["f"] = denied;
  env.fail_mkdir["d"] = denied;
  std::unique_ptr<WritableFile> file;
  EXPECT_EQ(env.OpenForWrite("f", 0700, &file).message(), "denied");
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(env.RemoveFile("f").message(), "denied");
  EXPECT_EQ(env.CreateDirectories("d", 0700).message(), "denied");
  EXPECT_EQ(env.files["f"], "kept");
  EXPECT_TRUE(env.dirs.empty());

  env.AddUnreadableFile("/locked");
  FileStatus status;
  std::string text;
  EXPECT_TRUE(env.Stat("/locked", &status).ok());
  EXPECT_EQ(env.ReadFile("/locked", &text).message(), "open /locked: permission denied");
}

// The shape of a fault-injecting test Env: one call overridden, the rest forwarded.
class ShortWriteEnv : public EnvWrapper {
 public:
  explicit ShortWriteEnv(Env* target) : EnvWrapper(target) {}
  base::Error OpenForWrite(std::string_view path, std::uint32_t perm,
                           std::unique_ptr<WritableFile>* file) override {
    base::Error err = target()->OpenForWrite(path, perm, &inner_);
    if (err.ok()) *file = std::make_unique<OneByteFile>(inner_.get());
    return err;
  }

 private:
  // Takes at most one byte per write.
  class OneByteFile : public WritableFileWrapper {
   public:
    using WritableFileWrapper::WritableFileWrapper;
    base::Error Write(const char* data, std::size_t size, std::size_t* written) override {
      return WritableFileWrapper::Write(data, size < 1 ? size : 1, written);
    }
  };
  std::unique_ptr<WritableFile> inner_;
};

TEST(EnvWrapperTest, OverridesOneCallAndForwardsTheRest) {
  MemEnv mem;
  mem.vars["AppData"] = "C:\\AppData";
  ShortWriteEnv env(&mem);
  EXPECT_EQ(env.GetEnv("AppData"), "C:\\AppData");
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(env.OpenForWrite("f", 0700, &file).ok());
  std::size_t written = 0;
  ASSERT_TRUE(file->Write("xyz", 3, &written).ok());
  EXPECT_EQ(written, 1u);
  ASSERT_TRUE(file->Sync().ok());
  EXPECT_EQ(mem.files["f"], "x");
  EXPECT_EQ(mem.log, (std::vector<std::string>{"write f", "sync f"}));
  int exit_code = -1;
  ASSERT_TRUE(env.RunProcess({"powershell", {"-File", ""}}, &exit_code).ok());
  EXPECT_EQ(exit_code, 0);
  ASSERT_EQ(mem.runs.size(), 1u);
  EXPECT_EQ(mem.runs[0].args, (std::vector<std::string>{"-File", ""}));
}

}  // namespace
}  // namespace platform
