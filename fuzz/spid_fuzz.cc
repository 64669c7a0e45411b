// libFuzzer target: ParseSPID over arbitrary bytes. Besides not crashing, every accepted
// identifier must re-parse from the forms it writes, and every failure must leave the value empty.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "domain/spid.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto [spid, err] = domain::ParseSPID(text);
  if (!err.ok()) {
    Check(spid == domain::SPID{});
    Check(!err.message().empty());
    return 0;
  }
  Check(spid.Provider == "cv");

  auto version = domain::ParseSPID(spid.VersionSPID());
  Check(version.err.ok());
  Check(version.spid.OrgID == spid.OrgID && version.spid.ProjectID == spid.ProjectID &&
        version.spid.Revision == spid.Revision);

  auto full = domain::ParseSPID(spid.String());
  if (spid.PolicyID.empty()) {
    Check(full.err == domain::ErrSpidFieldEmpty);
  } else {
    Check(full.err.ok());
    Check(full.spid == spid);
  }
  Check(spid.ParsedProjectSPID().String() == spid.ProjectSPID());
  return 0;
}
