# The Windows twin of TestConsumer.cmake: installs the cross-built library
# into a staging prefix, cross-builds examples/consumer against the installed
# package as an outside project would, and runs it under Wine with the
# prefix's bin/ as the only place for DLLs (the package brings its runtime).
include("${CMAKE_CURRENT_LIST_DIR}/StageInstall.cmake")
foreach(file bin/vlcommon.dll lib/libvlcommon.dll.a include/vlcommon/vlcommon.h
             include/vlcommon/frame/VLVersion.h lib/cmake/VLCommon/VLCommonConfig.cmake)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "the package lacks ${file}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/examples/consumer" -B "${WORK_DIR}/build"
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DVLCommon_DIR=${prefix}/lib/cmake/VLCommon
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the consumer failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}/build" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the consumer failed: ${rc}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env "VLWINE_PATH_ONLY=${prefix}/bin"
    ${RUNNER} "${WORK_DIR}/build/consumer.exe"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer failed: ${rc}")
endif()

# The installed tool runs from the prefix: the DLLs lie beside it.
if(WITH_VLTOOL)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "VLWINE_PATH_ONLY=${prefix}/bin"
      ${RUNNER} "${prefix}/bin/vltool.exe" help
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "usage")
    message(FATAL_ERROR "the installed vltool does not run: ${rc} ${out} ${err}")
  endif()
endif()
