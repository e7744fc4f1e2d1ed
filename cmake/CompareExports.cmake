# ctest script: the DLL exports the same interface as the Linux library.
#   -DWINDOWS_LIST=<exports.txt of this build> -DLINUX_LIST=<exports.txt of a Linux build>
#   -DPORTING=docs/PORTING.md
# Both lists come from CheckExports.cmake. Compared are the library's own
# names with their parameter types, spelled alike on both platforms (64-bit
# integers, va_list, FILE); left out are the standard library's instantiations
# (ELF exports them, PE does not), the typeinfo names and the vtables (emitted
# where each compiler puts them), and the functions that PORTING.md lists as
# existing on one platform only.
cmake_minimum_required(VERSION 3.16)
if(NOT EXISTS "${LINUX_LIST}")
  message(STATUS "no Linux export list at ${LINUX_LIST}: build and test the Linux library first (make test)")
  message("SKIPPED: no Linux export list")
  return()
endif()

# Names of the table under "## Exported on one platform only": rows
# "| `Qualified::name` | Linux or Windows | why |".
set(one_platform "")
file(STRINGS "${PORTING}" porting)
set(in_section OFF)
foreach(line IN LISTS porting)
  if(line MATCHES "^## ")
    set(in_section OFF)
    if(line MATCHES "^## Exported on one platform only")
      set(in_section ON)
    endif()
  elseif(in_section AND line MATCHES "^\\| `([^`]+)` \\|")
    list(APPEND one_platform "${CMAKE_MATCH_1}")
  endif()
endforeach()

function(normalized file out)
  file(STRINGS "${file}" lines)
  set(result "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(typeinfo name for|vtable for) ")
      continue()
    endif()
    string(REPLACE "long long" "long" line "${line}")
    string(REPLACE "__va_list_tag*" "va_list" line "${line}")
    string(REGEX REPLACE "(char const\\*, )char\\*\\)" "\\1va_list)" line "${line}")
    string(REPLACE "_IO_FILE*" "FILE*" line "${line}")
    string(REPLACE "_iobuf*" "FILE*" line "${line}")
    string(FIND "${line}" "(" paren)
    if(paren GREATER -1)
      string(SUBSTRING "${line}" 0 ${paren} name)
    else()
      set(name "${line}")
    endif()
    if(name MATCHES "(^| )(std|__gnu_cxx)::")
      continue()
    endif()
    if(name IN_LIST one_platform)
      continue()
    endif()
    list(APPEND result "${line}")
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

normalized("${WINDOWS_LIST}" win)
normalized("${LINUX_LIST}" lin)
set(only_win ${win})
list(REMOVE_ITEM only_win ${lin})
set(only_lin ${lin})
list(REMOVE_ITEM only_lin ${win})
if(only_win OR only_lin)
  list(JOIN only_win "\n  " a)
  list(JOIN only_lin "\n  " b)
  message(FATAL_ERROR "the exported interfaces differ (list a platform-only function in docs/PORTING.md):\n"
    "only in the DLL:\n  ${a}\nonly in the Linux library:\n  ${b}")
endif()
list(LENGTH win count)
message(STATUS "the DLL and the Linux library export the same ${count} names")
