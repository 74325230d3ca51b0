# libFuzzer build (configured with -DVELMOR_FUZZ=ON and clang): the project's libraries with
# the fuzzer's coverage, AddressSanitizer and UndefinedBehaviorSanitizer, and one fuzz target
# per *_fuzz.cpp of this folder. scripts/test runs them for a bounded time.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

add_subdirectory(${CMAKE_SOURCE_DIR}/platform ${CMAKE_BINARY_DIR}/platform)
add_subdirectory(${CMAKE_SOURCE_DIR}/blocks ${CMAKE_BINARY_DIR}/blocks)
add_subdirectory(${CMAKE_SOURCE_DIR}/plugin/host ${CMAKE_BINARY_DIR}/plugin/host)
add_subdirectory(${CMAKE_SOURCE_DIR}/engine ${CMAKE_BINARY_DIR}/engine)
# The blocks' sample loops would pay a comparison callback per sample: edge coverage only there.
target_compile_options(velmor_platform PRIVATE -fno-sanitize-coverage=trace-cmp)
target_compile_options(velmor_blocks PRIVATE -fno-sanitize-coverage=trace-cmp)

file(GLOB velmor_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
foreach(source ${velmor_fuzz_sources})
  get_filename_component(name ${source} NAME_WE)
  add_executable(velmor_${name} ${source})
  target_include_directories(velmor_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(velmor_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(velmor_${name} PRIVATE velmor_engine velmor_host velmor_blocks
    velmor_platform Qt5::Core Threads::Threads)
endforeach()
