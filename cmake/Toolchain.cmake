# Build speed matters on 2-core CI machines: use ccache and lld when present.
find_program(TOLVA_CCACHE ccache)
if(TOLVA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TOLVA_CCACHE})
  # Precompiled headers and ccache only agree with these sloppiness settings.
  set(ENV{CCACHE_SLOPPINESS} "pch_defines,time_macros,include_file_mtime,include_file_ctime")
endif()

find_program(TOLVA_LLD ld.lld)
if(TOLVA_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Coroutine frames trip this warning spuriously with g++ 12.
  add_compile_options(-Wno-mismatched-new-delete)
endif()
