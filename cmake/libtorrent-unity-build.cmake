# Included at the end of libtorrent's project() (CMAKE_PROJECT_INCLUDE) for its
# unity build (scripts/build-windows-deps): puff.cpp defines the macro `local`
# for the rest of its translation unit, which breaks the sources after it in a
# batch, so it is compiled on its own.
set_source_files_properties(src/puff.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
