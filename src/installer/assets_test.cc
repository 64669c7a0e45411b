#include "installer/assets.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

namespace installer {
namespace {

std::string Slurp(std::string path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;  // Wine's view of the build host
#endif
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Embedded {
  std::string_view path;
  std::string source;
  std::uint32_t mode;
  std::int64_t mod_time;
};

std::vector<Embedded> EmbeddedFiles() {
  return {
      {kCvExeAsset, CORVANE_TEST_CV_SOURCE, 0755, 1557440186},
      {kInstallScriptAsset, CORVANE_TEST_SCRIPTS_DIR "/install.ps1", 0644, 1557439852},
      {kUninstallScriptAsset, CORVANE_TEST_SCRIPTS_DIR "/uninstall.ps1", 0644, 1557439852},
  };
}

TEST(AssetTest, EachAssetIsItsSourceFileWithItsInfo) {
  for (const Embedded& e : EmbeddedFiles()) {
    SCOPED_TRACE(std::string(e.path));
    std::string want = Slurp(e.source);
    ASSERT_FALSE(want.empty()) << "cannot read " << e.source;
    std::string bytes;
    ASSERT_TRUE(Asset(e.path, &bytes).ok());
    EXPECT_TRUE(bytes == want);

    auto loader = AssetTable().find(std::string(e.path));
    ASSERT_NE(loader, AssetTable().end());
    asset a;
    ASSERT_TRUE(loader->second(&a).ok());
    ASSERT_NE(a.info, nullptr);
    EXPECT_EQ(a.info->Name(), e.path);
    EXPECT_EQ(a.info->Size(), static_cast<std::int64_t>(a.bytes.size()));
    EXPECT_EQ(a.info->Mode(), e.mode);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(a.info->ModTime().time_since_epoch())
                  .count(),
              e.mod_time);
    EXPECT_FALSE(a.info->IsDir());
    EXPECT_EQ(a.info->Sys(), nullptr);
  }
}

TEST(AssetTest, ToolIsAnExecutableAndScriptsOpenWithAComment) {
  std::string tool, install, uninstall;
  ASSERT_TRUE(Asset(kCvExeAsset, &tool).ok());
  ASSERT_TRUE(Asset(kInstallScriptAsset, &install).ok());
  ASSERT_TRUE(Asset(kUninstallScriptAsset, &uninstall).ok());
#ifdef _WIN32
  EXPECT_EQ(tool.substr(0, 2), "MZ");  // the Windows build embeds a Windows executable
#else
  EXPECT_GT(tool.size(), 4u);
#endif
  EXPECT_EQ(install.substr(0, 2), "<#");
  EXPECT_EQ(uninstall.substr(0, 2), "<#");
}

TEST(AssetTest, BackslashesCountAsSlashesAndEachCallGetsItsOwnBuffer) {
  std::string forward, backward;
  ASSERT_TRUE(Asset("build/windows-x64-bin/cv.exe", &forward).ok());
  ASSERT_TRUE(Asset("build\\windows-x64-bin\\cv.exe", &backward).ok());
  EXPECT_TRUE(forward == backward);
  ASSERT_FALSE(forward.empty());
  forward[0] ^= 1;  // a caller may change its copy without touching anyone else's
  std::string again;
  ASSERT_TRUE(Asset("build/windows-x64-bin/cv.exe", &again).ok());
  EXPECT_TRUE(again == backward);
}

TEST(AssetTest, OnlyExactPathsAreFound) {
  for (const char* name :
       {"cmd/installer/other.ps1", "CMD/installer/install.ps1", "/cmd/installer/install.ps1",
        "./cmd/installer/install.ps1", "cmd/installer", "cmd\\installer\\", ""}) {
    std::string bytes = "untouched";
    EXPECT_EQ(Asset(name, &bytes).message(), std::string("Asset ") + name + " not found");
    EXPECT_EQ(bytes, "untouched");
  }
}

TEST(AssetTest, TreeHoldsThePathsWithTheTableLoaders) {
  const assetTree& root = AssetRoot();
  EXPECT_EQ(root.Func, nullptr);
  ASSERT_EQ(root.Children.size(), 2u);
  const assetTree& bin = *root.Children.at("build")->Children.at("windows-x64-bin");
  const assetTree& scripts = *root.Children.at("cmd")->Children.at("installer");
  EXPECT_EQ(bin.Func, nullptr);
  EXPECT_EQ(bin.Children.size(), 1u);
  ASSERT_EQ(scripts.Children.size(), 2u);
  const std::pair<const assetTree*, std::string_view> leaves[] = {
      {bin.Children.at("cv.exe").get(), kCvExeAsset},
      {scripts.Children.at("install.ps1").get(), kInstallScriptAsset},
      {scripts.Children.at("uninstall.ps1").get(), kUninstallScriptAsset}};
  for (const auto& [leaf, path] : leaves) {
    EXPECT_EQ(leaf->Func, AssetTable().at(std::string(path)));
    EXPECT_TRUE(leaf->Children.empty());
  }
}

// gzip with zlib, optionally with the header's optional fields.
std::string Gzip(std::string_view data, bool with_fields = false) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  gz_header header{};
  std::string extra = "XYab", name = "file.txt", comment = "hi";
  if (with_fields) {
    header.extra = reinterpret_cast<Bytef*>(extra.data());
    header.extra_len = static_cast<uInt>(extra.size());
    header.name = reinterpret_cast<Bytef*>(name.data());
    header.comment = reinterpret_cast<Bytef*>(comment.data());
    header.hcrc = 1;
    deflateSetHeader(&z, &header);
  }
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Payload() {
  std::string s;
  for (int i = 0; i < 20000; ++i) s += "line " + std::to_string(i * 7919 % 1000) + "\n";
  return s;
}

TEST(GunzipAssetTest, DecompressesMembersWithOptionalFieldsAndInSequence) {
  const std::string payload = Payload();
  std::string out;
  ASSERT_TRUE(gunzipAsset(Gzip(payload, true), "a", &out).ok());
  EXPECT_TRUE(out == payload);
  ASSERT_TRUE(gunzipAsset(Gzip("first ") + Gzip(payload) + Gzip(""), "a", &out).ok());
  EXPECT_TRUE(out == "first " + payload);
}

TEST(GunzipAssetTest, CorruptOrTruncatedDataIsAnErrorAndWritesNothing) {
  const std::string good = Gzip(Payload());
  const std::size_t n = good.size();
  auto with = [&](std::size_t pos, char byte) {
    std::string s = good;
    s[pos] = byte;
    return s;
  };
  std::string header_crc_bad = Gzip("abc", true);
  header_crc_bad[header_crc_bad.find("hi") + 3] ^= 0x55;  // low byte of the header CRC
  struct Case {
    const char* name;
    std::string data;
    std::string cause;
  };
  const Case cases[] = {
      {"empty", "", "EOF"},
      {"header cut", good.substr(0, 5), "unexpected EOF"},
      {"not gzip", "PK\3\4 this is a zip file, not gzip", "gzip: invalid header"},
      {"not deflate", with(2, 7), "gzip: invalid header"},
      {"header crc", header_crc_bad, "gzip: invalid header"},
      {"body cut", good.substr(0, n / 2), "unexpected EOF"},
      {"trailer cut", good.substr(0, n - 3), "unexpected EOF"},
      {"reserved block type", with(10, 0x07), "flate: corrupt input before offset 1"},
      {"crc flipped", with(n - 8, good[n - 8] ^ 1), "gzip: invalid checksum"},
      {"size too small", with(n - 4, good[n - 4] - 1), "gzip: invalid checksum"},
      {"size too large", with(n - 4, good[n - 4] + 1), "gzip: invalid checksum"},
      {"size absurd", good.substr(0, n - 4) + "\xff\xff\xff\xff", "gzip: invalid checksum"},
      {"garbage after member", good + "junk after the member", "gzip: invalid header"},
      {"short garbage after member", good + "junk", "unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "untouched";
    EXPECT_EQ(gunzipAsset(c.data, "dir\\x \"y\".ps1", &out).message(),
              "Read \"dir\\\\x \\\"y\\\".ps1\": " + c.cause);
    EXPECT_EQ(out, "untouched");
  }
}

}  // namespace
}  // namespace installer
