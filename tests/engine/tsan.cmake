# ThreadSanitizer build of the lock-free ring stress tests alone (configured with
# -DVELMOR_TSAN=ON and clang). The rings use atomics only and the tests std::thread, so no
# uninstrumented Qt locking or threading takes part; nothing else of the project is built.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(velmor_tsan_tests
  ${CMAKE_SOURCE_DIR}/engine/spscring.cpp ${CMAKE_SOURCE_DIR}/engine/spscring.h
  ${CMAKE_SOURCE_DIR}/engine/smartbufferevent.cpp ${CMAKE_SOURCE_DIR}/engine/smartbufferevent.h
  ${CMAKE_SOURCE_DIR}/engine/ringcopy.h
  ${CMAKE_CURRENT_LIST_DIR}/ringstress_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ringprobe.h)
target_compile_options(velmor_tsan_tests PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
target_link_options(velmor_tsan_tests PRIVATE -fsanitize=thread)
target_include_directories(velmor_tsan_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/engine)
target_link_libraries(velmor_tsan_tests PRIVATE Qt5::Core GTest::gtest_main Threads::Threads)
gtest_discover_tests(velmor_tsan_tests DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
