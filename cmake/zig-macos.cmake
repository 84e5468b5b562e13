# Cross-compiles for macOS 11 and later on Linux with Zig's clang, which
# carries Apple's SDK headers and the libSystem stubs to link against.
# scripts/macos-cross sets these:
#
#   CORVANE_ZIG         the zig program (scripts/install-zig)
#   CORVANE_MACOS_ARCH  aarch64 or x86_64
#   CORVANE_ZIG_CACHE   a writable folder for Zig's caches, shared by both
#                       architectures: Zig builds its libc++ there once
#   CORVANE_MACOS_ROOT  where header-only dependencies are found (nlohmann/json)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
    CORVANE_ZIG CORVANE_MACOS_ARCH CORVANE_ZIG_CACHE CORVANE_MACOS_ROOT)
foreach(variable IN LISTS CMAKE_TRY_COMPILE_PLATFORM_VARIABLES)
  if(NOT ${variable})
    message(FATAL_ERROR "zig-macos.cmake: set ${variable}")
  endif()
endforeach()
if(NOT CORVANE_MACOS_ARCH MATCHES "^(aarch64|x86_64)$")
  message(FATAL_ERROR "zig-macos.cmake: CORVANE_MACOS_ARCH is aarch64 or x86_64")
endif()

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20)  # Darwin 20 is macOS 11
set(CMAKE_SYSTEM_PROCESSOR ${CORVANE_MACOS_ARCH})
# CMake learns this by linking with -v, which Zig's linker refuses.
set(CMAKE_SIZEOF_VOID_P 8)

# CMake wants one program per tool; each wrapper names Zig's tool, the
# target (macOS 11.0 is the minimum the programs are marked with) and the caches.
set(corvane_zig_target ${CORVANE_MACOS_ARCH}-macos.11.0-none)
set(corvane_zig_wrappers ${CORVANE_ZIG_CACHE}/wrappers/${CORVANE_MACOS_ARCH})
foreach(tool cc c++ ar ranlib)
  if(tool MATCHES "^c")
    set(arguments "${tool} -target ${corvane_zig_target}")
  else()
    set(arguments "${tool}")
  endif()
  set(text "#!/bin/sh\n"
           "ZIG_GLOBAL_CACHE_DIR='${CORVANE_ZIG_CACHE}/global' ZIG_LOCAL_CACHE_DIR='${CORVANE_ZIG_CACHE}/local'\n"
           "export ZIG_GLOBAL_CACHE_DIR ZIG_LOCAL_CACHE_DIR\n"
           "exec '${CORVANE_ZIG}' ${arguments} \"$@\"\n")
  string(CONCAT text ${text})
  set(wrapper ${corvane_zig_wrappers}/${tool})
  set(old "")
  if(EXISTS ${wrapper})
    file(READ ${wrapper} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${wrapper} "${text}")
    file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  endif()
endforeach()

set(CMAKE_C_COMPILER ${corvane_zig_wrappers}/cc)
set(CMAKE_CXX_COMPILER ${corvane_zig_wrappers}/c++)
set(CMAKE_AR ${corvane_zig_wrappers}/ar CACHE FILEPATH "Zig's archiver")
set(CMAKE_RANLIB ${corvane_zig_wrappers}/ranlib CACHE FILEPATH "Zig's ranlib")
# CMake asks for one on Darwin; nothing here has an install name to change.
find_program(CMAKE_INSTALL_NAME_TOOL NAMES llvm-install-name-tool-14 llvm-install-name-tool REQUIRED)

# Unoptimised code (the tests) would get Zig's UBSan traps and, like all
# code, DWARF: nothing here runs, so neither is worth its compile time.
# Zig builds a libc++ for each optimisation level it links at; CMake's
# compiler identification links a program too, so it is given the level
# every link of the build uses, and the libc++ it makes is the one kept.
set(CMAKE_C_FLAGS_INIT "-fno-sanitize=all -g0 -O3")
set(CMAKE_CXX_FLAGS_INIT "-fno-sanitize=all -g0 -O3")
# Zig's linker writes the path of every object file it links into the
# program's debug map, which would make the program's bytes depend on
# where the tree was built; there is no debug information to map anyway.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-S")

# Nothing of the Linux host may be found: its headers and libraries would
# slip into the macOS programs.
set(CMAKE_FIND_ROOT_PATH ${CORVANE_MACOS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
