# Build speed matters on 2-core CI machines: use ccache and lld when present.
find_program(TOLVA_CCACHE ccache)
if(TOLVA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # The settings travel with every compile command: precompiled headers are only
  # cacheable with this sloppiness, and a base folder lets fresh clones in other
  # folders (CI) hit the cache of earlier ones.
  set(CMAKE_CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    ${TOLVA_CCACHE})
endif()

find_program(TOLVA_LLD ld.lld)
if(TOLVA_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The test build compiles the sources in batches: each batch parses the shared
# headers and instantiates the common templates (Qt containers, gtest matchers)
# once instead of once per file, which cuts a third of the library objects'
# compile time and more of the tests'. Eight files a batch keeps most of that
# gain while a one-line change still recompiles only seven neighbours; larger
# batches save little more and make every edit-and-rerun slower. File-local
# names must then be unique within a batch: scripts/unity-check finds clashes.
# Developer builds (scripts/run) and release benchmarks compile file by file.
option(TOLVA_UNITY_BUILD "Compile the sources in batches of eight (unity build)" OFF)
if(TOLVA_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Coroutine frames trip this warning spuriously with g++ 12.
  add_compile_options(-Wno-mismatched-new-delete)
endif()

# The test build runs under AddressSanitizer and UndefinedBehaviorSanitizer, so a
# use after scope or free, a leak or undefined behaviour fails the test that meets
# it rather than crashing an optimised build later. Undefined behaviour aborts at
# once instead of printing and going on. How the tests run the sanitizers is set
# in TolvaTargets.cmake. The dynamic-type check (vptr) is left out: it instruments
# every member call and downcast of a polymorphic class, a fifth of the test
# build's compile time, and the calls on destroyed objects it mostly meets are
# reported by AddressSanitizer already.
option(TOLVA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TOLVA_SANITIZE)
  set(tolva_sanitizer_flags
    -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${tolva_sanitizer_flags})
  add_link_options(${tolva_sanitizer_flags})
endif()
