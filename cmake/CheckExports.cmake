# ctest script: the shipped library exports its public interface only.
# Internal namespaces (all lower-case ones but the public stdstring) and the
# private classes must not appear in the dynamic symbol table.
execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(bad "")
# Only the symbol's own qualified name counts: unoptimised builds also export
# instantiations of standard templates over internal types (iterator
# comparisons), which belong to the standard library's namespace.
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]* [A-Za-z] (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(name MATCHES "^VELLORA::([a-z_][a-z0-9_]*)::" AND NOT CMAKE_MATCH_1 STREQUAL "stdstring")
    list(APPEND bad "${line}")
  elseif(name MATCHES "^VELLORA::[A-Za-z0-9_]*Private::")
    list(APPEND bad "${line}")
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "internal symbols exported from ${LIBRARY}:\n  ${text}")
endif()
message(STATUS "exports of ${LIBRARY}: public interface only")
