# Protocol Buffers for both builds: the native protoc generates code, which is compiled against
# Debian's libprotobuf natively and against the cross-built static libprotobuf for Windows.
#
# Also usable as a script: `cmake -DRENAME_FILE=<f> -DFROM_NS=<a> -DTO_NS=<b> -P protobuf.cmake`
# moves the generated C++ code of one file from namespace <a> to <b> (package `log` would
# otherwise become namespace `log`, which clashes with the C library's log()).

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED RENAME_FILE)
  file(READ "${RENAME_FILE}" text)
  string(REPLACE "namespace ${FROM_NS} {" "namespace ${TO_NS} {" text "${text}")
  string(REPLACE "}  // namespace ${FROM_NS}\n" "}  // namespace ${TO_NS}\n" text "${text}")
  string(REPLACE "::${FROM_NS}::" "::${TO_NS}::" text "${text}")
  # Anything left means the generator emitted a form this rewrite does not know.
  string(REGEX MATCH "[^A-Za-z0-9_:]${FROM_NS}::" leftover "${text}")
  if(leftover)
    message(FATAL_ERROR "${RENAME_FILE}: unrewritten namespace use '${leftover}'")
  endif()
  file(WRITE "${RENAME_FILE}" "${text}")
  return()
endif()

find_program(CORVANE_PROTOC protoc REQUIRED)

if(WIN32)
  set(_pb_root "${CORVANE_DEPS}/protobuf")
  if(NOT EXISTS "${_pb_root}/lib/libprotobuf.a")
    message(FATAL_ERROR "cross-built protobuf missing at ${_pb_root}: run scripts/build-windows-deps.sh")
  endif()
  if(NOT TARGET protobuf::libprotobuf)
    add_library(protobuf::libprotobuf STATIC IMPORTED GLOBAL)
    set_target_properties(protobuf::libprotobuf PROPERTIES
      IMPORTED_LOCATION "${_pb_root}/lib/libprotobuf.a"
      INTERFACE_INCLUDE_DIRECTORIES "${_pb_root}/include")
  endif()
else()
  find_package(Protobuf REQUIRED)
  # Other directories (fuzz, bench) link it too.
  set_target_properties(protobuf::libprotobuf PROPERTIES IMPORTED_GLOBAL TRUE)
endif()

# corvane_protobuf_generate(OUT_VAR ROOT dir FILES a.proto... [RENAME file.proto=from:to...])
# Runs protoc -I ROOT on each file (named relative to ROOT, which is also the name it registers
# under) into ${CMAKE_CURRENT_BINARY_DIR}/gen and appends the generated .pb.cc/.pb.h to OUT_VAR.
function(corvane_protobuf_generate out_var)
  cmake_parse_arguments(P "" "ROOT" "FILES;RENAME" ${ARGN})
  set(gen_dir "${CMAKE_CURRENT_BINARY_DIR}/gen")
  set(outputs)
  foreach(proto IN LISTS P_FILES)
    string(REGEX REPLACE "\\.proto$" "" stem "${proto}")
    set(cc "${gen_dir}/${stem}.pb.cc")
    set(h "${gen_dir}/${stem}.pb.h")
    set(rename_cmds)
    foreach(r IN LISTS P_RENAME)
      if(r MATCHES "^${proto}=([A-Za-z_]+):([A-Za-z_]+)$")
        foreach(f "${cc}" "${h}")
          list(APPEND rename_cmds COMMAND ${CMAKE_COMMAND} -DRENAME_FILE=${f}
               -DFROM_NS=${CMAKE_MATCH_1} -DTO_NS=${CMAKE_MATCH_2}
               -P "${PROJECT_SOURCE_DIR}/cmake/protobuf.cmake")
        endforeach()
      endif()
    endforeach()
    add_custom_command(
      OUTPUT "${cc}" "${h}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${gen_dir}"
      COMMAND ${CORVANE_PROTOC} -I "${P_ROOT}" --cpp_out=${gen_dir} "${P_ROOT}/${proto}"
      ${rename_cmds}
      DEPENDS "${P_ROOT}/${proto}" "${PROJECT_SOURCE_DIR}/cmake/protobuf.cmake"
      COMMENT "protoc ${proto}"
      VERBATIM)
    list(APPEND outputs "${cc}" "${h}")
  endforeach()
  set(${out_var} ${${out_var}} ${outputs} PARENT_SCOPE)
endfunction()
