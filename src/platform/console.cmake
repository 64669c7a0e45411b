# Console facilities (standard streams, console input mode) and the keyboard interrupt signal.
if(WIN32)
  set(_corvane_console_impl console_win32.cc interrupt_win32.cc)
else()
  set(_corvane_console_impl console_posix.cc interrupt_posix.cc)
endif()
add_library(corvane_platform_console interrupt.cc ${_corvane_console_impl})
target_link_libraries(corvane_platform_console PUBLIC corvane_base)
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(corvane_platform_console PUBLIC Threads::Threads)
endif()

corvane_test(platform_console_test WINDOWS
  SOURCES interrupt_test.cc
  LIBS corvane_platform_console)
