find_package(Threads REQUIRED)

# tamrel_library(<folder>): every .cpp below the folder (its theme
# subfolders included) is one unit of the library named after the folder;
# headers are included by their path from the checkout, as
# "<folder>/<theme>/<Unit>.h".
function(tamrel_library name)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# tamrel_test_suite(<folder> <libraries...>): one test executable per
# subsystem, from every .cpp below tests/<folder>/, run by CTest test by test.
function(tamrel_test_suite name)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  add_executable(${name}_tests ${_sources})
  target_link_libraries(${name}_tests PRIVATE ${ARGN} tamrel_test_main GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 120 ENVIRONMENT "TAMREL_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# tamrel_bench_suite(<folder> <libraries...>): one benchmark program per subsystem.
function(tamrel_bench_suite name)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/${name}/*.cpp)
  add_executable(${name}_bench ${_sources})
  target_link_libraries(${name}_bench PRIVATE ${ARGN} benchmark::benchmark_main)
endfunction()
