# The installer's working parts: the embedded asset store, the home/registry/file routines and
# the install action, as the library corvane_installer_action.
include(${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake)

# The target appears only once everything it is made of exists (the entry falls back to a
# placeholder action until then): the platform layer, the application object and a tool to embed.
if(NOT TARGET corvane_platform OR NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/installer_app.h OR
   (NOT CORVANE_CV_EXE AND NOT TARGET cv))
  message(STATUS "corvane_installer_action: waiting for corvane_platform, installer_app.h and cv")
  return()
endif()

# Decompression: libdeflate for the whole-buffer inflate, zlib to explain a rejected stream.
# Both are linked statically into the Windows executable.
if(WIN32)
  set(_corvane_deflate_root "${CORVANE_DEPS}/libdeflate")
  find_path(CORVANE_LIBDEFLATE_INCLUDE libdeflate.h PATHS "${_corvane_deflate_root}/include"
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_library(CORVANE_LIBDEFLATE NAMES libdeflate.a PATHS "${_corvane_deflate_root}/lib"
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_library(CORVANE_ZLIB NAMES libz.a REQUIRED)
  set(CORVANE_ZLIB_INCLUDE "")
else()
  find_path(CORVANE_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
  find_library(CORVANE_LIBDEFLATE NAMES deflate REQUIRED)
  find_package(ZLIB REQUIRED)
  set(CORVANE_ZLIB ZLIB::ZLIB)
endif()

add_library(corvane_installer_action
  assets.cc gunzip.cc home.cc install_action.cc registry_value.cc write_file.cc)
target_include_directories(corvane_installer_action PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_include_directories(corvane_installer_action PRIVATE ${CORVANE_LIBDEFLATE_INCLUDE})
target_link_libraries(corvane_installer_action
  PUBLIC corvane_base corvane_platform corvane_cli
  PRIVATE ${CORVANE_LIBDEFLATE} ${CORVANE_ZLIB})
# actionRun is a member of the application object and reads its build-time settings; the two
# static libraries refer to each other, which CMake resolves by repeating them on the link line.
target_link_libraries(corvane_installer_action PRIVATE corvane_installer_app)

# The embedded files. The tool is a packager's cv.exe when CORVANE_CV_EXE is set, otherwise the
# stand-in tool of tools/cv built for the same platform (so a native build embeds the native
# stand-in).
if(CORVANE_CV_EXE)
  set(_corvane_cv_input "${CORVANE_CV_EXE}")
else()
  set(_corvane_cv_input "$<TARGET_FILE:cv>")
endif()
corvane_embed_asset(TARGET corvane_installer_action SYMBOL corvane_asset_cv_exe
                    INPUT "${_corvane_cv_input}")
if(NOT CORVANE_CV_EXE)
  add_dependencies(corvane_installer_action cv)
endif()
corvane_embed_asset(TARGET corvane_installer_action SYMBOL corvane_asset_install_ps1
                    INPUT "${CMAKE_CURRENT_SOURCE_DIR}/scripts/install.ps1")
corvane_embed_asset(TARGET corvane_installer_action SYMBOL corvane_asset_uninstall_ps1
                    INPUT "${CMAKE_CURRENT_SOURCE_DIR}/scripts/uninstall.ps1")

# The tests compare what the store returns with the files that were embedded.
corvane_test(installer_action_test WINDOWS
  SOURCES assets_test.cc home_test.cc install_action_test.cc write_file_test.cc
  LIBS corvane_installer_action ${CORVANE_ZLIB})
if(TARGET installer_action_test)
  target_compile_definitions(installer_action_test PRIVATE
    "CORVANE_TEST_CV_SOURCE=\"${_corvane_cv_input}\""
    "CORVANE_TEST_SCRIPTS_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/scripts\"")
endif()
