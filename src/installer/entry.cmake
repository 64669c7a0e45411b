# The installer's entry: application object, options, build-time settings and main.

# Build-time settings. build_info.cc is regenerated on every build with the current git revision
# and rewritten only when it changes.
set(_corvane_build_info "${CMAKE_CURRENT_BINARY_DIR}/build_info.cc")
add_custom_target(corvane_installer_build_info_gen
  COMMAND ${CMAKE_COMMAND}
    "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "-DTEMPLATE=${CMAKE_CURRENT_SOURCE_DIR}/build_info.cc.in"
    "-DOUTPUT=${_corvane_build_info}"
    "-DCORVANE_VERSION=${CORVANE_VERSION}"
    "-DCORVANE_DEFAULT_DOTNET_CHOICE=${CORVANE_DEFAULT_DOTNET_CHOICE}"
    -P "${CMAKE_CURRENT_SOURCE_DIR}/build_info.cmake"
  BYPRODUCTS "${_corvane_build_info}"
  COMMENT "Recording the source revision"
  VERBATIM)

add_library(corvane_installer_build_info "${_corvane_build_info}")
add_dependencies(corvane_installer_build_info corvane_installer_build_info_gen)
target_include_directories(corvane_installer_build_info PUBLIC ${PROJECT_SOURCE_DIR}/src)

add_library(corvane_installer_app installer_app.cc)
target_include_directories(corvane_installer_app PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corvane_installer_app PUBLIC corvane_cli corvane_base)
# The action reads DefaultDotnetChoice, so it needs the build-time settings too.
target_link_libraries(corvane_installer_action PUBLIC corvane_installer_build_info)
target_link_libraries(corvane_installer_app PUBLIC corvane_installer_action
                      corvane_installer_build_info)

add_executable(installer main.cc ${CORVANE_INSTALLER_RESOURCES})
target_link_libraries(installer PRIVATE corvane_installer_app corvane_installer_pause corvane_input
  corvane_cvlog corvane_platform corvane_platform_args corvane_platform_console)
# installer.exe on Windows (CMake adds the suffix), installer natively.
# Shipped stripped (debug file beside it) and, if configured, signed: cmake/release.cmake.
corvane_release_executable(installer DESCRIPTION "Corvane Installer")

corvane_test(installer_app_test WINDOWS
  SOURCES installer_app_test.cc
  LIBS corvane_installer_app)
