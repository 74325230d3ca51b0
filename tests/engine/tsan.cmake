# ThreadSanitizer build (configured with -DVELMOR_TSAN=ON and clang): the project's own
# libraries instrumented, and one test executable of the threaded tests. Qt is not
# instrumented; tests/tsan/qtlocks.cpp annotates its mutex, semaphore and thread join for the
# sanitizer, and the sanitizer skips what uninstrumented libraries do through the C library
# (see tests/tsan/README.md).
enable_testing()
find_package(Qt5 REQUIRED COMPONENTS Test)
find_package(GTest REQUIRED)
include(GoogleTest)

add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
add_link_options(-fsanitize=thread)

add_subdirectory(${CMAKE_SOURCE_DIR}/platform ${CMAKE_BINARY_DIR}/platform)
add_subdirectory(${CMAKE_SOURCE_DIR}/blocks ${CMAKE_BINARY_DIR}/blocks)
add_subdirectory(${CMAKE_SOURCE_DIR}/plugin/host ${CMAKE_BINARY_DIR}/plugin/host)
add_subdirectory(${CMAKE_SOURCE_DIR}/engine ${CMAKE_BINARY_DIR}/engine)

# The threaded tests run under the sanitizer; add a file here to add its tests.
set(VELMOR_TSAN_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ringstress_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velmor_stress_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dspchannel_stress_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velmor_channel_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/system/soak_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/system/faults_test.cpp
)

# Test support as in the other stages: main with a QCoreApplication, message-log capture,
# signal generators, host doubles.
file(GLOB velmor_tsan_support CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/support/*.cpp ${CMAKE_SOURCE_DIR}/tests/support/*.h)
set(velmor_tsan_dir ${CMAKE_SOURCE_DIR}/tests/tsan)
add_executable(velmor_tsan_tests ${VELMOR_TSAN_TEST_SOURCES} ${velmor_tsan_support}
  ${velmor_tsan_dir}/qtlocks.cpp)
target_include_directories(velmor_tsan_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/engine
  ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velmor_tsan_tests PRIVATE velmor_engine velmor_host velmor_blocks
  velmor_platform Qt5::Core Qt5::Test GTest::gtest Threads::Threads ${CMAKE_DL_LIBS})
gtest_discover_tests(velmor_tsan_tests DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1")
