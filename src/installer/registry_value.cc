#include "installer/registry_value.h"

namespace installer::sysos {

base::Error RegistryStringValue(platform::RegistryRoot root, std::string_view path,
                                std::string_view name, std::string* value, platform::Env* env) {
  if (env == nullptr) env = platform::Env::Default();
  std::string text;
  base::Error err = env->ReadRegistryString(root, path, name, &text);
  if (!err.ok()) text.clear();
  *value = std::move(text);
  return err;
}

}  // namespace installer::sysos
