// Resolution of program locations to source file and line, one implementation per build:
// libbacktrace over the executable's DWARF line tables natively, none on Windows.
#ifndef CORVANE_CVLOG_DRAIN_TRACE_RESOLVER_H_
#define CORVANE_CVLOG_DRAIN_TRACE_RESOLVER_H_

#include <cstdint>
#include <string>

namespace cvlog::drain::internal {

// Resolves a return address recorded by a stack walk. On success stores the source file of the
// function holding the call and the call's line and returns true; returns false when no function
// is known for the location. Thread-safe.
bool ResolveLocation(std::uintptr_t return_address, std::string* file, int* line);

}  // namespace cvlog::drain::internal

#endif  // CORVANE_CVLOG_DRAIN_TRACE_RESOLVER_H_
