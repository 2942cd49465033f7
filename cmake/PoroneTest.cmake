# porone_add_test(<name> [LIBS <target>...])
#
# Builds tests/<name>.cpp into an executable linked with GoogleTest and
# LIBS, and registers it with CTest in one line. Every test runs through
# scripts/test-env.sh, which gives it a headless display and an empty HOME
# of its own. A test that links porone_qt_gtest_main gets its main from
# there; every other one gets GoogleTest's.
find_package(GTest REQUIRED)

function(porone_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${ARG_LIBS})
  if(NOT "porone_qt_gtest_main" IN_LIST ARG_LIBS)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-env.sh $<TARGET_FILE:${name}>)
endfunction()
