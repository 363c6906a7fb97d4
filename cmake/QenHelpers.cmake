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

# qen_add_folder_tests(<tag> LABELS ... DEPS ... [SOURCES ...]
#                      [INTEGRATION <name>...] [ENVIRONMENT ...])
# Every <name>_test.cpp in the calling folder is one test executable,
# <tag>_<name>_test, built from that file and the folder's shared SOURCES.
# Test files are named in lower snake case. Tests whose <name> is listed in
# INTEGRATION or ends in "_mysql" use the test MariaDB server and also carry
# the label "integration". The targets made are left in QEN_FOLDER_TESTS.
function(qen_add_folder_tests tag)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;INTEGRATION;ENVIRONMENT" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT files)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} holds no *_test.cpp")
  endif()
  set(targets)
  foreach(src IN LISTS files)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${stem})
    if(NOT name MATCHES "^[a-z0-9]+(_[a-z0-9]+)*$")
      message(FATAL_ERROR "${src}: test files are named <lower_snake_case>_test.cpp")
    endif()
    set(labels ${ARG_LABELS})
    if(name IN_LIST ARG_INTEGRATION OR name MATCHES "_mysql$")
      list(APPEND labels integration)
    endif()
    qen_add_test(${tag}_${stem} SOURCES ${src} ${ARG_SOURCES} DEPS ${ARG_DEPS} LABELS ${labels}
                 ENVIRONMENT ${ARG_ENVIRONMENT})
    list(APPEND targets ${tag}_${stem})
  endforeach()
  set(QEN_FOLDER_TESTS ${targets} PARENT_SCOPE)
endfunction()
