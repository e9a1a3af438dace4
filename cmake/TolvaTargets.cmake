# Every Tolva library links the same Qt set, so all of them share one precompiled
# header and identical compile definitions.
add_library(tolva_common INTERFACE)
target_link_libraries(tolva_common INTERFACE
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::WebSockets Qt6::DBus
  Qt6::Svg Qt6::Concurrent
  QCoro6::Core QCoro6::Network QCoro6::WebSockets QCoro6::DBus)
target_compile_definitions(tolva_common INTERFACE
  QT_NO_KEYWORDS)
target_include_directories(tolva_common INTERFACE ${PROJECT_SOURCE_DIR}/src)
# libsecret's flags bring -pthread; every target takes it so the shared header stays valid.
target_compile_options(tolva_common INTERFACE -pthread)
target_link_options(tolva_common INTERFACE -pthread)

add_library(tolva_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(tolva_pch PUBLIC tolva_common)
target_precompile_headers(tolva_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h)

# tolva_library(<name> DEPENDS ...): the static library of the current source
# folder, made of every .cpp file in it.
function(tolva_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB compiled CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT compiled)
    # A folder whose code has not been written yet still links what it stands on.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE tolva_common ${ARG_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC tolva_common ${ARG_DEPENDS})
  target_precompile_headers(${name} REUSE_FROM tolva_pch)
endfunction()

# Tests share a second precompiled header that adds GoogleTest and Qt Test.
if(TOLVA_BUILD_TESTS)
  # Everything a test translation unit is compiled with, shared by the header.
  add_library(tolva_test_common INTERFACE)
  target_link_libraries(tolva_test_common INTERFACE tolva_common Qt6::Test GTest::gtest GTest::gmock)
  target_compile_definitions(tolva_test_common INTERFACE
    TOLVA_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  add_library(tolva_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(tolva_test_pch PUBLIC tolva_test_common)
  target_precompile_headers(tolva_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h ${PROJECT_SOURCE_DIR}/cmake/test_pch.h)
endif()

# tolva_test(<name> DEPENDS ... [SOURCES ...] [WRAPPER <command>] [TIMEOUT <s>]):
# one test executable per test folder (by default every *_test.cpp in it), its
# cases registered with CTest one by one so they run in parallel. WRAPPER runs
# the executable through a command, such as the keyring session; TIMEOUT gives
# each case longer than the usual 120 s.
function(tolva_test name)
  cmake_parse_arguments(ARG "" "WRAPPER;TIMEOUT" "SOURCES;DEPENDS" ${ARGN})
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
  if(ARG_WRAPPER)
    # Discovery and every case both run inside the wrapper; it must be set before
    # gtest_discover_tests reads it.
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${ARG_WRAPPER})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${name}." PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()
