// Standard streams set up for exact output: on Windows, standard output and standard error in
// binary mode (lines end in LF, never CRLF) and the console output code page UTF-8, so that
// non-ASCII text written as UTF-8 shows correctly. Nothing to do on POSIX.
#ifndef CORVANE_PLATFORM_STDIO_H_
#define CORVANE_PLATFORM_STDIO_H_

namespace platform {

// Call once at the start of main, before anything is written.
void SetupStandardStreams();

}  // namespace platform

#endif  // CORVANE_PLATFORM_STDIO_H_
