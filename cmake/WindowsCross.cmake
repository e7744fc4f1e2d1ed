# The cross build for Windows (mingw-w64 on Debian): the compiler's runtime
# DLLs, and the Wine runner that ctest uses as CMAKE_CROSSCOMPILING_EMULATOR.
#
# The programs link the compiler's runtime as DLLs (libstdc++-6, libgcc_s_*,
# libwinpthread-1) rather than statically: vlcommon.dll and the programs
# using it then share one C++ runtime, so exceptions cross the DLL's
# interface on both widths (the 32-bit compiler unwinds with DWARF tables,
# which a statically linked libgcc keeps per module) and one set of runtime
# state serves both. They are installed beside vlcommon.dll; under Wine the
# runner finds them where the compiler keeps them.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(vl_libgcc libgcc_s_seh-1.dll)
  set(VL_WINEARCH win64)
else()
  set(vl_libgcc libgcc_s_dw2-1.dll)
  set(VL_WINEARCH win32)
endif()

set(VL_MINGW_RUNTIME_DLLS "")
set(vl_runtime_dirs "")
foreach(dll libstdc++-6.dll ${vl_libgcc} libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "the compiler's runtime ${dll} was not found")
  endif()
  get_filename_component(path "${path}" REALPATH)
  get_filename_component(dir "${path}" DIRECTORY)
  list(APPEND VL_MINGW_RUNTIME_DLLS "${path}")
  list(APPEND vl_runtime_dirs "${dir}")
endforeach()
list(REMOVE_DUPLICATES vl_runtime_dirs)

# Shipped beside vlcommon.dll.
install(FILES ${VL_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})

# The runner: a private Wine prefix inside the build tree, made on first use;
# vlcommon.dll and the runtime DLLs found through WINEPATH.
set(VL_WINEPREFIX "${PROJECT_BINARY_DIR}/wineprefix")
set(VL_WINEPATH ${vl_runtime_dirs} "${PROJECT_BINARY_DIR}/src")
list(JOIN VL_WINEPATH ";" VL_WINEPATH)
configure_file("${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in" "${PROJECT_BINARY_DIR}/wine-run" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_BINARY_DIR}/wine-run")
endif()

# Tests excluded under Wine (tests/wine-excluded.txt, one test and its reason
# a line): ctest in this build skips them.
set(vl_excluded_file "${PROJECT_SOURCE_DIR}/tests/wine-excluded.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${vl_excluded_file}")
file(STRINGS "${vl_excluded_file}" vl_excluded_lines)
set(vl_excluded "")
foreach(line IN LISTS vl_excluded_lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT line MATCHES "^([^ \t]+)[ \t]+[^ \t]")
    message(FATAL_ERROR "tests/wine-excluded.txt: a test without its reason: ${line}")
  endif()
  list(APPEND vl_excluded "${CMAKE_MATCH_1}")
endforeach()
list(JOIN vl_excluded "\" \"" vl_excluded_text)
if(vl_excluded)
  set(vl_excluded_text "\"${vl_excluded_text}\"")
endif()
file(WRITE "${PROJECT_BINARY_DIR}/CTestCustom.cmake"
  "# Generated from tests/wine-excluded.txt.\nset(CTEST_CUSTOM_TESTS_IGNORE ${vl_excluded_text})\n")
