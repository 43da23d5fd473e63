# Every dependency comes from the system's packages (scripts/install-deps); on
# Windows, libtorrent and libsodium are MinGW builds of Debian's sources made
# by scripts/build-windows-deps (the toolchain file names their prefix).
if(WIN32)
  if(NOT EXISTS "${INST_WINDOWS_DEPS_PREFIX}/lib/libtorrent-rasterbar.a")
    message(FATAL_ERROR "No MinGW libtorrent in ${INST_WINDOWS_DEPS_PREFIX}: run scripts/build-windows-deps")
  endif()
  # libtorrent's package config looks for Boost again: the headers only, through
  # the folder that holds nothing but a link to Debian's Boost headers.
  set(Boost_NO_BOOST_CMAKE ON)
  set(Boost_INCLUDE_DIR "${INST_WINDOWS_DEPS_DIR}/boost-include" CACHE PATH "Boost headers")
endif()
find_package(Threads REQUIRED)
find_package(LibtorrentRasterbar 2.0 CONFIG REQUIRED)
# The library's target asks Debug builds for TORRENT_USE_ASSERTS, which adds
# members to the library's own classes; the library was built without it, so
# a Debug build would see other offsets than the library's code (a plug-in
# that sets a connection's range wrote beside it).
get_target_property(libtorrent_definitions LibtorrentRasterbar::torrent-rasterbar INTERFACE_COMPILE_DEFINITIONS)
if(libtorrent_definitions)
  list(FILTER libtorrent_definitions EXCLUDE REGEX "TORRENT_USE_ASSERTS")
  set_property(TARGET LibtorrentRasterbar::torrent-rasterbar
               PROPERTY INTERFACE_COMPILE_DEFINITIONS "${libtorrent_definitions}")
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
if(WIN32)
  # The static library: no dllimport or visibility decorations.
  set_property(TARGET PkgConfig::SODIUM APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
else()
  find_package(CURL REQUIRED)
endif()
if(INST_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
