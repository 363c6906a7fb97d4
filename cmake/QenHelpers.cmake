# qen_add_library(<target> SOURCES ... [DEPS ...])
# One library target per folder; the folder's parent is on the include path so
# headers are included as "core/Variant.h", "platform/db/Engine.h", ...
function(qen_add_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# qen_add_test(<name> LABELS <folder> [integration] SOURCES ... DEPS ...)
# One test executable per unit; every test carries the label of the folder it
# tests, and tests that need a running server also carry "integration".
function(qen_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE QEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             QEN_TEST_DIR="${PROJECT_SOURCE_DIR}/tests")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # Labels and environment are lists, which the discovery's PROPERTIES would
  # split into separate arguments; a script of our own, run by CTest after
  # the discovered tests are added, sets them on every test of the target.
  set(environment "QT_QPA_PLATFORM=offscreen" ${ARG_ENVIRONMENT})
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(GENERATE OUTPUT "${props_file}" CONTENT
"foreach(t IN LISTS ${name}_TESTS)
  set_tests_properties(\"\${t}\" PROPERTIES LABELS [==[${ARG_LABELS}]==] ENVIRONMENT [==[${environment}]==])
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
endfunction()
