# vosk_add_gtest(NAME SOURCES src... LIBS lib...)
# One GoogleTest program per test folder; CTest runs it as one test.
function(vosk_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  # Tests never touch the user's runtime home.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "VOSK_HOME=${CMAKE_BINARY_DIR}/test-home/${name}" TIMEOUT 600)
  if(VOSK_SANITIZE)
    # Added to the caller's sanitizer options: the leak checker's reading of the thread-locals of
    # loaded libraries crashes by chance at exit (tests/examples/sanitizer.sh tells why).
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::intercept_tls_get_addr=0")
  endif()
endfunction()

# vosk_add_benchmark(NAME SOURCES src... LIBS lib...)
function(vosk_add_benchmark name)
  if(NOT VOSK_BENCHMARKS OR NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# vosk_use_fast_allocator(TARGET)
# The programs that run payrolls allocate and free many small objects (records, variants, texts);
# the thread-caching allocator of libtcmalloc-minimal4 serves them with about a tenth fewer
# instructions in all than the C library's. Linked into the program, it replaces malloc for every
# library the program loads. Left out where the library is missing (the program is the same, only
# slower) and in sanitizer builds, whose own allocator must stay.
function(vosk_use_fast_allocator target)
  if(VOSK_SANITIZE OR NOT TARGET ${target})
    return()
  endif()
  find_library(VOSK_TCMALLOC_LIBRARY NAMES tcmalloc_minimal libtcmalloc_minimal.so.4)
  if(NOT VOSK_TCMALLOC_LIBRARY)
    return()
  endif()
  # Kept even though no symbol of it is named: what it gives is its malloc and free.
  target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" ${VOSK_TCMALLOC_LIBRARY} "-Wl,--pop-state")
endfunction()
