# How the shipped Windows executable is made small and, on request, signed.
#
# Included at the top level before any target: in the Windows build every object is compiled
# for size (-Os), with one section per function and datum so that the linker can drop what is
# not referenced, and with line tables (-g1) so that the debug file can symbolise a crash. The
# line tables never reach the shipped file (see below).
#
# corvane_release_executable(TARGET [DESCRIPTION text]) then, after each link:
#   1. moves the symbols and debug sections into <exe>.debug beside it and strips the executable,
#      which names the debug file in its .gnu_debuglink section. Natively too: the installer
#      embeds the tool built beside it, and a native tool is mostly debug information (18 MB
#      against 0.7 MB of code), which every installation the tests run would inflate and write;
#   2. Windows build only: links TARGET with section garbage collection and, when
#      CORVANE_SIGN_PFX is set, signs the stripped executable with Authenticode, naming the
#      program by DESCRIPTION (default: TARGET), which the elevation prompt shows. Signing comes
#      last because any later change to the file would break the signature.
#
# Signing settings (cache): CORVANE_SIGN_PFX (a PKCS#12 file holding the code-signing key and its
# certificate chain) and CORVANE_SIGN_TIMESTAMP_URL (an RFC 3161 time-stamping service; optional).
# The PFX password is read from the environment variable CORVANE_SIGN_PASSWORD when the build
# runs, so it is neither in the cache nor on any command line.

set(CORVANE_SIGN_PFX "" CACHE FILEPATH
    "PKCS#12 file to sign installer.exe with (Windows build; password in CORVANE_SIGN_PASSWORD)")
set(CORVANE_SIGN_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 time-stamping service for the signature (optional)")

set(CORVANE_RELEASE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/release.sh")

if(WIN32)
  # The installer's run time goes to the programs it starts and to file I/O, so its code is
  # compiled for the size of the download. Test executables share the libraries and the flags.
  foreach(_lang C CXX)
    string(REGEX REPLACE "(^| )-O[0-9s]( |$)" " " CMAKE_${_lang}_FLAGS_RELEASE
           "${CMAKE_${_lang}_FLAGS_RELEASE}")
    string(PREPEND CMAKE_${_lang}_FLAGS_RELEASE "-Os ")
  endforeach()
  add_compile_options(-ffunction-sections -fdata-sections -g1)

  if(CORVANE_SIGN_PFX)
    get_filename_component(_pfx "${CORVANE_SIGN_PFX}" ABSOLUTE)
    if(NOT EXISTS "${_pfx}")
      message(FATAL_ERROR "CORVANE_SIGN_PFX: ${CORVANE_SIGN_PFX} does not exist")
    endif()
    set(CORVANE_SIGN_PFX_PATH "${_pfx}")
    find_program(CORVANE_OSSLSIGNCODE osslsigncode REQUIRED)
  endif()
endif()

# corvane_release_executable(TARGET [DESCRIPTION text]): see the top of this file.
function(corvane_release_executable target)
  cmake_parse_arguments(R "" "DESCRIPTION" "" ${ARGN})
  if(NOT R_DESCRIPTION)
    set(R_DESCRIPTION "${target}")
  endif()
  set(exe "$<TARGET_FILE:${target}>")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND bash "${CORVANE_RELEASE_SCRIPT}" split "${exe}" "${CMAKE_OBJCOPY}" "${CMAKE_STRIP}"
    # (The executable is TARGET[.exe] in the current binary folder, as everywhere in this project.)
    BYPRODUCTS "${CMAKE_CURRENT_BINARY_DIR}/${target}${CMAKE_EXECUTABLE_SUFFIX}.debug"
    VERBATIM)
  if(NOT WIN32)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  if(CORVANE_SIGN_PFX)
    set(timestamp "")
    if(CORVANE_SIGN_TIMESTAMP_URL)
      set(timestamp "${CORVANE_SIGN_TIMESTAMP_URL}")
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND bash "${CORVANE_RELEASE_SCRIPT}" sign "${exe}" "${CORVANE_OSSLSIGNCODE}"
              "${CORVANE_SIGN_PFX_PATH}" "${R_DESCRIPTION}" ${timestamp}
      VERBATIM)
  endif()
endfunction()
