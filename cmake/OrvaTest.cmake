include(GoogleTest)

# orva_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One test executable per source folder; every test runs with its own private
# settings, config and runtime directories (the fixture sets them up).
function(orva_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE orva_common_cfg orva_testsupport ${T_LIBS}
                        GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
