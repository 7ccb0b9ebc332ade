# VOSK_SHARED_EMPLOYEE_CLASSES: the test programs that reach the employee classes directly link
# them from one shared library (libvosk_employee_classes.so) instead of each carrying its own copy
# of the objects. A copy is about 100 MB in the ordinary build and several times that with the
# sanitizers, so the sanitizer preset turns it on. The classes are then compiled with default
# visibility, and the employee server keeps only its entry points public through a version script.
option(VOSK_SHARED_EMPLOYEE_CLASSES "Tests link the employee classes from one shared library" OFF)

# vosk_employee_objects_swap(<sources-var> <libs-var>)
# Where the shared library is built, a program's copy of the employee objects (VOSK_EMPLOYEE_OBJECTS
# among its sources) is replaced by a link to it.
macro(vosk_employee_objects_swap sources libs)
  if(VOSK_SHARED_EMPLOYEE_CLASSES AND TARGET vosk_employee_classes
     AND "$<TARGET_OBJECTS:vosk_employee_objects>" IN_LIST ${sources})
    list(REMOVE_ITEM ${sources} ${VOSK_EMPLOYEE_OBJECTS})
    list(APPEND ${libs} vosk_employee_classes)
  endif()
endmacro()

# vosk_add_gtest(NAME SOURCES src... LIBS lib... [PARTS filter...])
# One GoogleTest program per test folder; CTest runs it as one test. A long program may name
# PARTS, GoogleTest filters of its suites: each runs as a test of its own (NAME_part1 ...) in a home
# of its own, and NAME runs the suites no part names, so a slow build runs them side by side.
function(vosk_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PARTS" ${ARGN})
  set(sources ${ARG_SOURCES})
  vosk_employee_objects_swap(ARG_SOURCES ARG_LIBS)
  add_executable(${name} ${ARG_SOURCES})
  vosk_test_pch(${name} ${sources})
  vosk_test_code_options(${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(tests ${name})
  if(ARG_PARTS)
    list(JOIN ARG_PARTS ":" named)
    add_test(NAME ${name} COMMAND ${name} "--gtest_filter=-${named}")
    set(i 0)
    foreach(part IN LISTS ARG_PARTS)
      math(EXPR i "${i} + 1")
      add_test(NAME ${name}_part${i} COMMAND ${name} "--gtest_filter=${part}")
      list(APPEND tests ${name}_part${i})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  foreach(test IN LISTS tests)
    # Tests never touch the user's runtime home.
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "VOSK_HOME=${CMAKE_BINARY_DIR}/test-home/${test}" TIMEOUT 600)
  endforeach()
  vosk_sanitizer_options(${tests})
endfunction()

# vosk_test_code_options(source...)
# The test programs' own files (those of the tests folder; not the product's files or objects a
# program also builds in) compile with -O1 in the optimised builds. Their test bodies, fixtures
# and GoogleTest's macros were half of the whole build's processor time at -O2; at -O1 they take
# about a quarter less (14 files drawn at random: 98 processor-seconds, 72 at -O1; the heaviest,
# 25 s, in 15 s) while the code under test keeps its -O2. -O1 still defines __OPTIMIZE__, so the test programs'
# compiled headers (made at -O2) stay valid for them; -Og would save more but warns of
# maybe-uninitialized values inside the standard library's headers.
function(vosk_test_code_options)
  foreach(src IN LISTS ARGN)
    if(src MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    string(FIND "${path}" "${PROJECT_SOURCE_DIR}/tests/" at)
    if(at EQUAL 0)
      set_property(SOURCE "${path}" APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
    endif()
  endforeach()
endfunction()

# vosk_sanitizer_options(test...)
# In the sanitizer build the tests that run a GoogleTest program directly get
# intercept_tls_get_addr=0 added to the caller's sanitizer options: the leak checker's reading of
# the thread-locals of loaded libraries crashes by chance at exit (tests/examples/sanitizer.sh
# tells why; the shell tests set it there). A plain `ctest` in that build then needs no options.
function(vosk_sanitizer_options)
  if(VOSK_SANITIZE)
    set_tests_properties(${ARGN} PROPERTIES
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::intercept_tls_get_addr=0")
  endif()
endfunction()

# vosk_add_pg_gtest(NAME [PARTS filter...] [EXCLUDE test...])
# Registers the GoogleTest program NAME (made by vosk_add_gtest) once more as NAME_pg, label pg:
# its test homes' databases live on the PostgreSQL server that VOSK_PG names (scripts/pg.sh run
# starts one); without one it reports itself skipped. PARTS split it as vosk_add_gtest's do;
# EXCLUDE names the tests (GoogleTest filters) left out on the server.
function(vosk_add_pg_gtest name)
  cmake_parse_arguments(ARG "" "" "PARTS;EXCLUDE" ${ARGN})
  set(run sh ${PROJECT_SOURCE_DIR}/tests/fixtures/on-server.sh $<TARGET_FILE:${name}>)
  set(tests)
  set(excluded "")
  if(ARG_EXCLUDE)
    list(JOIN ARG_EXCLUDE ":" excluded)
  endif()
  if(ARG_PARTS)
    list(JOIN ARG_PARTS ":" named)
    set(rest "${named}")
    if(excluded)
      string(APPEND rest ":${excluded}")
    endif()
    add_test(NAME ${name}_pg COMMAND ${run} "--gtest_filter=-${rest}")
    set(i 0)
    foreach(part IN LISTS ARG_PARTS)
      math(EXPR i "${i} + 1")
      if(excluded)
        add_test(NAME ${name}_pg_part${i} COMMAND ${run} "--gtest_filter=${part}-${excluded}")
      else()
        add_test(NAME ${name}_pg_part${i} COMMAND ${run} "--gtest_filter=${part}")
      endif()
      list(APPEND tests ${name}_pg_part${i})
    endforeach()
  elseif(excluded)
    add_test(NAME ${name}_pg COMMAND ${run} "--gtest_filter=-${excluded}")
  else()
    add_test(NAME ${name}_pg COMMAND ${run})
  endif()
  list(APPEND tests ${name}_pg)
  foreach(test IN LISTS tests)
    set_tests_properties(${test} PROPERTIES LABELS pg SKIP_RETURN_CODE 77 TIMEOUT 900
      ENVIRONMENT "VOSK_HOME=${CMAKE_BINARY_DIR}/test-home/${test}")
  endforeach()
  vosk_sanitizer_options(${tests})
endfunction()

# vosk_step_gtest(NAME [SERVERS target...] [DEFINITIONS definition...] [PG])
# Readies the GoogleTest program NAME (made by vosk_add_gtest) whose tests load the payroll
# processors server as its clients do: it is built after the server, vosk-regsvr and the SERVERS
# its tests register (outside components, the employee server, programs), and gets their paths as
# VOSK_PROCPAYROLL_PATH, VOSK_REGSVR_PATH and, where VoskEmployee is among the SERVERS,
# VOSK_EMPLOYEE_SERVER, with its own DEFINITIONS beside them. PG registers it on the PostgreSQL
# server as well (vosk_add_pg_gtest without parts or exclusions; call that directly for those).
function(vosk_step_gtest name)
  cmake_parse_arguments(ARG "PG" "" "SERVERS;DEFINITIONS" ${ARGN})
  add_dependencies(${name} VoskProcPayroll vosk-regsvr ${ARG_SERVERS})
  set(paths
    VOSK_PROCPAYROLL_PATH="$<TARGET_FILE:VoskProcPayroll>"
    VOSK_REGSVR_PATH="$<TARGET_FILE:vosk-regsvr>")
  if("VoskEmployee" IN_LIST ARG_SERVERS)
    list(APPEND paths VOSK_EMPLOYEE_SERVER="$<TARGET_FILE:VoskEmployee>")
  endif()
  target_compile_definitions(${name} PRIVATE ${paths} ${ARG_DEFINITIONS})
  if(ARG_PG)
    vosk_add_pg_gtest(${name})
  endif()
endfunction()

# vosk_add_script_tests(NAME SCRIPT script TIMEOUT seconds [PG_TIMEOUT seconds] [FIXTURE name...]
#                       [SETS_UP name] [LONG] [SKIPPABLE])
# A shell test of this folder (it sources tests/lib/home.sh) run with the source and build folders
# as NAME, and once more with "pg" after them as NAME_pg (label pg, skipped with 77 where no
# PostgreSQL server is named), each in a home of its own. FIXTURE names the CTest fixtures NAME
# starts from; NAME_pg starts from their server twins, FIXTURE_pg. SETS_UP makes NAME the setup of
# the fixture named so (NAME_pg of its twin), for a test that reads what NAME left in its home.
# LONG labels both long; SKIPPABLE lets NAME report itself skipped (77) too. PG_TIMEOUT is
# NAME_pg's where it differs.
function(vosk_add_script_tests name)
  cmake_parse_arguments(ARG "LONG;SKIPPABLE" "SCRIPT;TIMEOUT;PG_TIMEOUT;SETS_UP" "FIXTURE" ${ARGN})
  if(NOT ARG_PG_TIMEOUT)
    set(ARG_PG_TIMEOUT ${ARG_TIMEOUT})
  endif()
  set(labels "")
  if(ARG_LONG)
    set(labels long)
  endif()
  foreach(variant "" _pg)
    set(test ${name}${variant})
    set(args ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    set(test_labels ${labels})
    set(timeout ${ARG_TIMEOUT})
    if(variant STREQUAL "_pg")
      list(APPEND args pg)
      list(APPEND test_labels pg)
      set(timeout ${ARG_PG_TIMEOUT})
    endif()
    add_test(NAME ${test} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SCRIPT} ${args})
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "VOSK_HOME=${CMAKE_BINARY_DIR}/test-home/${test}" TIMEOUT ${timeout})
    if(ARG_FIXTURE)
      list(TRANSFORM ARG_FIXTURE APPEND "${variant}" OUTPUT_VARIABLE fixtures)
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    endif()
    if(ARG_SETS_UP)
      set_tests_properties(${test} PROPERTIES FIXTURES_SETUP ${ARG_SETS_UP}${variant})
    endif()
    if(test_labels)
      set_property(TEST ${test} PROPERTY LABELS ${test_labels})
    endif()
    if(variant STREQUAL "_pg" OR ARG_SKIPPABLE)
      set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77)
    endif()
  endforeach()
endfunction()

# vosk_add_benchmark(NAME SOURCES src... LIBS lib...)
function(vosk_add_benchmark name)
  if(NOT VOSK_BENCHMARKS OR NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  vosk_employee_objects_swap(ARG_SOURCES ARG_LIBS)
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

# vosk_test_cost(SECONDS test...)
# The tests take about SECONDS each. ctest starts the tests of a parallel run costliest first, by
# the times of earlier runs in the build folder; a fresh build has none and would start them in
# the order they were added, so a long test added late would begin near the end and the whole run
# wait for it. The few long tests say their time here (measured with 8 jobs; only the order they
# give counts). Called in the folder that adds the tests.
function(vosk_test_cost seconds)
  set_tests_properties(${ARGN} PROPERTIES COST ${seconds})
endfunction()

# vosk_sanitizer_timeout(SECONDS test...)
# In the sanitizer build the programs run many times slower (every access checked, every process
# scanned for leaks at its exit), most of all the tests that load and pay the demo company over and
# over: there these tests get SECONDS; the ordinary build keeps their own timeouts.
function(vosk_sanitizer_timeout seconds)
  if(VOSK_SANITIZE)
    set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${seconds})
  endif()
endfunction()

# vosk_own_calls_direct(target)
# A core library's calls to its own functions go straight to them (and may be inlined): nothing
# replaces them from outside, so the exported ones need not be reached through the PLT.
function(vosk_own_calls_direct target)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
endfunction()

# A shared library's calls to its own functions bind to them when it is linked (no PLT stub, no
# run-time look-up): nothing outside replaces them. Data is not bound, so an inline function's
# static or a template's class-wide member still exists once in the process. The sanitizer and
# fuzz builds keep their link as it was.
if(NOT VOSK_SANITIZE AND NOT VOSK_FUZZ)
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,-Bsymbolic-functions")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,-Bsymbolic-functions")
endif()

# The code a paycheck runs, laid out together. The paycheck's path touches about 4,000 functions
# (some 1.9 MB of code) spread over about 32 MB of text in a dozen libraries, so it misses the
# instruction cache and its address translations far more than its size needs. The libraries on
# that path put each function in a section of its own and, where the LLVM linker is at hand, are
# linked with the functions cmake/paycheck-order.txt names (hottest first, made from a profile by
# cmake/paycheck-order.py) at the head of their text. A name the list holds that a library lacks
# is passed over, so the list only ever goes stale, never wrong. The sanitizer and fuzz builds keep
# the default linker and layout.
option(VOSK_PAYCHECK_LAYOUT "Lay out the paycheck's functions together (needs ld.lld)" ON)
set(VOSK_PAYCHECK_ORDER ${CMAKE_SOURCE_DIR}/cmake/paycheck-order.txt)
set(VOSK_PAYCHECK_ORDERED OFF)
if(VOSK_PAYCHECK_LAYOUT AND NOT VOSK_SANITIZE AND NOT VOSK_FUZZ)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" VOSK_HAVE_LLD)
  set(VOSK_PAYCHECK_ORDERED ${VOSK_HAVE_LLD})
endif()

# vosk_paycheck_layout(target [COMPILE_ONLY | LINK_ONLY])
# COMPILE_ONLY for an object or static library whose code a server links; LINK_ONLY for a
# server made from such objects.
function(vosk_paycheck_layout target)
  cmake_parse_arguments(ARG "COMPILE_ONLY;LINK_ONLY" "" "" ${ARGN})
  # Their calls into other libraries jump through the offset table directly (-fno-plt): no PLT
  # stub between caller and callee, one jump and one indirect-branch prediction fewer a call
  # (about 105,000 such calls a paycheck). The sanitizer and fuzz builds keep their calls.
  if(NOT ARG_LINK_ONLY AND NOT VOSK_SANITIZE AND NOT VOSK_FUZZ)
    target_compile_options(${target} PRIVATE -fno-plt)
  endif()
  if(NOT VOSK_PAYCHECK_ORDERED)
    return()
  endif()
  if(NOT ARG_LINK_ONLY)
    target_compile_options(${target} PRIVATE -ffunction-sections)
  endif()
  if(NOT ARG_COMPILE_ONLY)
    target_link_options(${target} PRIVATE -fuse-ld=lld "-Wl,--symbol-ordering-file=${VOSK_PAYCHECK_ORDER}"
                        -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VOSK_PAYCHECK_ORDER})
    set_property(GLOBAL APPEND PROPERTY VOSK_PAYCHECK_ORDERED_TARGETS ${target})
  endif()
endfunction()

# The linker passes over the list's names that no library defines, without a word (each library
# lacks the others' names), so a stale list only shows here: once the ordered libraries are
# linked, the build warns when more than half of the list's names are in none of them. It runs
# again only when one of them is linked again or the list changes.
find_program(VOSK_PYTHON3 python3)
function(vosk_paycheck_order_check)
  get_property(targets GLOBAL PROPERTY VOSK_PAYCHECK_ORDERED_TARGETS)
  if(NOT targets OR NOT VOSK_PYTHON3)
    return()
  endif()
  set(files)
  foreach(t IN LISTS targets)
    list(APPEND files $<TARGET_FILE:${t}>)
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/paycheck-order.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${VOSK_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/paycheck-order.py --missing --warn-above=50
            ${VOSK_PAYCHECK_ORDER} ${files}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/paycheck-order.py ${VOSK_PAYCHECK_ORDER} ${targets}
    COMMENT "Checking cmake/paycheck-order.txt against the ordered libraries"
    VERBATIM)
  add_custom_target(paycheck_order_check ALL DEPENDS ${stamp})
endfunction()
if(VOSK_PAYCHECK_ORDERED)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vosk_paycheck_order_check)
endif()

# Precompiled headers. The headers most files of a target read are compiled once for it and the
# compiler loads the result instead of parsing them again in every file: the standard library
# and GoogleTest in every test program, and the employee type library with the entity framework
# (the type library's declarations and column tables alone are 1.2 MB of text) in the employee
# classes and the programs that link them. Only headers that seldom change are listed: a change
# to one of them compiles every file of the targets again. The test programs share two compiled
# headers (tests/CMakeLists.txt) rather than each making its own, which would cost a parse and
# some 100 MB of disk a program. CMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them.
set(VOSK_STD_PCH <algorithm> <atomic> <chrono> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <set> <sstream> <string> <thread> <vector>)
set(VOSK_EMPLOYEE_PCH ${VOSK_STD_PCH} ${CMAKE_SOURCE_DIR}/employee/runtime/EntityImpl.h)
# A server's or library's compiled header (vosk_pch): the standard headers its files read most.
set(VOSK_LIB_PCH ${VOSK_STD_PCH} <cctype> <cerrno> <cmath> <cstdint> <mutex> <optional> <stdexcept>
    <string_view> <unordered_map> <utility>)
# The compiler cache keeps compiles that use a precompiled header only with these sloppinesses
# (the header's macros and time stamps are taken as the compiled header has them).
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$" AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
  foreach(lang C CXX)
    if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache$")
      set(CMAKE_${lang}_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_${lang}_COMPILER_LAUNCHER})
    endif()
  endforeach()
endif()

# vosk_test_pch(TARGET SOURCES...): the test program TARGET uses the test programs' shared
# compiled header: the employee one where it links the employee classes (among SOURCES), else the
# plain one.
function(vosk_test_pch target)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS OR NOT TARGET vosk_test_pch)
    return()
  endif()
  # GCC 12 warns of a std::string copy it inlines into a test body as reading or writing out of
  # bounds (a false alarm of that compiler, which the headers' new order brings up in a few test
  # files); the sanitizer build checks the tests' memory accesses for real.
  set(gcc12 $<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>)
  target_compile_options(${target} PRIVATE $<${gcc12}:-Wno-array-bounds -Wno-stringop-overflow -Wno-restrict>)
  if("$<TARGET_OBJECTS:vosk_employee_objects>" IN_LIST ARGN AND TARGET vosk_employee_test_pch)
    target_precompile_headers(${target} REUSE_FROM vosk_employee_test_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM vosk_test_pch)
  endif()
endfunction()

# vosk_pch(TARGET [HEADERS header...] [SKIP source...]): TARGET's files read a compiled header made
# of the standard headers of VOSK_LIB_PCH and HEADERS (paths from the repository root). It pays
# where a target has many small files that spend a good part of their time parsing those headers:
# the processors server (some 165 steps of a second or two each; its build took about a sixth less
# processor time with it). Most other targets spend nine tenths of a file's time generating code,
# and a compiled header is some 90 MB of disk a target, so they go without. The SKIP files (of the
# calling folder) compile as they did: GCC 12, seeing the standard headers first, inlines a
# std::u16string copy in them differently and then warns of an out-of-bounds memcpy that cannot
# happen (the false alarm the tests' compiled header silences).
function(vosk_pch target)
  cmake_parse_arguments(ARG "" "" "HEADERS;SKIP" ${ARGN})
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  set(headers ${VOSK_LIB_PCH})
  foreach(h IN LISTS ARG_HEADERS)
    list(APPEND headers ${CMAKE_SOURCE_DIR}/${h})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  foreach(src IN LISTS ARG_SKIP)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${src} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()
