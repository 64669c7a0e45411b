#include "installer/write_file.h"

#include <memory>

#include "platform/os_error.h"

namespace installer::storefs {

base::Error WriteAll(platform::WritableFile* file, std::string_view data) {
  std::size_t offset = 0;
  for (;;) {
    const std::size_t asked = data.size() - offset;
    std::size_t written = 0;
    base::Error err = file->Write(data.data() + offset, asked, &written);
    if (err.ok()) {
      if (written == asked) return err;
      if (written > 0 && written < asked) {
        offset += written;
        continue;
      }
      // Nothing taken and no reason given: retrying could spin forever.
      return base::NewError("short write");
    }
    if (written == 0 && platform::IsTryAgain(err)) continue;
    return err;
  }
}

base::Error WriteFile(std::string_view name, std::string_view data, std::uint32_t perm,
                      platform::Env* env) {
  if (env == nullptr) env = platform::Env::Default();
  std::unique_ptr<platform::WritableFile> file;
  base::Error err = env->OpenForWrite(name, perm, &file);
  if (!err.ok()) return err;
  if (file->IsStandardStream()) {
    err = base::NewError("cannot use `WriteFile` to write to `STDOUT`, and `STDERR`");
  } else {
    err = WriteAll(file.get(), data);
    if (err.ok()) err = file->Sync();
  }
  base::Error close_err = file->Close();
  return err.ok() ? close_err : err;
}

}  // namespace installer::storefs
