# 32-bit Windows (i686-w64-mingw32); on 64-bit Windows it runs under WOW64.
set(INST_MINGW_TRIPLET i686-w64-mingw32)
set(INST_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
