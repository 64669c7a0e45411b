# Windows resources of installer.exe (application manifest and icon group) and the checks that the
# built executable carries them and needs no DLL beside it.
#
# CORVANE_INSTALLER_RESOURCES: source files to add to the installer executable (the .rc on
# Windows, empty natively).

set(CORVANE_INSTALLER_RESOURCES "")
set(_corvane_res_dir ${CMAKE_CURRENT_SOURCE_DIR}/resources)

if(WIN32)
  enable_language(RC)
  set(CORVANE_INSTALLER_RESOURCES ${_corvane_res_dir}/installer.rc)
  # windres reads these through the .rc; rebuild the resource object when they change.
  set_source_files_properties(${_corvane_res_dir}/installer.rc PROPERTIES
    OBJECT_DEPENDS "${_corvane_res_dir}/installer.manifest;${_corvane_res_dir}/corvane.ico")
elseif(BUILD_TESTING)
  # The native build checks the Windows executable of the Windows build folder (the e2e label
  # keeps them out of the sanitizer runs, which have no Windows build beside them).
  add_test(NAME installer_resources
    COMMAND bash ${_corvane_res_dir}/check_resources.sh resources ${CORVANE_WINDOWS_BIN_DIR})
  add_test(NAME installer_static_imports
    COMMAND bash ${_corvane_res_dir}/check_resources.sh imports ${CORVANE_WINDOWS_BIN_DIR})
  set_tests_properties(installer_resources installer_static_imports PROPERTIES LABELS e2e)
  # The checks above must reject executables with wrong resources or DLL dependencies.
  add_test(NAME installer_resources_selftest
    COMMAND bash ${_corvane_res_dir}/check_resources.sh selftest)
endif()
