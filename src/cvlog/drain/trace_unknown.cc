// Windows builds carry no line tables the program can read at run time, so every location is
// reported as unknown.
#include "cvlog/drain/trace_resolver.h"

namespace cvlog::drain::internal {

bool ResolveLocation(std::uintptr_t, std::string*, int*) { return false; }

}  // namespace cvlog::drain::internal
