# The closing pause.
add_library(corvane_installer_pause pause.cc)
target_link_libraries(corvane_installer_pause PUBLIC corvane_input)

corvane_test(installer_pause_test WINDOWS
  SOURCES pause_test.cc
  LIBS corvane_installer_pause)
