# Installs the built library into a staging prefix, then configures, builds
# and runs examples/consumer and the examples against it as an outside
# project would, and runs the installed vltool.
include("${CMAKE_CURRENT_LIST_DIR}/StageInstall.cmake")

set(flags "")
if(SANITIZE STREQUAL "address")
  set(flags "-fsanitize=address,undefined")
elseif(SANITIZE STREQUAL "thread")
  set(flags "-fsanitize=thread")
endif()

# Configures and builds source as an outside project in binary, against the
# staged prefix.
function(build_outside what source binary)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${source}" -B "${binary}"
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
      "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring ${what} failed: ${rc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${binary}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building ${what} failed: ${rc}")
  endif()
endfunction()

build_outside("the consumer" "${SOURCE_DIR}/examples/consumer" "${WORK_DIR}/build")
execute_process(COMMAND "${WORK_DIR}/build/consumer" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer failed: ${rc}")
endif()

# The installed tool runs from the prefix without help: its run path finds
# the library.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${prefix}/bin/vltool" help
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "usage")
  message(FATAL_ERROR "the installed vltool does not run: ${rc} ${out} ${err}")
endif()

# The examples, as an outside project too; each must run.
build_outside("the examples" "${SOURCE_DIR}/examples" "${WORK_DIR}/examples")
foreach(example epoll_host glib_host qt_host)
  if(EXISTS "${WORK_DIR}/examples/example_${example}")
    execute_process(COMMAND "${WORK_DIR}/examples/example_${example}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "example ${example} failed: ${rc}")
    endif()
  elseif(NOT example STREQUAL "qt_host")
    message(FATAL_ERROR "example ${example} was not built")
  endif()
endforeach()
execute_process(COMMAND "${WEB_RUN}" "${WORK_DIR}/examples/example_status_poller" "@DEAD@;@SERVER@"
    "${WORK_DIR}/status.ini" 3
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "example status_poller failed: ${rc}")
endif()

# pkg-config must describe the same library.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${prefix}/lib/pkgconfig"
      ${PKG_CONFIG} --libs --cflags vlcommon
    RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "-lvlcommon")
    message(FATAL_ERROR "pkg-config does not know vlcommon: ${out}")
  endif()
endif()
