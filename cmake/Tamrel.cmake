find_package(Threads REQUIRED)

# Build time (tools/dev buildtime measures where it goes; docs/BUILD.md
# holds the budget).
#
# Unity builds: the opted-in libraries and test programs compile their units
# in batches, so the shared headers are parsed, and their inline and template
# code compiled, once per batch. A target opts in by adding its name to
# TAMREL_UNITY_TARGETS once its units build together: file-local names
# (anonymous namespaces, statics, file-scope using-declarations, macros) must
# not clash across its units, which a build with TAMREL_UNITY_BATCH_SIZE=0
# (one batch per target) shows. Turn the option off to see a compile error in
# its own unit.
option(TAMREL_UNITY_BUILD "Compile the opted-in libraries and test programs in unity batches" ON)
set(TAMREL_UNITY_BATCH_SIZE 12 CACHE STRING "Units per unity batch (0: one batch per target)")
set(TAMREL_UNITY_TARGETS core formats imaging text ui platform gpu
    ui_tests platform_tests platform_x11_tests platform_gl_tests gpu_tests
    text_tests formats_tests core_tests media_tests imaging_tests
    effects_tests
    app_tests
    slides_tests
    project_tests
    slides
    project
    engine_tests
    encoder_tests
    media
    engine
    effects
    encoder
    controls_tests
    controls
    app
    controls_gl_tests)

# tamrel_unity(<target>): unity batches for an opted-in target.
function(tamrel_unity target)
  if(TAMREL_UNITY_BUILD AND target IN_LIST TAMREL_UNITY_TARGETS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAMREL_UNITY_BATCH_SIZE})
    # Xlib's macros (None, Bool, Status, IsModifierKey...) would reach every
    # unit after it in a batch: units that include X11's headers build alone.
    get_target_property(_sources ${target} SOURCES)
    foreach(_source IN LISTS _sources)
      if(_source MATCHES "\\.cpp$")
        file(STRINGS ${_source} _x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
        if(_x11)
          set_source_files_properties(${_source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
  endif()
endfunction()

# Precompiled GoogleTest and Google Benchmark headers for the test and
# benchmark programs. A precompiled header embeds its build folder's path, so
# ccache reuses such units within one build folder but not across checkouts:
# turn it off where many fresh checkouts share one warm ccache.
option(TAMREL_PRECOMPILED_HEADERS "Precompile the GoogleTest and Google Benchmark headers" ON)

# The test and benchmark programs keep line tables only (-g1): full debug
# information made up a fifth of a test unit's compile time. The libraries
# keep full debug information.
set(TAMREL_PROGRAM_DEBUG_LEVEL -g1)
# The test programs' own units (tests/<library>/) compile without
# optimisation: -O2 made up about 60 % of their compile time, and their code
# only calls into the libraries and checks results. The libraries, the test
# kits and the benchmark programs keep the build type's -O2.
set(TAMREL_TEST_OPTIMIZATION -O0 CACHE STRING "Optimisation flag of the test programs' units (empty: the build type's)")

# lld links several times faster than the BFD linker; the test programs
# link every library they test.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TAMREL_HAVE_LLD)
if(TAMREL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# tamrel_library(<folder>): every .cpp below the folder (its theme
# subfolders included) is one unit of the library named after the folder;
# headers are included by their path from the checkout, as
# "<folder>/<theme>/<Unit>.h".
function(tamrel_library name)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  tamrel_unity(${name})
endfunction()

# tamrel_test_suite(<folder> <libraries...> [PROPERTIES <name> <value>...]):
# one test executable per subsystem, from every .cpp below tests/<folder>/,
# run by CTest test by test; PROPERTIES are added to every test (such as
# ENVIRONMENT_MODIFICATION SDL_VIDEODRIVER=set:offscreen).
function(tamrel_test_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 _suite "" "" "PROPERTIES")
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  # A library whose first tests have not arrived yet has no suite.
  if(NOT _sources)
    return()
  endif()
  add_executable(${name}_tests ${_sources})
  target_link_libraries(${name}_tests PRIVATE ${_suite_UNPARSED_ARGUMENTS} tamrel_test_main GTest::gtest GTest::gmock)
  # GoogleTest's header costs seconds per unit: it is compiled once per
  # program.
  if(TAMREL_PRECOMPILED_HEADERS)
    target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h>)
  endif()
  target_compile_options(${name}_tests PRIVATE ${TAMREL_PROGRAM_DEBUG_LEVEL} ${TAMREL_TEST_OPTIMIZATION})
  tamrel_unity(${name}_tests)
  set(_properties TIMEOUT 120 ENVIRONMENT "TAMREL_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}" ${_suite_PROPERTIES})
  # CTest lists a program's tests before running them, and a listing that
  # overruns its limit ends the whole run: GoogleTest's default of 5 s is
  # met by a loaded machine, and a sanitizer build starts several times
  # slower still.
  set(_discovery_timeout 60)
  # A sanitizer build (TAMREL_SANITIZE) runs several times slower: its
  # tests get TAMREL_SANITIZER_SLOWDOWN times the time.
  if(TAMREL_SANITIZE)
    math(EXPR _discovery_timeout "${_discovery_timeout} * ${TAMREL_SANITIZER_SLOWDOWN}")
    list(FIND _properties TIMEOUT _at)
    while(_at GREATER -1)
      math(EXPR _value_at "${_at} + 1")
      list(GET _properties ${_value_at} _timeout)
      math(EXPR _timeout "${_timeout} * ${TAMREL_SANITIZER_SLOWDOWN}")
      list(REMOVE_AT _properties ${_at} ${_value_at})
      list(APPEND _properties SANITIZED_TIMEOUT ${_timeout})
      list(FIND _properties TIMEOUT _at)
    endwhile()
    list(TRANSFORM _properties REPLACE "^SANITIZED_TIMEOUT$" "TIMEOUT")
  endif()
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${_discovery_timeout}
                       PROPERTIES ${_properties})
endfunction()

# tamrel_bench_suite(<folder> <libraries...>): one benchmark program per subsystem.
function(tamrel_bench_suite name)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/${name}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name}_bench ${_sources})
  target_link_libraries(${name}_bench PRIVATE ${ARGN} benchmark::benchmark_main)
  if(TAMREL_PRECOMPILED_HEADERS)
    target_precompile_headers(${name}_bench PRIVATE <benchmark/benchmark.h>)
  endif()
  target_compile_options(${name}_bench PRIVATE ${TAMREL_PROGRAM_DEBUG_LEVEL})
endfunction()

# The FFmpeg 5.1 libraries the program loads at run time, as
# "<name>:<major>"; the bundle links each to the system's file of that major.
set(TAMREL_LIBAV_LIBRARIES avutil:57 swscale:6 swresample:4 avcodec:59 avformat:59 avfilter:8 postproc:56
    avdevice:59)
# Configuring fails when a library the bundle needs is not installed.
foreach(_entry IN LISTS TAMREL_LIBAV_LIBRARIES)
  string(REPLACE ":" ";" _parts "${_entry}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _major)
  find_file(TAMREL_LIBAV_${_name} NAMES lib${_name}.so.${_major}
            PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib /usr/local/lib
            NO_CACHE REQUIRED)
  list(APPEND _tamrel_libav_files "${TAMREL_LIBAV_${_name}}")
endforeach()
set(TAMREL_LIBAV_FILES ${_tamrel_libav_files} CACHE INTERNAL "")

# tamrel_bundle(<executable>): lays the bundle beside an executable that
# loads FFmpeg: Contents/Frameworks/LibAV holds links to the system's FFmpeg
# files, Contents/Resources a copy of resources/. Call it in the folder that
# defines the executable (the bundle is that folder's build folder). Every
# executable of one folder shares one bundle, laid by one target, so
# parallel links never race on the same files.
function(tamrel_bundle target)
  string(MD5 _folder_hash "${CMAKE_CURRENT_BINARY_DIR}")
  string(SUBSTRING "${_folder_hash}" 0 12 _folder_hash)
  set(_bundle tamrel_bundle_${_folder_hash})
  if(NOT TARGET ${_bundle})
    set(_contents "${CMAKE_CURRENT_BINARY_DIR}/Contents")
    set(_commands COMMAND ${CMAKE_COMMAND} -E make_directory "${_contents}/Frameworks/LibAV"
                  COMMAND ${CMAKE_COMMAND} -E make_directory "${_contents}/Resources")
    foreach(_file IN LISTS TAMREL_LIBAV_FILES)
      get_filename_component(_name "${_file}" NAME)
      list(APPEND _commands COMMAND ${CMAKE_COMMAND} -E create_symlink "${_file}"
           "${_contents}/Frameworks/LibAV/${_name}")
    endforeach()
    # The resources are copied whenever one of them changes.
    file(GLOB_RECURSE _resources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/*")
    set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/${_bundle}.stamp")
    # Each folder of resources/PresetList is a preset package: the bundle
    # holds it zipped as <name>.zylvc, not as a folder.
    set(_package_commands)
    file(GLOB _packages LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/PresetList/*")
    foreach(_package IN LISTS _packages)
      if(IS_DIRECTORY "${_package}")
        get_filename_component(_name "${_package}" NAME)
        file(GLOB _entries RELATIVE "${_package}" CONFIGURE_DEPENDS "${_package}/*")
        list(SORT _entries)
        set(_target_folder "${_contents}/Resources/PresetList")
        list(APPEND _package_commands
             COMMAND ${CMAKE_COMMAND} -E remove -f "${_target_folder}/${_name}.zylvc"
             COMMAND ${CMAKE_COMMAND} -E chdir "${_package}"
                     ${CMAKE_COMMAND} -E tar cf "${_target_folder}/${_name}.zylvc" --format=zip ${_entries}
             COMMAND ${CMAKE_COMMAND} -E remove_directory "${_target_folder}/${_name}")
      endif()
    endforeach()
    add_custom_command(OUTPUT "${_stamp}" ${_commands}
                       COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_SOURCE_DIR}/resources" "${_contents}/Resources"
                       ${_package_commands}
                       COMMAND ${CMAKE_COMMAND} -E touch "${_stamp}"
                       DEPENDS ${_resources} VERBATIM)
    add_custom_target(${_bundle} DEPENDS "${_stamp}")
  endif()
  add_dependencies(${target} ${_bundle})
endfunction()

# tamrel_embed_shaders(<library>): the GLSL programs of <library>/shaders/
# become the table that <library>/shaders/ShaderSources.cpp includes
# ("ShaderSourcesData.inc" in the build tree), written again whenever a
# program or an include (<library>/shaders/include/) changes; adding a file
# re-runs the configuration.
function(tamrel_embed_shaders library)
  set(_folder ${CMAKE_SOURCE_DIR}/${library}/shaders)
  set(_out_dir ${CMAKE_BINARY_DIR}/generated/${library}/shaders)
  set(_out ${_out_dir}/ShaderSourcesData.inc)
  file(GLOB _programs CONFIGURE_DEPENDS ${_folder}/*.glsl)
  # The includes programs take in with "//! use <Include>".
  file(GLOB _includes CONFIGURE_DEPENDS ${_folder}/include/*.glsl)
  # The list of programs and includes as a file, rewritten only when it
  # changes, so that removing one writes the table again too.
  set(_list ${_out_dir}/ShaderPrograms.txt)
  file(CONFIGURE OUTPUT ${_list} CONTENT "${_programs};${_includes}")
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out_dir}
    COMMAND ${CMAKE_COMMAND} -DSHADER_DIR=${_folder} -DOUTPUT=${_out} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedShaders.cmake
    DEPENDS ${_programs} ${_includes} ${_list} ${CMAKE_SOURCE_DIR}/cmake/EmbedShaders.cmake
    COMMENT "Embedding the shader programs of ${library}"
    VERBATIM)
  target_sources(${library} PRIVATE ${_out})
  target_include_directories(${library} PRIVATE ${_out_dir})
endfunction()

# tamrel_programs(<variable> <folder>): the executables defined in a folder
# and the folders under it.
function(tamrel_programs variable folder)
  get_property(_targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  set(_programs)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      list(APPEND _programs ${_target})
    endif()
  endforeach()
  get_property(_folders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(_folder IN LISTS _folders)
    tamrel_programs(_inner "${_folder}")
    list(APPEND _programs ${_inner})
  endforeach()
  set(${variable} ${_programs} PARENT_SCOPE)
endfunction()
