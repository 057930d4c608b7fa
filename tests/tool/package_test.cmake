# cmake -P: install the build into a scratch prefix, then build and run the consumer program
# against it through find_package(torvex) and through pkg-config, and run the installed tool.
#   BUILD_DIR WORK_DIR CONSUMER_DIR LIBDIR C_COMPILER EXAMPLES
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(f include/torvex.h ${LIBDIR}/cmake/torvex/torvexConfig.cmake ${LIBDIR}/cmake/torvex/torvexConfigVersion.cmake
          ${LIBDIR}/cmake/torvex/torvexTargets.cmake ${LIBDIR}/pkgconfig/torvex.pc bin/torvex-pca)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB libs ${prefix}/${LIBDIR}/libtorvex.so*)
if(NOT libs)
  message(FATAL_ERROR "not installed: ${LIBDIR}/libtorvex.so")
endif()

# find_package(torvex) -> torvex::torvex
step("configure the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-build
     -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON)
step("build the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
step("run the consumer built with CMake" ${WORK_DIR}/cmake-build/consumer)
if(NOT step_output STREQUAL "torvex package: ok\n")
  message(FATAL_ERROR "consumer built with CMake printed: ${step_output}")
endif()

# pkg-config torvex, the installed copy alone
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
step("pkg-config --cflags" pkg-config --cflags torvex)
separate_arguments(cflags UNIX_COMMAND "${step_output}")
step("pkg-config --libs" pkg-config --libs torvex)
separate_arguments(libs UNIX_COMMAND "${step_output}")
step("pkg-config --variable=libdir" pkg-config --variable=libdir torvex)
string(STRIP "${step_output}" libdir)
step("pkg-config --modversion" pkg-config --modversion torvex)
string(STRIP "${step_output}" version)
message(STATUS "pkg-config: torvex ${version}: ${cflags} ${libs}")
step("compile the consumer with pkg-config" ${C_COMPILER} ${cflags} ${CONSUMER_DIR}/consumer.c -o ${WORK_DIR}/pc-consumer
     ${libs} -lm -Wl,-rpath,${libdir})
step("run the consumer built with pkg-config" ${WORK_DIR}/pc-consumer)
if(NOT step_output STREQUAL "torvex package: ok\n")
  message(FATAL_ERROR "consumer built with pkg-config printed: ${step_output}")
endif()

# The installed tool finds the installed library beside it.
step("run the installed torvex-pca" ${prefix}/bin/torvex-pca --vars Murder,Assault ${EXAMPLES}/usarrests.csv)
if(NOT step_output MATCHES "Eigenvectors")
  message(FATAL_ERROR "installed torvex-pca printed: ${step_output}")
endif()
