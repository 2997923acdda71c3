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

# One test program per test file, so that one file's trouble never stops the
# others from building; each case is registered with CTest. SUPPORT is the
# test main of the folder's tier; DEPS the libraries of its tier and below.
# PCH names the shared precompiled header whose definitions the folder's
# programs have (see sonvi_add_test_pch).
function(sonvi_add_test_folder folder)
  cmake_parse_arguments(ARG "" "SUPPORT;PCH" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  string(REPLACE "/" "_" prefix "${folder}")
  foreach(src ${srcs})
    get_filename_component(base ${src} NAME_WE)
    set(tname "test_${prefix}_${base}")
    add_executable(${tname} ${src})
    target_compile_options(${tname} PRIVATE ${SONVI_WARNINGS})
    target_include_directories(${tname} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${tname} PRIVATE ${ARG_SUPPORT} ${ARG_DEPS} GTest::gmock)
    # Hundreds of test programs each carry the whole tree's debug information
    # (about 55 MB apiece); without it a build tree is a tenth of the size.
    # The libraries and the program keep theirs.
    if(NOT SONVI_FUZZ AND NOT SONVI_SANITIZE AND NOT SONVI_TSAN)
      target_link_options(${tname} PRIVATE -Wl,--strip-debug)
    endif()
    sonvi_use_test_pch(${tname} ${ARG_PCH})
    gtest_discover_tests(${tname}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "SONVI_RESOURCES=${SONVI_RESOURCES_DIR};QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  endforeach()
endfunction()
