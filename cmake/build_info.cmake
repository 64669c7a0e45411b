# Writes build_info.cc from build_info.cc.in with the current git revision. Run at every build
# (cmake -P); the output is rewritten only when its text changes, so builds stay incremental.
# Inputs: SOURCE_DIR, TEMPLATE, OUTPUT, CORVANE_VERSION, CORVANE_DEFAULT_DOTNET_CHOICE.
set(CORVANE_GIT_HASH "0000000000000000000000000000000000000000")
find_program(_git git)
if(_git)
  execute_process(COMMAND ${_git} -C "${SOURCE_DIR}" rev-parse HEAD
                  OUTPUT_VARIABLE _hash RESULT_VARIABLE _rc ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_rc EQUAL 0 AND _hash MATCHES "^[0-9a-f]+$")
    string(LENGTH "${_hash}" _len)
    if(_len EQUAL 40)
      set(CORVANE_GIT_HASH "${_hash}")
    endif()
  endif()
endif()
configure_file("${TEMPLATE}" "${OUTPUT}.tmp" @ONLY)
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")
