# What every Tolva library is built with: Qt's core and the coroutine support,
# which the one precompiled header they share is made of. Each library adds the
# Qt modules its own sources include (tolva_library's QT), so the layers beneath
# the interface link no widget code; scripts/check-dependencies holds both lists
# to the includes.
add_library(tolva_common INTERFACE)
target_link_libraries(tolva_common INTERFACE Qt6::Core QCoro6::Core)
target_compile_definitions(tolva_common INTERFACE
  QT_NO_KEYWORDS)
target_include_directories(tolva_common INTERFACE ${PROJECT_SOURCE_DIR}/src)
# libsecret's flags bring -pthread; every target takes it so the shared header stays valid.
target_compile_options(tolva_common INTERFACE -pthread)
target_link_options(tolva_common INTERFACE -pthread)

add_library(tolva_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(tolva_pch PUBLIC tolva_common)
target_precompile_headers(tolva_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h)
# clang records its inputs' modification times in a precompiled header; a fresh
# clone gives every header a new time, so the header's bytes, which the compiler
# cache hashes for every file that uses it, would differ on each clone and no
# object would ever be found in the cache.
set(TOLVA_PCH_DETERMINISTIC "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
target_compile_options(tolva_pch PRIVATE ${TOLVA_PCH_DETERMINISTIC})

# tolva_library(<name> [QT <module> ...] [DEPENDS ...]): the static library of the
# current source folder, made of every .cpp file in it. QT names the Qt modules
# (Gui, Network ...) its sources include; DEPENDS the libraries whose headers they
# include, and nothing they only reach through those.
function(tolva_library name)
  cmake_parse_arguments(ARG "" "" "QT;DEPENDS" ${ARGN})
  list(TRANSFORM ARG_QT PREPEND Qt6::)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB compiled CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT compiled)
    # A folder whose code has not been written yet still links what it stands on.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE tolva_common ${ARG_QT} ${ARG_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC tolva_common ${ARG_QT} ${ARG_DEPENDS})
  target_precompile_headers(${name} REUSE_FROM tolva_pch)
endfunction()

# tolva_resources(<library> <name> PREFIX ... BASE ... FILES ...): files compiled
# into the library as the resource <name> (a QT_RESOURCE_ALIAS names a file in
# it). The resource is one of the library's own objects, linked into a program
# only with the code that reads it; that code registers it with
# Q_INIT_RESOURCE(<name>), which is what takes the object in.
function(tolva_resources library name)
  cmake_parse_arguments(ARG "" "PREFIX;BASE" "FILES" ${ARGN})
  set(entries "")
  foreach(file IN LISTS ARG_FILES)
    get_source_file_property(alias ${file} QT_RESOURCE_ALIAS)
    if(NOT alias)
      file(RELATIVE_PATH alias ${ARG_BASE} ${file})
    endif()
    string(APPEND entries "    <file alias=\"${alias}\">${file}</file>\n")
  endforeach()
  set(qrc ${CMAKE_CURRENT_BINARY_DIR}/${name}.qrc)
  file(CONFIGURE OUTPUT ${qrc} CONTENT
    "<RCC>\n  <qresource prefix=\"${ARG_PREFIX}\">\n${entries}  </qresource>\n</RCC>\n" @ONLY)
  qt_add_resources(compiled ${qrc})
  set_source_files_properties(${compiled} PROPERTIES
    SKIP_AUTOMOC ON SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${library} PRIVATE ${compiled})
endfunction()

# tolva_module(<name> SOURCES ... LINKS ... USED_BY <library>): a piece of the
# program built as a shared object of its own and loaded at its first use
# (src/os/optional_module.h), for code that links a large system library: the
# program's start then does not load and bind that library and the many it
# brings. It links Qt and the library in LINKS only, never a Tolva library. Every
# program that links USED_BY has it built, and finds it through its run path.
include(GNUInstallDirs)
# The build folder holds the program and its modules where an install puts them,
# so both find the modules by the same run path, relative to the program. An
# installed binary keeps the run path it was linked with: edited at install
# instead, the build's run path would carry an empty entry as room for the edit,
# which the loader reads as the current folder (a library planted in the folder
# the program is started from would be loaded). The tests and benchmarks, never
# installed, find the modules by the build folder's own path.
set(TOLVA_PROGRAM_DIR ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
set(TOLVA_MODULE_DIR ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR}/tolva)
list(APPEND CMAKE_BUILD_RPATH ${TOLVA_MODULE_DIR})
set(TOLVA_PROGRAM_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}/tolva")
function(tolva_module name)
  cmake_parse_arguments(ARG "" "USED_BY" "SOURCES;LINKS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tolva_common ${ARG_LINKS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${TOLVA_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON UNITY_BUILD OFF
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
  # A symbol it would take from the program fails at its loading, long after the
  # build; the release build refuses it here. The sanitizers' runtime does come
  # from the program.
  if(NOT TOLVA_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  add_dependencies(${ARG_USED_BY} ${name})
  install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tolva)
endfunction()

# Tests share a second precompiled header that adds GoogleTest and Qt Test.
if(TOLVA_BUILD_TESTS)
  # Everything a test translation unit is compiled with, shared by the header.
  add_library(tolva_test_common INTERFACE)
  # No absolute path may reach these flags: test objects must be the same in every
  # clone for the compiler cache (test data is found through support/fixtures.h).
  # Qt Test's widget helpers are part of its header only where the widgets are
  # linked; the UI tests use them, and every test shares the header.
  target_link_libraries(tolva_test_common INTERFACE tolva_common Qt6::Gui Qt6::Widgets Qt6::Test
    GTest::gtest GTest::gmock)
  # Whatever a build optimises, the tests' own code is only instrumented:
  # optimising test bodies, long runs of assertion macros, would take most of the
  # build's time and find nothing the libraries' build does not.
  target_compile_options(tolva_test_common INTERFACE -O0)
  add_library(tolva_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(tolva_test_pch PUBLIC tolva_test_common)
  target_precompile_headers(tolva_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h ${PROJECT_SOURCE_DIR}/cmake/test_pch.h)
  target_compile_options(tolva_test_pch PRIVATE ${TOLVA_PCH_DETERMINISTIC})
endif()

# Every test command starts with this launcher, the listing of a test executable's
# cases included. In the sanitized build it gives the sanitizers their options; see
# tests/support/leaks.supp for why leak detection stays on.
# The symbolizer must match the compiler: an older one on the search path fails
# to start, and a leak suppressed by function name is then reported after all.
find_program(TOLVA_SYMBOLIZER llvm-symbolizer HINTS /usr/lib/llvm-19/bin NO_DEFAULT_PATH)
set(TOLVA_TEST_LAUNCHER "")
if(TOLVA_SANITIZE)
  set(symbolizer "")
  if(TOLVA_SYMBOLIZER)
    set(symbolizer ASAN_SYMBOLIZER_PATH=${TOLVA_SYMBOLIZER})
  endif()
  set(TOLVA_TEST_LAUNCHER ${CMAKE_COMMAND} -E env ${symbolizer}
    ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1
    LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/leaks.supp:print_suppressions=0
    UBSAN_OPTIONS=print_stacktrace=1)
endif()

# On a machine too busy for the usual bounds the test command is given
# TOLVA_TEST_TIME_FACTOR (a whole number, 1 unless set): the waits inside the
# tests grow by it as they run (tests/support/event_wait.h and wait-bound.sh),
# and the time limits CTest gives the tests grow by it here, when the build is
# configured, as scripts/test does before every run.
set(TOLVA_TEST_TIME_FACTOR 1)
if("$ENV{TOLVA_TEST_TIME_FACTOR}" MATCHES "^[1-9][0-9]*$")
  set(TOLVA_TEST_TIME_FACTOR "$ENV{TOLVA_TEST_TIME_FACTOR}")
endif()

# tolva_test_timeout(<test> <seconds>): the time limit of a test registered with
# add_test, scaled.
function(tolva_test_timeout test seconds)
  math(EXPR limit "${seconds} * ${TOLVA_TEST_TIME_FACTOR}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
endfunction()

# tolva_test(<name> DEPENDS ... [SOURCES ...] [WRAPPER <command>] [TIMEOUT <s>]
#            [COSTS <suite> <s> ...]):
# one test executable per test folder (by default every *_test.cpp in it), its
# suites registered with CTest in groups, one test each (see TolvaTestSuites.cmake),
# so the groups run in parallel. WRAPPER runs the executable through a command, such
# as the keyring session; TIMEOUT gives each case longer than the usual 120 s.
# COSTS names the suites that run far longer than the rest, with their seconds:
# CTest starts the costliest tests first, but a fresh build folder has no costs
# measured, and a long suite that started last would run on alone at the end.
function(tolva_test name)
  cmake_parse_arguments(ARG "" "WRAPPER;TIMEOUT" "SOURCES;DEPENDS;COSTS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(NOT ARG_SOURCES)
      return()
    endif()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tolva_test_support ${ARG_DEPENDS} tolva_test_common)
  target_precompile_headers(${name} REUSE_FROM tolva_test_pch)
  set(prefix "")
  set(group_suites 10)
  if(ARG_WRAPPER)
    set(prefix "${name}.")
    # A wrapper's session (X server, bus, keyring) outlives a suite's fixture:
    # a tray host or a grab left by one suite meets the next, so these suites
    # keep a process each.
    set(group_suites 1)
  endif()
  set(command ${TOLVA_TEST_LAUNCHER} ${ARG_WRAPPER})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(TOLVA_SUITES_EXE [==[$<TARGET_FILE:${name}>]==])
set(TOLVA_SUITES_COMMAND [==[${command}]==])
set(TOLVA_SUITES_PREFIX [==[${prefix}]==])
set(TOLVA_SUITES_CASE_TIMEOUT ${ARG_TIMEOUT})
set(TOLVA_SUITES_TIME_FACTOR ${TOLVA_TEST_TIME_FACTOR})
set(TOLVA_SUITES_GROUP_SUITES ${group_suites})
set(TOLVA_SUITES_COSTS [==[${ARG_COSTS}]==])
set(TOLVA_SUITES_INCLUDE \"\${CMAKE_CURRENT_LIST_FILE}\")
set(TOLVA_SUITES_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/TolvaTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
