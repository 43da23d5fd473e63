# cmake -DSOURCE=... -DFOLDER=... -DDEFINES=a,b -DMESSAGE=... -P configure_refused.cmake
# Configures SOURCE as the release preset does, with DEFINES, in a fresh
# FOLDER: passes when the configuration fails with MESSAGE.
file(REMOVE_RECURSE "${FOLDER}")
string(REPLACE "," ";" defines "${DEFINES}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${FOLDER}" -G Ninja -DCMAKE_BUILD_TYPE=Release
          -DINST_TEST_HOOKS=OFF -DINST_BUILD_TESTS=OFF -DINST_BUILD_BENCH=OFF ${defines}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${FOLDER}")
string(REGEX REPLACE "[ \n]+" " " flat "${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "the configuration succeeded:\n${output}")
endif()
string(FIND "${flat}" "${MESSAGE}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the configuration failed without \"${MESSAGE}\":\n${output}")
endif()
message(STATUS "refused: ${MESSAGE}")
