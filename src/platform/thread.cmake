# Threads nobody joins (thread.h).
if(WIN32)
  set(_corvane_thread_impl thread_win32.cc)
else()
  set(_corvane_thread_impl thread_posix.cc)
endif()
add_library(corvane_platform_thread ${_corvane_thread_impl})
find_package(Threads REQUIRED)
target_link_libraries(corvane_platform_thread PUBLIC corvane_base Threads::Threads)

corvane_test(platform_thread_test WINDOWS
  SOURCES thread_test.cc
  LIBS corvane_platform_thread)
