# 64-bit Windows, the test build of the same sources, run under Wine's 64-bit loader:
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# CTest runs the test programs through it (the caller provides WINEPREFIX).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
