# 64-bit Windows (x86_64-w64-mingw32).
set(INST_MINGW_TRIPLET x86_64-w64-mingw32)
set(INST_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
