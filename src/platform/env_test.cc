// Files, folders and environment through the default Env. Runs natively and, in the Windows
// build, under Wine.
#include "platform/env.h"

#include <random>
#include <string>

#include "base/path.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/os_error.h"
#include "platform/testing/system_test_util.h"

namespace platform {
namespace {

using testing::StartsWith;

class EnvFilesTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir(); }
  std::string Path(std::string_view name) { return base::path::Join({dir_, name}); }

  void WriteAll(const std::string& path, std::string_view data, std::uint32_t perm = 0600) {
    std::unique_ptr<WritableFile> f;
    ASSERT_TRUE(env_->OpenForWrite(path, perm, &f).ok());
    std::size_t written = 0;
    ASSERT_TRUE(f->Write(data.data(), data.size(), &written).ok());
    EXPECT_EQ(written, data.size());  // a regular file takes it all at once
    EXPECT_TRUE(f->Sync().ok());
    EXPECT_TRUE(f->Close().ok());
    EXPECT_TRUE(f->Close().ok());  // a second close does nothing
  }

  Env* env_ = Env::Default();
  std::string dir_;
};

TEST_F(EnvFilesTest, OpenForWriteTruncatesExistingFile) {
  const std::string path = Path("file.txt");
  WriteAll(path, "a longer first content");
  WriteAll(path, "ab");
  std::string contents;
  ASSERT_TRUE(env_->ReadFile(path, &contents).ok());
  EXPECT_EQ(contents, "ab");
  FileStatus st;
  ASSERT_TRUE(env_->Stat(path, &st).ok());
  EXPECT_FALSE(st.is_dir);
  EXPECT_EQ(st.size, 2u);
  EXPECT_GT(st.mod_time_unix_ns, 1600000000LL * 1000000000LL);
}

TEST_F(EnvFilesTest, OpenForWriteEmptyDataLeavesEmptyFile) {
  const std::string path = Path("empty");
  WriteAll(path, "old");
  WriteAll(path, "");
  std::string contents = "x";
  ASSERT_TRUE(env_->ReadFile(path, &contents).ok());
  EXPECT_EQ(contents, "");
}

TEST_F(EnvFilesTest, OpenForWriteInMissingFolderFailsAndCreatesNothing) {
  const std::string folder = Path("missing");
  const std::string path = base::path::Join({folder, "f.txt"});
  std::unique_ptr<WritableFile> f;
  base::Error err = env_->OpenForWrite(path, 0700, &f);
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(IsNotExist(err)) << err.message();
  EXPECT_THAT(err.message(), StartsWith("open " + path + ": "));
  ExpectCleanSystemText(err.message());
  FileStatus st;
  EXPECT_TRUE(IsNotExist(env_->Stat(folder, &st)));
}

#ifndef _WIN32
// (Windows: the read-only attribute is checked in win32_env_test.cc.)
TEST_F(EnvFilesTest, OpenForWriteWithoutOwnerWriteMakesReadOnlyFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
  const std::string path = Path("readonly");
  WriteAll(path, "kept", 0400);  // the creating handle may still write
  std::unique_ptr<WritableFile> f;
  base::Error err = env_->OpenForWrite(path, 0700, &f);
  ASSERT_FALSE(err.ok());
  EXPECT_THAT(err.message(), StartsWith("open " + path + ": "));
  std::string contents;
  ASSERT_TRUE(env_->ReadFile(path, &contents).ok());
  EXPECT_EQ(contents, "kept");
}
#endif

TEST_F(EnvFilesTest, StatAndRemoveReportMissingPaths) {
  const std::string path = Path("nothing");
  FileStatus st;
  base::Error err = env_->Stat(path, &st);
  EXPECT_TRUE(IsNotExist(err));
  EXPECT_THAT(err.message(), StartsWith("stat " + path + ": "));
  // A missing parent folder is "not exist" too (ERROR_PATH_NOT_FOUND on Windows).
  EXPECT_TRUE(IsNotExist(env_->Stat(base::path::Join({path, "deeper"}), &st)));

  err = env_->RemoveFile(path);
  EXPECT_TRUE(IsNotExist(err));
  EXPECT_THAT(err.message(), StartsWith("remove " + path + ": "));

  std::string contents;
  err = env_->ReadFile(path, &contents);
  EXPECT_TRUE(IsNotExist(err));
  EXPECT_THAT(err.message(), StartsWith("open " + path + ": "));
}

TEST_F(EnvFilesTest, RemoveFileRemoves) {
  const std::string path = Path("gone");
  WriteAll(path, "x");
  ASSERT_TRUE(env_->RemoveFile(path).ok());
  FileStatus st;
  EXPECT_TRUE(IsNotExist(env_->Stat(path, &st)));
}

TEST_F(EnvFilesTest, CreateDirectoriesMakesParentsAndAcceptsExisting) {
  const std::string deep = Path("a/b/c");
  ASSERT_TRUE(env_->CreateDirectories(deep, 0700).ok());
  FileStatus st;
  ASSERT_TRUE(env_->Stat(deep, &st).ok());
  EXPECT_TRUE(st.is_dir);
  EXPECT_TRUE(env_->CreateDirectories(deep, 0700).ok());
  EXPECT_TRUE(env_->CreateDirectories(Path("a"), 0700).ok());
}

TEST_F(EnvFilesTest, CreateDirectoriesThroughFileFails) {
  const std::string file = Path("plain");
  WriteAll(file, "x");
  base::Error err = env_->CreateDirectories(file, 0700);
  ASSERT_FALSE(err.ok());
  EXPECT_THAT(err.message(), StartsWith("mkdir "));
  EXPECT_NE(err.message().find("plain"), std::string::npos) << err.message();
  err = env_->CreateDirectories(base::path::Join({file, "sub"}), 0700);
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.message().find("plain"), std::string::npos) << err.message();
}

TEST(EnvTest, ExecutablePathNamesThisTest) {
  std::string path;
  ASSERT_TRUE(Env::Default()->ExecutablePath(&path).ok());
  EXPECT_NE(path.find("platform_env_test"), std::string::npos) << path;
  FileStatus st;
  EXPECT_TRUE(Env::Default()->Stat(path, &st).ok());
}

TEST(EnvTest, UserProfileDirExists) {
  std::string dir;
  ASSERT_TRUE(Env::Default()->UserProfileDir(&dir).ok());
  ASSERT_FALSE(dir.empty());
  FileStatus st;
  ASSERT_TRUE(Env::Default()->Stat(dir, &st).ok()) << dir;
  EXPECT_TRUE(st.is_dir);
}

TEST(EnvTest, GetEnvReadsValuesAndMissing) {
  SetVarForTest("CORVANE_SYS_TEST_VALUE", "a value with ümlaut");
  EXPECT_EQ(Env::Default()->GetEnv("CORVANE_SYS_TEST_VALUE"), "a value with ümlaut");
  EXPECT_EQ(Env::Default()->GetEnv("CORVANE_SYS_TEST_NEVER_DEFINED"), std::nullopt);
  std::string long_value(5000, 'v');
  SetVarForTest("CORVANE_SYS_TEST_LONG", long_value);
  EXPECT_EQ(Env::Default()->GetEnv("CORVANE_SYS_TEST_LONG"), long_value);
}

}  // namespace
}  // namespace platform
