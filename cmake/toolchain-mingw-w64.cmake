# Cross build for Windows with MinGW-w64's posix thread-model compilers
# (std::thread needs winpthread). The including toolchain file sets
# INST_MINGW_TRIPLET; the dependencies built by scripts/build-windows-deps are
# searched in build/windows-deps/<arch>/prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${INST_MINGW_PROCESSOR})

set(CMAKE_C_COMPILER ${INST_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${INST_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${INST_MINGW_TRIPLET}-windres)

get_filename_component(INST_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(INST_WINDOWS_DEPS_DIR "${INST_SOURCE_ROOT}/build/windows-deps")
set(INST_WINDOWS_DEPS_PREFIX "${INST_WINDOWS_DEPS_DIR}/${INST_MINGW_PROCESSOR}/prefix")

# Only the MinGW sysroot and our own prefix; no Linux header or library leaks in.
set(CMAKE_FIND_ROOT_PATH /usr/${INST_MINGW_TRIPLET} ${INST_WINDOWS_DEPS_PREFIX})
set(CMAKE_PREFIX_PATH ${INST_WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the .pc files of our prefix.
set(ENV{PKG_CONFIG_LIBDIR} "${INST_WINDOWS_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
