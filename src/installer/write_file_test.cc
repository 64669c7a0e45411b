#include "installer/write_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os_error.h"
#include "platform/testing/mem_env.h"

namespace installer::storefs {
namespace {

namespace stdfs = std::filesystem;

// Answers each Write from a script: how many bytes it takes and which error it reports.
class ScriptedFile : public platform::WritableFile {
 public:
  struct Step {
    std::size_t take;
    base::Error err;
  };
  std::deque<Step> script;
  std::string received;
  std::vector<std::size_t> asked;
  base::Error sync_err, close_err;
  bool standard = false;
  int syncs = 0, closes = 0;

  base::Error Write(const char* data, std::size_t size, std::size_t* written) override {
    asked.push_back(size);
    Step step = script.empty() ? Step{size, base::Error()} : script.front();
    if (!script.empty()) script.pop_front();
    std::size_t n = std::min(step.take, size);
    received.append(data, n);
    *written = n;
    return step.err;
  }
  base::Error Sync() override {
    ++syncs;
    return sync_err;
  }
  base::Error Close() override {
    ++closes;
    return close_err;
  }
  bool IsStandardStream() const override { return standard; }
};

// Hands out one prepared ScriptedFile; every other call goes to an in-memory Env.
class OneFileEnv : public platform::EnvWrapper {
 public:
  explicit OneFileEnv(ScriptedFile* file) : EnvWrapper(&mem_), file_(file) {}
  base::Error OpenForWrite(std::string_view path, std::uint32_t perm,
                           std::unique_ptr<platform::WritableFile>* file) override {
    opened_perm = perm;
    *file = std::make_unique<platform::WritableFileWrapper>(file_);
    return base::Error();
  }
  std::uint32_t opened_perm = 0;

 private:
  platform::MemEnv mem_;
  ScriptedFile* file_;
};

base::Error TryAgain() {
  return base::Error(std::make_shared<platform::OsError>(
      "write", "f", "resource temporarily unavailable", platform::OsErrorKind::kTryAgain, 11));
}

TEST(WriteAllTest, ShortWritesContinueAndTryAgainRepeats) {
  ScriptedFile file;
  file.script = {{3, base::Error()}, {0, TryAgain()}, {4, base::Error()}, {100, base::Error()}};
  ASSERT_TRUE(WriteAll(&file, "abcdefghijkl").ok());
  EXPECT_EQ(file.received, "abcdefghijkl");
  EXPECT_EQ(file.asked, (std::vector<std::size_t>{12, 9, 9, 5}));
}

TEST(WriteAllTest, StopsAtOtherOutcomes) {
  struct Case {
    const char* name;
    std::deque<ScriptedFile::Step> script;
    std::string want_error;
  };
  const Case cases[] = {
      {"nothing taken, no reason", {{0, base::Error()}}, "short write"},
      {"try again after some bytes", {{2, TryAgain()}}, TryAgain().message()},
      {"hard error", {{0, base::NewError("write f: disk full")}}, "write f: disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFile file;
    file.script = c.script;
    EXPECT_EQ(WriteAll(&file, "abcdef").message(), c.want_error);
    EXPECT_EQ(file.asked.size(), 1u);
  }
}

TEST(WriteFileTest, SyncsThenClosesAndKeepsTheFirstError) {
  struct Case {
    const char* name;
    base::Error write_err, sync_err, close_err;
    std::string want;
    int want_syncs;
  };
  const Case cases[] = {
      {"all fine", {}, {}, {}, "", 1},
      {"write fails: no sync",
       base::NewError("write: w"),
       {},
       base::NewError("close: c"),
       "write: w",
       0},
      {"sync fails", {}, base::NewError("sync: s"), base::NewError("close: c"), "sync: s", 1},
      {"close fails last", {}, {}, base::NewError("close: c"), "close: c", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFile file;
    file.script = {{c.write_err.ok() ? 6u : 0u, c.write_err}};
    file.sync_err = c.sync_err;
    file.close_err = c.close_err;
    OneFileEnv env(&file);
    EXPECT_EQ(WriteFile("f", "abcdef", 0700, &env).message(), c.want);
    EXPECT_EQ(env.opened_perm, 0700u);
    EXPECT_EQ(file.syncs, c.want_syncs);
    EXPECT_EQ(file.closes, 1);
  }
}

TEST(WriteFileTest, RefusesStandardStreams) {
  ScriptedFile file;
  file.standard = true;
  OneFileEnv env(&file);
  EXPECT_EQ(WriteFile("CON", "x", 0700, &env).message(),
            "cannot use `WriteFile` to write to `STDOUT`, and `STDERR`");
  EXPECT_TRUE(file.asked.empty());
  EXPECT_EQ(file.closes, 1);
}

std::string Slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class WriteFileOnDiskTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = stdfs::temp_directory_path() /
           ("corvane_write_file_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    stdfs::create_directories(dir_);
  }
  void TearDown() override { stdfs::remove_all(dir_); }
  stdfs::path dir_;
};

TEST_F(WriteFileOnDiskTest, ReplacesALongerFileWholly) {
  stdfs::path file = dir_ / "cv.exe";
  std::ofstream(file, std::ios::binary) << std::string(100000, 'x');
  std::string data(70001, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(WriteFile(file.string(), data, 0700).ok());
  EXPECT_EQ(Slurp(file), data);

  ASSERT_TRUE(WriteFile(file.string(), "", 0700).ok());
  EXPECT_EQ(stdfs::file_size(file), 0u);
}

TEST_F(WriteFileOnDiskTest, MissingFolderFailsAtOpenAndIsNotCreated) {
  stdfs::path folder = dir_ / "missing";
  base::Error err = WriteFile((folder / "cv.exe").string(), "data", 0700);
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(platform::IsNotExist(err)) << err.message();
  EXPECT_NE(err.message().find("cv.exe"), std::string::npos) << err.message();
  EXPECT_FALSE(stdfs::exists(folder));
}

}  // namespace
}  // namespace installer::storefs
