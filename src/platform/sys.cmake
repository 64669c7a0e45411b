# Environment, accounts, registry, files and processes (env.h, os_error.h).
if(WIN32)
  set(_corvane_sys_sources env_win32.cc win32_process.cc)
else()
  set(_corvane_sys_sources env_posix.cc)
endif()
add_library(corvane_platform os_error.cc sys_quote.cc ${_corvane_sys_sources})
target_link_libraries(corvane_platform PUBLIC corvane_base)

# A child that writes the arguments it received, and how much it could read from standard input,
# to the file named by SYS_ARGS_CHILD_OUT; exits with SYS_ARGS_CHILD_EXIT (default 0).
add_executable(sys_args_child sys_args_child.cc)
target_link_libraries(sys_args_child PRIVATE corvane_base)
if(WIN32)
  target_link_options(sys_args_child PRIVATE -municode)
endif()

corvane_test(platform_sys_test WINDOWS
  SOURCES sys_quote_test.cc sys_env_test.cc sys_process_test.cc
  LIBS corvane_platform)
if(TARGET platform_sys_test)
  add_dependencies(platform_sys_test sys_args_child)
  target_compile_definitions(platform_sys_test PRIVATE
    "SYS_ARGS_CHILD=\"$<TARGET_FILE:sys_args_child>\"")
endif()
if(WIN32 AND TARGET platform_sys_test)
  target_sources(platform_sys_test PRIVATE win32_env_test.cc)
endif()
