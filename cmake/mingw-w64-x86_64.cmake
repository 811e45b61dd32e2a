# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers. The "-posix" variants
# carry std::thread and std::mutex (winpthreads); the runtime is linked in statically so the
# programs run from a bare folder, under Wine or on a PC without any MinGW libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(UPGRADETOOL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${UPGRADETOOL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${UPGRADETOOL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${UPGRADETOOL_MINGW_TRIPLET}-windres)

# Libraries built for this compiler outside the system's folder (the window's toolkit, see
# scripts/windows) sit under UPGRADETOOL_WINDOWS_PREFIX.
set(CMAKE_FIND_ROOT_PATH /usr/${UPGRADETOOL_MINGW_TRIPLET} ${UPGRADETOOL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Programs built here run under Wine when CMake or CTest need to start one.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
