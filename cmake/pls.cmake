# Folder conventions shared by every library folder:
#   foo.cpp          -> part of the folder's library
#   foo_test.cpp     -> tests; all of a folder's test files link into one binary, <lib>_tests, and CTest
#                    names each test <lib>_foo_test.Suite.Name after its file
#   testutil.cpp / foo_testutil.cpp -> helpers for tests, in <lib>_testutil, linked by this folder's tests and
#                    later folders' tests
#   main.cpp / *_main.cpp -> left out of the library (a folder's program adds it itself)

# Test code carries line tables only and is optimised for debugging (-Og) in the usual build: a failure's
# backtrace still names files and lines, and the suite's sources compile in about half the time of full
# debug information at -O2. The libraries under test keep their flags. A Debug build keeps everything.
set(PLS_TEST_DEBUG_INFO $<$<CONFIG:RelWithDebInfo>:-g1> $<$<CONFIG:RelWithDebInfo>:-Og>)

# The variables that name the programs' folders, their local link and window space, and the service
# manager. A shell where the README's export lines were typed holds some of them; every test starts
# without them, as from a fresh shell, and a test that needs one sets it itself. A test binary is started
# through PLS_FRESH_SHELL_LAUNCHER (before its static initializers, some of which set such a variable for
# the binary); other tests that run the project's programs get PLS_FRESH_SHELL as their
# ENVIRONMENT_MODIFICATION.
set(PLS_SHELL_VARIABLES PLS_LOCAL_APPDATA PLS_COMMON_APPDATA PLS_REGISTRY_DIR PLS_SERVICE_DIR PLS_SERVICE_MANAGER
    PLS_IPC_NAMESPACE PLS_WINDOW_NAMESPACE)
set(PLS_FRESH_SHELL "")
set(PLS_FRESH_SHELL_LAUNCHER env)
foreach(v IN LISTS PLS_SHELL_VARIABLES)
  list(APPEND PLS_FRESH_SHELL "${v}=unset:")
  list(APPEND PLS_FRESH_SHELL_LAUNCHER -u ${v})
endforeach()

if(PLS_TESTS AND NOT TARGET pls_test_main)
  add_library(pls_test_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
  target_link_libraries(pls_test_main PRIVATE GTest::gtest)
endif()

# pls_tests(<binary> PREFIX <prefix> SOURCES <files...> [LIBS <targets...>]): one test binary of the given
# test files; CTest lists each file's tests as <prefix>_<file stem>.Suite.Name.
function(pls_tests binary)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${binary} ${ARG_SOURCES} $<TARGET_OBJECTS:pls_test_main>)
  target_link_libraries(${binary} PRIVATE ${ARG_LIBS} platform_testutil GTest::gtest GTest::gmock)
  target_compile_options(${binary} PRIVATE ${PLS_TEST_DEBUG_INFO})
  # The launcher CTest puts before the binary, in its discovery and in each test's command.
  set_property(TARGET ${binary} PROPERTY CROSSCOMPILING_EMULATOR ${PLS_FRESH_SHELL_LAUNCHER})
  # The sanitizer build reads the checked-in leak suppressions (one-time allocations of system libraries).
  set(test_env_change "PLS_UNUSED=reset:")
  if(PLS_SANITIZE MATCHES "address|leak")
    set(test_env_change "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  endif()
  if(PLS_SANITIZE MATCHES "thread")
    set(test_env_change "TSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  endif()
  foreach(f IN LISTS ARG_SOURCES)
    get_filename_component(base ${f} NAME_WE)
    # Parameter values stay out of test names: a value printed as raw bytes holds addresses, which would
    # give a test a new name at every build.
    gtest_discover_tests(${binary} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES TEST_PREFIX "${ARG_PREFIX}_${base}."
      TEST_FILTER "@source:${base}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "PLS_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ENVIRONMENT_MODIFICATION "${test_env_change}")
  endforeach()
endfunction()

# pls_library(<name> [HEADER_ONLY] [DEPS <targets...>] [TEST_DEPS <targets...>] [SEPARATE_TESTS <stems...>])
# HEADER_ONLY: a folder of headers alone that links nothing is still a library its users link and the floors
# speak of (without it such a folder counts as one of tests only).
# SEPARATE_TESTS: test files (stems, e.g. foo_test) that get a binary of their own, <name>_foo_test, because
# what that binary links changes what the folder's other tests see (the program's own built-in resources).
function(pls_library name)
  cmake_parse_arguments(ARG "HEADER_ONLY" "" "DEPS;TEST_DEPS;SEPARATE_TESTS" ${ARGN})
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

  # Folders of tests only (no sources, nothing linked) are not libraries the floors speak of; their names
  # are still names the folder table may use.
  if(lib_src OR ARG_DEPS OR ARG_HEADER_ONLY)
    set_property(GLOBAL APPEND PROPERTY PLS_LIBRARIES ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY PLS_TEST_FOLDERS ${name})
  endif()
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
    target_compile_definitions(${name}_testutil PRIVATE PLS_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
    target_compile_options(${name}_testutil PRIVATE ${PLS_TEST_DEBUG_INFO})
    set(util ${name}_testutil)
  else()
    set(util "")
  endif()
  foreach(stem IN LISTS ARG_SEPARATE_TESTS)
    set(f ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp)
    if(NOT f IN_LIST test_src)
      message(FATAL_ERROR "pls_library(${name}): no test file ${stem}.cpp")
    endif()
    list(REMOVE_ITEM test_src ${f})
    pls_tests(${name}_${stem} PREFIX ${name} SOURCES ${f} LIBS ${name} ${util} ${ARG_TEST_DEPS})
  endforeach()
  if(test_src)
    pls_tests(${name}_tests PREFIX ${name} SOURCES ${test_src} LIBS ${name} ${util} ${ARG_TEST_DEPS})
  endif()
endfunction()

# pls_links_of(<target> <out>): what a target links, whether it is an interface library or not.
function(pls_links_of target out)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

# pls_write_library_graph(<file>): one line per library of the project: its name, its folder (relative to
# the source tree) and the project libraries it links; then one line "# tests only: NAME FOLDER" per folder
# of tests only. The folder floor check reads it.
function(pls_write_library_graph file)
  get_property(libs GLOBAL PROPERTY PLS_LIBRARIES)
  get_property(test_folders GLOBAL PROPERTY PLS_TEST_FOLDERS)
  set(text "")
  foreach(lib IN LISTS libs)
    get_target_property(dir ${lib} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    pls_links_of(${lib} deps)
    set(line "${lib} ${folder}")
    foreach(dep IN LISTS deps)
      if(dep IN_LIST libs)
        string(APPEND line " ${dep}")
      endif()
    endforeach()
    string(APPEND text "${line}\n")
  endforeach()
  foreach(name IN LISTS test_folders)
    get_target_property(dir ${name} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    string(APPEND text "# tests only: ${name} ${folder}\n")
  endforeach()
  # Rewritten only when it changed: a configure run beside the tests must not truncate what the floor
  # check is reading.
  file(WRITE ${file}.new "${text}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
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
