# The host's tests, included by host/CMakeLists.txt. Linux: host_tests (GoogleTest over real
# loopback, in-process sessions and real processes) and host_bench. Windows: win_tests, the
# Windows unit tests, cross-built with GoogleTest from Debian's sources and run under wine.

# A small web tree of our own, plus a 5 MiB file for the static-serving benchmark.
set(FIXTURE ${CMAKE_BINARY_DIR}/fixture-web)
file(GLOB_RECURSE FIXTURE_FILES CONFIGURE_DEPENDS ${FOLVAN_TESTS_DIR}/web/*)
add_custom_command(OUTPUT ${FIXTURE}.stamp
  COMMAND rm -rf ${FIXTURE}
  COMMAND cp -r ${FOLVAN_TESTS_DIR}/web ${FIXTURE}
  COMMAND mkdir -p ${FIXTURE}/bench
  COMMAND head -c 5242880 /dev/zero > ${FIXTURE}/bench/five.bin
  COMMAND touch ${FIXTURE}.stamp
  DEPENDS ${FIXTURE_FILES})
embed_web_tree(web_fixture ${FIXTURE} ${FIXTURE}.stamp)

set(HOST_OBJECTS $<TARGET_OBJECTS:core> $<TARGET_OBJECTS:sys_base> $<TARGET_OBJECTS:web_fixture>)

if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${FOLVAN_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
  file(GLOB WIN_TEST_SOURCES CONFIGURE_DEPENDS ${FOLVAN_TESTS_DIR}/windows/*.cpp ${FOLVAN_TESTS_DIR}/unit_test.cpp)
  add_executable(win_tests ${WIN_TEST_SOURCES} ${HOST_OBJECTS} $<TARGET_OBJECTS:sys_desktop>)
  target_link_libraries(win_tests gtest gtest_main ${SYS_LIBS} ${STATIC_LINK})
else()
  find_package(GTest REQUIRED)
  file(GLOB HOST_TEST_SOURCES CONFIGURE_DEPENDS ${FOLVAN_TESTS_DIR}/*_test.cpp)
  add_library(harness OBJECT ${FOLVAN_TESTS_DIR}/harness.cpp)
  add_executable(host_tests ${HOST_TEST_SOURCES} $<TARGET_OBJECTS:harness> ${HOST_OBJECTS}
                 ${FOLVAN_TESTS_DIR}/harness_session.cpp
                 ${FOLVAN_TESTS_DIR}/sys_script.cpp)
  target_link_libraries(host_tests GTest::gtest GTest::gtest_main ${SYS_LIBS})
  # The Linux port's own desktop files, in place of the scripted ones.
  file(GLOB LINUX_TEST_SOURCES CONFIGURE_DEPENDS ${FOLVAN_TESTS_DIR}/linux/*_test.cpp)
  add_executable(linux_desktop_tests ${LINUX_TEST_SOURCES} $<TARGET_OBJECTS:harness> ${HOST_OBJECTS}
                 $<TARGET_OBJECTS:sys_desktop>)
  target_link_libraries(linux_desktop_tests GTest::gtest GTest::gtest_main ${SYS_LIBS})
  add_executable(host_bench ${FOLVAN_TESTS_DIR}/bench.cpp $<TARGET_OBJECTS:harness> ${HOST_OBJECTS}
                 ${FOLVAN_TESTS_DIR}/harness_session.cpp
                 ${FOLVAN_TESTS_DIR}/sys_script.cpp)
  target_link_libraries(host_bench ${SYS_LIBS})
endif()

# The file API's benchmarks, on dist/folvan.
if(NOT WIN32)
  add_executable(files_bench ${FOLVAN_TESTS_DIR}/files_bench.cpp $<TARGET_OBJECTS:harness> ${HOST_OBJECTS}
                 ${FOLVAN_TESTS_DIR}/sys_script.cpp)
  target_link_libraries(files_bench ${SYS_LIBS})
endif()
