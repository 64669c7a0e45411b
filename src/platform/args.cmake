# Command line and standard streams: platform::ProcessArguments and SetupStandardStreams.
if(WIN32)
  add_library(corvane_platform_args args_common.cc args_split.cc args_win32.cc stdio_win32.cc)
  target_link_libraries(corvane_platform_args PUBLIC corvane_base)
else()
  add_library(corvane_platform_args args_common.cc args_split.cc args_posix.cc stdio_posix.cc)
  target_link_libraries(corvane_platform_args PUBLIC corvane_base)
endif()

corvane_test(platform_args_test WINDOWS
  SOURCES args_test.cc
  LIBS corvane_platform_args)
