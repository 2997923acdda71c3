# One static library per src/ folder (foundation and threads, which use each
# other both ways, make one). Sources are picked up from the folders so that a
# new file needs no edit here. Libraries name only those beneath them (see
# scripts/check-layers): the target graph has no cycle.
#
# An engine folder's ui/ subfolder holds its widgets: it is left out of the
# folder's library and built by sonvi_add_ui_library as sonvi_<folder>_ui.
function(sonvi_add_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  set(srcs)
  foreach(folder ${ARG_FOLDERS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${folder}/*.h")
    if(NOT folder MATCHES "/ui$")
      list(FILTER found EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/src/${folder}/ui/")
    endif()
    list(APPEND srcs ${found})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${SONVI_WARNINGS})
  target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  sonvi_use_pch(${name})
endfunction()

# The widgets of an engine folder: tier 5, on top of the folder's library.
function(sonvi_add_ui_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  sonvi_add_library(sonvi_${folder}_ui FOLDERS ${folder}/ui DEPS sonvi_${folder} Qt6::Widgets ${ARG_DEPS})
endfunction()

# One test program per test folder, test_<folder>: a link of the libraries
# for each folder instead of one for each file. Each test file is an object
# library of its own, test_<folder>_<File>, so that a definition, an include
# folder, a dependency or a library that one file needs is given to that
# file by its name (its libraries reach the folder's program), and a file
# that does not compile is named by its own target. The files' fixtures stay
# in their anonymous namespaces, and what a file sets up for its process
# goes through SONVI_FILE_ENVIRONMENT (support/FileEnvironment.h), since
# CTest runs every case of the folder's program in a process of its own.
# SUPPORT is the test main of the folder's tier; DEPS the libraries of its
# tier and below. PCH names the shared precompiled header whose definitions
# the folder's programs have (see sonvi_add_test_pch).
function(sonvi_add_test_folder folder)
  cmake_parse_arguments(ARG "" "SUPPORT;PCH" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  string(REPLACE "/" "_" prefix "${folder}")
  set(program "test_${prefix}")
  add_executable(${program})
  foreach(src ${srcs})
    # A global environment would be set up in every case of the folder.
    file(STRINGS "${src}" global REGEX "AddGlobalTestEnvironment *\\(")
    if(global)
      message(SEND_ERROR "${src}: registers a global test environment; "
                         "SONVI_FILE_ENVIRONMENT (support/FileEnvironment.h) keeps it to the file's own tests")
    endif()
    get_filename_component(base ${src} NAME_WE)
    set(file_target "test_${prefix}_${base}")
    add_library(${file_target} OBJECT ${src})
    target_compile_options(${file_target} PRIVATE ${SONVI_WARNINGS} ${SONVI_TEST_CODE_FLAGS})
    target_include_directories(${file_target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${file_target} PRIVATE ${ARG_SUPPORT} ${ARG_DEPS} GTest::gmock)
    sonvi_use_test_pch(${file_target} ${ARG_PCH})
    target_link_libraries(${program} PRIVATE ${file_target})
  endforeach()
  target_link_libraries(${program} PRIVATE ${ARG_SUPPORT} sonvi_test_file_environments ${ARG_DEPS} GTest::gmock)
  # The test programs would each carry the whole tree's debug information;
  # the libraries and the program keep theirs.
  if(NOT SONVI_FUZZ AND NOT SONVI_SANITIZE AND NOT SONVI_TSAN)
    target_link_options(${program} PRIVATE -Wl,--strip-debug)
  endif()
  # The discovery script takes its PROPERTIES through three rounds of list
  # expansion and quoting before they reach set_tests_properties, each of
  # which halves the backslashes in front of a semicolon: with fewer than
  # eight, the variables after the first became property names of their own
  # and never reached a test (TestEnvironmentTest holds this).
  string(REPEAT "\\" 8 escape)
  # GStreamer keeps the list of its plugins in the user's cache folder, and
  # each test makes a new home: without a registry of its own every process
  # that decoded loaded all the machine's plugins first, which on a busy
  # machine outlasted the decoder's five-second wait for its first sound.
  # The registry kept in the build tree is written by the first test that
  # decodes and read by all the others. SONVI_WEB_LISTEN: a web server
  # started by a test listens on the loopback, at a port of its own.
  set(environment "SONVI_RESOURCES=${SONVI_RESOURCES_DIR}" "QT_QPA_PLATFORM=offscreen" "LC_ALL=C.UTF-8"
                  "GST_REGISTRY=${CMAKE_BINARY_DIR}/gst-registry.bin" "SONVI_WEB_LISTEN=127.0.0.1:0")
  list(JOIN environment "${escape};" environment)
  gtest_discover_tests(${program}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT_MODIFICATION "${SONVI_TEST_PATH}"
               ENVIRONMENT "${environment}")
endfunction()
