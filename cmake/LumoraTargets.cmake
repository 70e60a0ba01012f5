# The static libraries of one deliverable depend on each other in cycles (images
# use the codec framework, the framework uses data models, ...). Each library
# states only its outside dependencies; programs and tests link a deliverable's
# libraries as one group, and the shared library takes them whole.

# lumora_static_library(NAME DIR GROUP [DEPS ...])
# A static library from every .cpp under DIR (recursively), added to GROUP.
# A folder without sources yet adds nothing.
function(lumora_static_library name dir group)
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY ${group}_LIBRARIES ${name})
endfunction()

# lumora_link_group(TARGET GROUP): links TARGET with every library of GROUP,
# resolving the cycles between them.
function(lumora_link_group target group)
  get_property(_libs GLOBAL PROPERTY ${group}_LIBRARIES)
  if(_libs)
    string(REPLACE ";" "," _list "${_libs}")
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${_list}>")
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# lumora_shared_library(NAME GROUP): a shared library made of the whole group.
function(lumora_shared_library name group)
  get_property(_libs GLOBAL PROPERTY ${group}_LIBRARIES)
  add_library(${name} SHARED ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  if(_libs)
    string(REPLACE ";" "," _list "${_libs}")
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_list}>")
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# lumora_test_suite(NAME DIR GROUP [DEPS ...])
# One GoogleTest program from every .cpp under DIR, registered with CTest.
function(lumora_test_suite name dir group)
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  lumora_link_group(${name} ${group})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    LUMORA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    LUMORA_TESTSUITES="${PROJECT_SOURCE_DIR}/../shared/testsuites")
  # Each test is labelled with its program, so that ctest -L picks programs.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 900 LABELS ${name})
endfunction()
