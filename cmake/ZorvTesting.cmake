# zorv_add_test(<name> LABEL <unit|browser|peer|gui> SOURCES ... LIBS ...)
# One GoogleTest executable; every test case becomes a CTest test carrying the label.
find_package(GTest REQUIRED)
include(GoogleTest)

function(zorv_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZORV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    ZORV_APP_DIR="${ZORV_APP_DIR}"
    ZORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# zorv_stage_executable(<target> [SUBDIR dir]): put a program into the application folder.
function(zorv_stage_executable target)
  cmake_parse_arguments(ARG "" "SUBDIR" "" ${ARGN})
  set(dir ${ZORV_APP_DIR})
  if(ARG_SUBDIR)
    set(dir ${ZORV_APP_DIR}/${ARG_SUBDIR})
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
endfunction()
