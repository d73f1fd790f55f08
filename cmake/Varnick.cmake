# Build helpers shared by every folder.
include_guard(GLOBAL)

set(VARNICK_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Woverloaded-virtual -Wnull-dereference)
if(VARNICK_WERROR)
  list(APPEND VARNICK_WARNINGS -Werror)
endif()

if(VARNICK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(VARNICK_SANITIZED=1)
  # GCC's maybe-uninitialized analysis gives false alarms inside the standard library once the
  # sanitizers instrument it; the release build keeps the warning.
  list(APPEND VARNICK_WARNINGS -Wno-maybe-uninitialized)
endif()

# varnick_library(NAME SOURCES ... [DEPS ...]): a static library of one layer or subsystem. Headers are
# included relative to src/ ("platform/log/Log.h", "Core/Rules.h").
function(varnick_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${VARNICK_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# Test code itself needs no heavy optimisation (the code under test keeps its own flags), and it is
# most of what the test command compiles.
set(VARNICK_TEST_OPTIMISATION $<$<CONFIG:RelWithDebInfo,Release>:-O1>)

# varnick_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [SERIAL] [ALONE] [WIDGETS]): a GoogleTest executable
# whose cases CTest runs one by one, so that `ctest -j` spreads them over the cores. SERIAL keeps the
# executable's cases from running beside each other (for tests that share a port or an audio server).
# ALONE runs each case with nothing else beside it (for tests that hold the program to deadlines of
# a few tens of milliseconds, which a machine busy with other tests cannot keep). WIDGETS runs the cases
# inside a QApplication (on the offscreen platform unless QT_QPA_PLATFORM says otherwise).
# LOCK NAME: a resource that tests of several executables share, such as "bridge-port" for the bridge's
# real port 48711; no two tests holding one name run at once.
function(varnick_test name)
  cmake_parse_arguments(ARG "SERIAL;ALONE;WIDGETS" "TIMEOUT;LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${VARNICK_WARNINGS} ${VARNICK_TEST_OPTIMISATION})
  if(ARG_WIDGETS)
    set(test_main varnick_widget_test_main)
  else()
    set(test_main varnick_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock varnick_test_support ${test_main})
  set_target_properties(${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  if(ARG_SERIAL AND ARG_LOCK)
    message(FATAL_ERROR "varnick_test(${name}): SERIAL and LOCK are one lock each; give one")
  elseif(ARG_SERIAL)
    list(APPEND props RESOURCE_LOCK ${name})
  elseif(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_LOCK})
  endif()
  if(ARG_ALONE)
    list(APPEND props RUN_SERIAL ON)
  endif()
  # Real-sound tests measure levels in real time: give each room on the machine.
  if("integration" IN_LIST ARG_LABELS)
    list(APPEND props PROCESSORS 2)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# varnick_benchmark(NAME SOURCES ... [DEPS ...] [QT_MAIN]): a Google Benchmark executable in
# build/benchmarks. QT_MAIN runs it inside a QCoreApplication.
function(varnick_benchmark name)
  cmake_parse_arguments(ARG "QT_MAIN" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_QT_MAIN)
    list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/benchmarks/support/QtBenchmarkMain.cpp)
    list(APPEND ARG_DEPS Qt6::Core)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/benchmarks)
  target_compile_options(${name} PRIVATE ${VARNICK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
endfunction()
