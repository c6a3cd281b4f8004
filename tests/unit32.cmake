# The unit tests for 32-bit x86, as a distribution's i386 build makes them:
# the core and the tests that need neither the terminal nor the program.
set(GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
configure_file(src/cli/version.hpp.in ${CMAKE_BINARY_DIR}/generated/version.hpp @ONLY)
list(TRANSFORM VADIZOZO_CORE_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE core)
add_executable(vadizozo_tests32 ${core}
  tests/support.cpp tests/terminal/terminal_keys_test.cpp tests/terminal/key_value_test.cpp
  tests/image/settings_test.cpp
  tests/image/image_file_test.cpp tests/image/save_test.cpp tests/console/console_test.cpp
  tests/form/form_test.cpp tests/form/editor_test.cpp tests/form/command_loop_test.cpp
  tests/image/number_text_test.cpp tests/cli/script_test.cpp tests/cli/stored_test.cpp
  tests/base/deadline_test.cpp tests/base/shown_text_test.cpp tests/form/duration_test.cpp tests/image/image_edges_test.cpp
  tests/cli/load_lines_test.cpp tests/cli/dos_name_test.cpp
  tests/image/disk_image_test.cpp)
target_include_directories(vadizozo_tests32 PRIVATE src tests ${CMAKE_BINARY_DIR}/generated)
target_compile_options(vadizozo_tests32 PRIVATE ${VADIZOZO_WARNINGS})
target_compile_definitions(vadizozo_tests32 PRIVATE VADIZOZO_BIN="" VADIZOZO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(vadizozo_tests32 PRIVATE gtest gtest_main)

# The program itself for 32-bit x86 where the 32-bit ncursesw is there
# (lib32ncurses-dev): for --print and --set on a file dated after 2038.
find_library(NCURSESW32 ncursesw PATHS /usr/lib32 NO_DEFAULT_PATH)
find_library(TINFO32 tinfo PATHS /usr/lib32 NO_DEFAULT_PATH)
if(NCURSESW32 AND TINFO32)
  list(TRANSFORM VADIZOZO_PROGRAM_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE program)
  add_executable(vadizozo32 ${core} ${program})
  target_include_directories(vadizozo32 PRIVATE src ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(vadizozo32 PRIVATE ${VADIZOZO_WARNINGS})
  target_link_libraries(vadizozo32 PRIVATE ${NCURSESW32} ${TINFO32})
endif()
