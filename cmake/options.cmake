# The product's compiled-in configuration. The defaults are the product's
# placeholders; the test presets put loopback addresses here.
set(INST_TRACKER_URL "http://203.0.113.7:6969/announce" CACHE STRING
    "Announce address of the HTTP tracker")
set(INST_DOWNLOAD_SERVER "http://download.tessaral.example" CACHE STRING
    "Base address of the download server (web seed and .torrent files)")
set(INST_MINISIGN_PUBKEY "" CACHE STRING
    "minisign public keys (base64, second line of a .pub file) that sign the .torrent files, several separated by ';' while a key is rotated; empty refuses every .torrent")
option(INST_TEST_KEY "Make a throwaway minisign key at configure time and compile its public key in" OFF)
set(INST_INSTALL_MODE_DEFAULT "1" CACHE STRING
    "Compiled-in default of install_mode: 1 asks to install now, 0 asks about the one-click installation")
option(INST_TEST_HOOKS "Compile in the hooks through which tests set install_mode, hold the installer thread and make the Linux layer fail" OFF)
set(INST_WEB_SEED_FLOOR_KIB "1024" CACHE STRING
    "Download pace in KiB/s that the web seeds make up when the peers fall short of it; 0: web seeds always at full speed")
option(INST_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(INST_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(INST_BUILD_TESTS "Build the tests" ON)
option(INST_BUILD_BENCH "Build the benchmarks" ON)
option(INST_BUILD_WINE_TESTS "Windows builds: also the Windows programs of the Wine runs (scripts/run-windows-tests)" OFF)

if(NOT INST_INSTALL_MODE_DEFAULT MATCHES "^[01]$")
  message(FATAL_ERROR "INST_INSTALL_MODE_DEFAULT must be 0 or 1")
endif()

if(NOT INST_WEB_SEED_FLOOR_KIB MATCHES "^[0-9]+$" OR INST_WEB_SEED_FLOOR_KIB GREATER 2000000)
  message(FATAL_ERROR "INST_WEB_SEED_FLOOR_KIB must be a whole number of KiB/s from 0 to 2000000")
endif()

# A program without a key refuses every release, and one with the throwaway
# key accepts releases signed by whoever holds the build folder: neither may
# pass for the product, so both mistakes stop the configuration.
if(INST_TEST_KEY AND NOT INST_MINISIGN_PUBKEY STREQUAL "")
  message(FATAL_ERROR "INST_MINISIGN_PUBKEY is given, and INST_TEST_KEY=ON would compile the throwaway key in "
    "its place: configure a release preset (release, windows-release, windows-i686-release) for your key")
endif()
if(NOT INST_TEST_KEY AND INST_MINISIGN_PUBKEY STREQUAL "")
  message(FATAL_ERROR "No INST_MINISIGN_PUBKEY: a program without a key refuses every release. Give the public "
    "key that scripts/publish --keygen printed (-DINST_MINISIGN_PUBKEY=RW...; README, \"1. A key pair, once\"), "
    "or -DINST_TEST_KEY=ON for a development build")
endif()

if(INST_TEST_KEY)
  set(INST_TEST_KEY_DIR ${CMAKE_BINARY_DIR}/testkey)
  if(NOT EXISTS ${INST_TEST_KEY_DIR}/inst.pub)
    find_program(MINISIGN minisign REQUIRED)
    file(MAKE_DIRECTORY ${INST_TEST_KEY_DIR})
    execute_process(
      COMMAND ${MINISIGN} -G -W -p ${INST_TEST_KEY_DIR}/inst.pub -s ${INST_TEST_KEY_DIR}/inst.key
      RESULT_VARIABLE key_result OUTPUT_QUIET)
    if(NOT key_result EQUAL 0)
      message(FATAL_ERROR "minisign could not make the test key")
    endif()
  endif()
  file(STRINGS ${INST_TEST_KEY_DIR}/inst.pub pub_lines)
  list(GET pub_lines 1 INST_MINISIGN_PUBKEY)
  message(STATUS "Compiling in the throwaway test key from ${INST_TEST_KEY_DIR}")
endif()

# A mistyped key would build a program that refuses every release.
foreach(key IN LISTS INST_MINISIGN_PUBKEY)
  string(STRIP "${key}" key)
  if(NOT key STREQUAL "" AND NOT key MATCHES "^RW[A-Za-z0-9+/]+$")
    message(FATAL_ERROR "INST_MINISIGN_PUBKEY: '${key}' is not a minisign public key (the second line of its .pub file)")
  endif()
  string(LENGTH "${key}" key_length)
  if(NOT key STREQUAL "" AND NOT key_length EQUAL 56)
    message(FATAL_ERROR "INST_MINISIGN_PUBKEY: '${key}' is not a minisign public key (56 characters)")
  endif()
endforeach()
