# Cross-building ringflow.exe for 64-bit Windows with mingw-w64 (Debian:
# g++-mingw-w64-x86-64-posix, the variant whose std::thread runs on
# winpthreads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RINGFLOW_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${RINGFLOW_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RINGFLOW_MINGW_PREFIX}-windres)

# Libraries and headers come from the mingw-w64 sysroot only; programs run
# during the build come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${RINGFLOW_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
