# Folder conventions shared by every library folder:
#   foo.cpp          -> part of the folder's library
#   foo_test.cpp     -> its own GoogleTest executable, run through CTest
#   testutil.cpp / foo_testutil.cpp -> helpers for tests, in <lib>_testutil, linked by this folder's tests and
#                    later folders' tests
#   main.cpp / *_main.cpp -> left out of the library (a folder's program adds it itself)

# pls_library(<name> [DEPS <targets...>] [TEST_DEPS <targets...>])
function(pls_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_cpp CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_src "")
  set(test_src "")
  set(testutil_src "")
  foreach(f IN LISTS all_cpp)
    get_filename_component(base ${f} NAME_WE)
    if(base MATCHES "_test$")
      list(APPEND test_src ${f})
    elseif(base STREQUAL "testutil" OR base MATCHES "_testutil$")
      list(APPEND testutil_src ${f})
    elseif(base STREQUAL "main" OR base MATCHES "_main$")
    else()
      list(APPEND lib_src ${f})
    endif()
  endforeach()

  if(lib_src)
    add_library(${name} STATIC ${lib_src})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${ARG_DEPS} Threads::Threads)

  if(NOT PLS_TESTS)
    return()
  endif()
  if(testutil_src)
    add_library(${name}_testutil STATIC ${testutil_src})
    target_link_libraries(${name}_testutil PUBLIC ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock)
    set(util ${name}_testutil)
  else()
    set(util "")
  endif()
  # The sanitizer build reads the checked-in leak suppressions (one-time allocations of system libraries).
  set(test_env_change "PLS_UNUSED=reset:")
  if(PLS_SANITIZE MATCHES "address|leak")
    set(test_env_change "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  endif()
  foreach(f IN LISTS test_src)
    get_filename_component(base ${f} NAME_WE)
    set(exe ${name}_${base})
    add_executable(${exe} ${f})
    target_link_libraries(${exe} PRIVATE ${name} ${util} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${exe}."
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "PLS_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ENVIRONMENT_MODIFICATION "${test_env_change}")
  endforeach()
endfunction()

# pls_embed_key(<target> <key.der> <template.cpp.in>): builds the DER key file into <target> as the bytes
# @IDENTITY_KEY_BYTES@ of the template, so the program needs no key file beside it.
function(pls_embed_key target key template)
  file(READ ${key} key_hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," IDENTITY_KEY_BYTES "${key_hex}")
  get_filename_component(name ${template} NAME_WE)
  configure_file(${template} ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${key})
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
endfunction()
