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

# Unity builds: a target compiles its sources in batches, each batch one translation unit, so that the
# headers and templates its files share are parsed, instantiated and instrumented once per batch rather
# than once per file; that halves the test command's build. Names private to a source file (anonymous
# namespace) must differ between the files of a target. -DCMAKE_UNITY_BUILD=OFF builds file by file.
if(NOT DEFINED CMAKE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
endif()
# The tests are many executables over the same static libraries: gold links each in half the time.
add_link_options(-fuse-ld=gold)

# Every target is threaded. libpipewire's flags define _REENTRANT (as -pthread does); defining it
# everywhere lets one set of precompiled headers serve targets with and without PipeWire.
add_compile_definitions(_REENTRANT)

# Parsing Qt Widgets is most of a view's compile time, so the views include them precompiled: the
# look's library (UI/Theme) makes the set and the libraries built with WIDGETS reuse it. Reusing a set
# takes the same compile flags and at least the Qt modules of the target that made it.
set(VARNICK_WIDGET_PRECOMPILED
  <QAccessible> <QApplication> <QImage> <QLabel> <QLineEdit> <QObject> <QPainter> <QString> <QTimer> <QWidget>
  <algorithm> <functional> <memory> <optional> <string> <vector>)

# varnick_library(NAME SOURCES ... [DEPS ...] [WIDGETS]): a static library of one layer or subsystem.
# Headers are included relative to src/ ("platform/log/Log.h", "Core/Rules.h"). WIDGETS: views that
# include the precompiled Qt Widgets.
function(varnick_library name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${VARNICK_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_WIDGETS AND name STREQUAL "varnick_ui_theme")
    target_precompile_headers(${name} PRIVATE ${VARNICK_WIDGET_PRECOMPILED})
  elseif(ARG_WIDGETS)
    target_precompile_headers(${name} REUSE_FROM varnick_ui_theme)
  endif()
  # Qt's moc runs only over libraries that declare QObject classes: the step costs each library a
  # scan and a compile even when it finds nothing.
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(stem ${source} NAME_WE)
    get_filename_component(folder ${source} DIRECTORY)
    if(folder)
      set(stem ${folder}/${stem})
    endif()
    foreach(file ${stem}.cpp ${stem}.h)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${file} declarations REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
        if(declarations)
          set_target_properties(${name} PROPERTIES AUTOMOC ON)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# Test code itself needs no heavy optimisation (the code under test keeps its own flags), and it is
# most of what the test command compiles. Under the sanitizers the program's code is checked by both;
# test code by AddressSanitizer only: UndefinedBehaviorSanitizer's checks of the GoogleTest and Qt
# templates that test code instantiates made a test file half again as slow to compile.
set(VARNICK_TEST_FLAGS ${VARNICK_WARNINGS} $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
if(VARNICK_SANITIZE)
  list(APPEND VARNICK_TEST_FLAGS -fno-sanitize=undefined)
endif()

# Parsing GoogleTest, Qt and the standard library is most of a test file's compile time, so test code
# includes them precompiled: varnick_test_support makes the set once and every test target reuses it
# (widget tests reuse varnick_widget_test_main's, which adds Qt Widgets). A target that reuses a set
# must compile with the same flags as the one that made it: test-side targets use VARNICK_TEST_FLAGS.
# Headers that read a target's own definitions (QTest reads QT_TESTCASE_BUILDDIR) stay out.
set(VARNICK_TEST_PRECOMPILED
  <gtest/gtest.h> <gmock/gmock.h>
  <QByteArray> <QCoreApplication> <QElapsedTimer> <QObject> <QProcess> <QString> <QTimer> <QUrl>
  <algorithm> <atomic> <chrono> <cmath> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <sstream> <string> <thread> <vector>)
set(VARNICK_WIDGET_TEST_PRECOMPILED ${VARNICK_TEST_PRECOMPILED}
  <QAccessible> <QApplication> <QImage> <QLabel> <QLineEdit> <QPainter> <QWidget>)

# varnick_test_code(TARGET [WIDGETS]): compiles a test-side target like the tests, reusing the precompiled set.
function(varnick_test_code target)
  cmake_parse_arguments(ARG "WIDGETS" "" "" ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${target} PRIVATE ${VARNICK_TEST_FLAGS})
  if(ARG_WIDGETS)
    target_precompile_headers(${target} REUSE_FROM varnick_widget_test_main)
  else()
    target_precompile_headers(${target} REUSE_FROM varnick_test_support)
  endif()
endfunction()

# varnick_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [SERIAL] [ALONE] [WIDGETS] [MOC] [OWN_NETWORK]): a GoogleTest executable
# whose cases CTest runs one by one, so that `ctest -j` spreads them over the cores. SERIAL keeps the
# executable's cases from running beside each other (for tests that share a port or an audio server).
# ALONE runs each case with nothing else beside it (for tests that hold the program to deadlines of
# a few tens of milliseconds, which a machine busy with other tests cannot keep; the release build runs
# them, the sanitizer build leaves them out). WIDGETS runs the cases
# inside a QApplication (on the offscreen platform unless QT_QPA_PLATFORM says otherwise). MOC runs Qt's
# moc over the sources, for tests that declare QObject classes of their own.
# LOCK NAME: a resource that tests of several executables share, such as "bridge-port" for the bridge's
# real port 48711; no two tests holding one name run at once. OWN_NETWORK runs each case in a network
# namespace of its own (tests/support/own-network.sh), so that another program on the machine holding
# the bridge's port cannot fail it.
function(varnick_test name)
  cmake_parse_arguments(ARG "SERIAL;ALONE;WIDGETS;MOC;OWN_NETWORK" "TIMEOUT;LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    set(test_main varnick_widget_test_main)
    varnick_test_code(${name} WIDGETS)
  else()
    set(test_main varnick_test_main)
    varnick_test_code(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock varnick_test_support ${test_main})
  set_target_properties(${name} PROPERTIES AUTOMOC ${ARG_MOC} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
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
  if(ARG_OWN_NETWORK)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/own-network.sh)
  endif()
  if(ARG_ALONE)
    list(APPEND props RUN_SERIAL ON)
  endif()
  # Tests held to deadlines of a few tens of milliseconds judge the release build; under the sanitizers
  # their code runs in the other tests against the audio server.
  if(ARG_ALONE AND VARNICK_SANITIZE)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  # Real-sound tests measure levels in real time: give each room on the machine.
  if("integration" IN_LIST ARG_LABELS)
    list(APPEND props PROCESSORS 2)
    set_target_properties(${name} PROPERTIES VARNICK_INTEGRATION ON)
  elseif(NOT VARNICK_UNIT_TESTS)
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# varnick_build_only_integration(FOLDER): leaves out of the default build every target of FOLDER and
# its subfolders but the integration tests (those marked VARNICK_INTEGRATION); what they need is
# built as their dependency.
function(varnick_build_only_integration folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(integration ${target} VARNICK_INTEGRATION)
    if(NOT integration)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    varnick_build_only_integration(${subfolder})
  endforeach()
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
