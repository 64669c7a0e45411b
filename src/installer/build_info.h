// Build-time settings of the installer: fixed when the executable is built, never at run time.
#ifndef CORVANE_INSTALLER_BUILD_INFO_H_
#define CORVANE_INSTALLER_BUILD_INFO_H_

namespace installer {

// The version text, e.g. "v0.7.1026" (CMake cache variable CORVANE_VERSION).
extern const char* const Version;
// The source revision the executable was built from: 40 hexadecimal digits (all zeros when the
// build could not ask git).
extern const char* const GitHash;
// The .NET target used when neither switch is given (CORVANE_DEFAULT_DOTNET_CHOICE).
extern const char* const DefaultDotnetChoice;

}  // namespace installer

#endif  // CORVANE_INSTALLER_BUILD_INFO_H_
