# 32-bit Windows (i686-w64-mingw32); on 64-bit Windows it runs under WOW64.
set(INST_MINGW_TRIPLET i686-w64-mingw32)
set(INST_MINGW_PROCESSOR i686)
# Two max_align_t on i686: MinGW's <stddef.h> aligns it to 8, GCC's (which
# includes MinGW's first) to 16, and a source's include order picks one.
# libtorrent sizes the handler storage inside peer_connection, torrent and
# session_impl by alignof(std::max_align_t), so sources that disagree lay those
# classes out differently and the program corrupts memory. Every source,
# libtorrent's (scripts/build-windows-deps) and the program's, includes
# <stddef.h> first and gets MinGW's. scripts/check-windows-layouts proves it.
set(CMAKE_CXX_FLAGS_INIT "-include stddef.h")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
