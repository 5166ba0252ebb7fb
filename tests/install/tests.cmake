# The installation's tests, included by host/CMakeLists.txt. Windows: install_tests, run under
# wine against the prefix's own registry and shell folders (message boxes and the start of the
# installed copy are recorded by the scripted platform); for the end-to-end flows, fake_browser
# (a stand-in for msedge.exe) and hold_file (keeps the installed copy from being moved). Linux: the flows run on dist/folvan (linux.sh).
if(WIN32)
  if(NOT TARGET gtest)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${FOLVAN_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
  endif()
  if(NOT TARGET web_install_fixture)
    embed_web_tree(web_install_fixture ${FOLVAN_INSTALL_TESTS_DIR}/web
                   ${FOLVAN_INSTALL_TESTS_DIR}/web/ui/index.html)
  endif()
  file(GLOB INSTALL_TEST_SOURCES ${FOLVAN_INSTALL_TESTS_DIR}/windows/*_test.cpp)
  # The scripted platform of the host's tests, in place of the desktop files.
  get_filename_component(SCRIPTED_DIR ${FOLVAN_INSTALL_TESTS_DIR}/../host ABSOLUTE)
  add_executable(install_tests ${INSTALL_TEST_SOURCES} $<TARGET_OBJECTS:core>
                 $<TARGET_OBJECTS:sys_base> $<TARGET_OBJECTS:web_install_fixture>
                 ${SCRIPTED_DIR}/sys_script.cpp)
  target_include_directories(install_tests PRIVATE ${SCRIPTED_DIR})
  target_link_libraries(install_tests gtest gtest_main ${SYS_LIBS} ${STATIC_LINK})
  add_executable(fake_browser ${FOLVAN_INSTALL_TESTS_DIR}/windows/fake_browser.cpp)
  target_link_libraries(fake_browser shell32 ${STATIC_LINK})
  add_executable(hold_file ${FOLVAN_INSTALL_TESTS_DIR}/windows/hold_file.cpp)
  target_link_libraries(hold_file shell32 ${STATIC_LINK})
  set_target_properties(fake_browser hold_file PROPERTIES WIN32_EXECUTABLE ON)
endif()
