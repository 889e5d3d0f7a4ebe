# The sanitizer build (NUVREL_SANITIZE): every target instrumented, and the
# runtime options its tests run with (NUVREL_TEST_ENVIRONMENT): any finding
# ends the program with a report, leaks are checked at exit less the
# suppressions beside this file. Every process of a test, children included,
# writes its reports into a folder of the test's own under
# NUVREL_SANITIZER_REPORTS (tests/isolate.sh), and any report fails the test.
# A finding ends a program with 23, a code none of the tested programs uses
# for a failure of its own. Each program writes down the status it ends with
# before the leak check at exit (ownStatus.cpp), which may crash and put 23
# in its place. Instrumented code runs slower, so the tests get
# more time (NUVREL_TEST_TIME_FACTOR).
set(NUVREL_TEST_ENVIRONMENT)
set(NUVREL_TEST_TIME_FACTOR 1)
if(NOT NUVREL_SANITIZE)
    return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "NUVREL_SANITIZE needs g++ or clang++")
endif()

add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
add_library(keepmodulesloaded OBJECT ${CMAKE_CURRENT_LIST_DIR}/keepModulesLoaded.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ubsanReportPath.cpp ${CMAKE_CURRENT_LIST_DIR}/ownStatus.cpp)
# Shared libraries of the tests take it too.
set_target_properties(keepmodulesloaded PROPERTIES POSITION_INDEPENDENT_CODE ON)
link_libraries(keepmodulesloaded)

set(dir ${CMAKE_CURRENT_LIST_DIR})
set(NUVREL_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:exitcode=23"
    "LSAN_OPTIONS=suppressions=${dir}/lsan.supp:print_suppressions=0:exitcode=23"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=23"
    "NUVREL_SANITIZER_REPORTS=${CMAKE_BINARY_DIR}/sanitizer-reports")
set(NUVREL_TEST_TIME_FACTOR 3)
# The bounds inside the tests grow by the same factor (tests/support/testTime.h,
# the QML harness's testTimeFactor).
list(APPEND NUVREL_TEST_ENVIRONMENT "NUVREL_TEST_TIME_FACTOR=${NUVREL_TEST_TIME_FACTOR}")
# And Qt Test's guard on one test function (5 minutes by default).
math(EXPR function_timeout "300000 * ${NUVREL_TEST_TIME_FACTOR}")
list(APPEND NUVREL_TEST_ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=${function_timeout}")
