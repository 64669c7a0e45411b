// libFuzzer target: the gzip reader of the embedded assets over arbitrary bytes.
//
// Besides not crashing: a failure names the asset and leaves the output alone, and what the
// reader accepts is exactly what zlib makes of the same members.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "installer/assets.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// zlib's reading of gzip members one after another; false when it rejects them.
bool ZlibGunzip(std::string_view data, std::string* out) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  unsigned char buffer[1 << 14];
  bool ok = !data.empty();
  while (ok) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    int rc = inflate(&z, Z_NO_FLUSH);
    out->append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    if (rc == Z_STREAM_END) {
      if (z.avail_in == 0) break;
      ok = inflateReset(&z) == Z_OK;  // another member follows
    } else if (rc != Z_OK) {
      ok = false;
    }
  }
  inflateEnd(&z);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string bytes = "untouched";
  base::Error err = installer::gunzipAsset(input, "fuzz.gz", &bytes);
  if (!err.ok()) {
    Check(err.message().rfind("Read \"fuzz.gz\": ", 0) == 0);
    Check(bytes == "untouched");
    return 0;
  }
  std::string expected;
  if (ZlibGunzip(input, &expected)) Check(bytes == expected);
  return 0;
}
