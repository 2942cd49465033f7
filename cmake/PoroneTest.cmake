# porone_add_test(<name> [SOURCES <file>...] [LIBS <target>...] [LABELS <label>...])
#
# Builds tests/<name>.cpp (plus SOURCES) into an executable linked with
# GoogleTest and LIBS, and registers it with CTest in one line. Every test
# runs through scripts/test-env.sh, which gives it a headless display and an
# empty HOME of its own.
find_package(GTest REQUIRED)

function(porone_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${name}.cpp ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${ARG_LIBS})
  if(NOT ARG_SOURCES MATCHES "gtest_main|qt_gtest_main")
    if(NOT "porone_qt_gtest_main" IN_LIST ARG_LIBS)
      target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-env.sh $<TARGET_FILE:${name}>)
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
