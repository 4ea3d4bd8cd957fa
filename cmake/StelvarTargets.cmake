# Helpers shared by every folder's CMakeLists.txt.

# Library sources compile in batches too: the Qt and standard headers most
# files include cost more than their own code. Names a file keeps to itself
# therefore live in a namespace of their own or have a name no sibling uses.
option(STELVAR_UNITY_LIBS "Compile each library in batches of sources" ON)
set(STELVAR_UNITY_LIB_BATCH 8 CACHE STRING "Library sources compiled together in one batch")

# stelvar_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library whose headers are included by path from the project root,
# e.g. #include "platform/rtl/Format.h".
function(stelvar_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    # A folder whose sources are still to come: headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  if(STELVAR_UNITY_LIBS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${STELVAR_UNITY_LIB_BATCH})
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# stelvar_test(<target> SOURCES ... LIBS ...)
# One GoogleTest program per folder. CTest runs it in shards, each a process
# that runs every n-th test: starting a process under the sanitizers costs
# more CPU than most tests take, so one process per test case would spend
# the larger part of a test run on start-ups. Run the program itself with
# --gtest_filter to pick single tests.
# Test sources are compiled in batches: most of a test file's compile time
# goes to the test framework's headers and templates, which a batch pays once.
# Each test file keeps its names in a namespace of its own, so batching never
# makes two files' helpers collide.
option(STELVAR_UNITY_TESTS "Compile each test program in batches of sources" ON)
set(STELVAR_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one batch")
set(STELVAR_TEST_SHARDS 6 CACHE STRING "Processes CTest runs each test program in")
# LOG_WATCH puts the diagnostic log's watch into the program: a test fails
# on an error entry it did not declare (tests/support/LogWatch.h).
function(stelvar_test target)
  cmake_parse_arguments(ARG "LOG_WATCH" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${target} ${ARG_SOURCES})
  if(STELVAR_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${STELVAR_UNITY_BATCH})
    # A batched file counts as an included one, and a fixture in the file's
    # own anonymous namespace would then be warned about in every test.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  # The program's code keeps its build's flags; the test code itself gains
  # little from optimising. Under the sanitizers -O1 makes the test
  # framework's expansions cost three times the compile time of -Og, and the
  # optimised build's test code needs no debug information and compiles in
  # two thirds of the time at -O0 against -O1.
  if(STELVAR_SANITIZE)
    target_compile_options(${target} PRIVATE -Og)
  else()
    target_compile_options(${target} PRIVATE -O0 -g0)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_LOG_WATCH)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:stelvar_test_logwatch>)
    target_link_libraries(${target} PRIVATE stelvar_test_logwatch)
  endif()
  # Temporary files go to a folder of the build's own: the folder choosers
  # under test list every sibling of the folders they open, and a shared
  # temporary folder with thousands of entries made each one take seconds.
  set(temp "${CMAKE_CURRENT_BINARY_DIR}/tmp")
  file(MAKE_DIRECTORY "${temp}")
  math(EXPR last "${STELVAR_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${target}.${shard} COMMAND ${target})
    set_tests_properties(${target}.${shard} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TMPDIR=${temp};GTEST_TOTAL_SHARDS=${STELVAR_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}"
      TIMEOUT 900)
  endforeach()
endfunction()
