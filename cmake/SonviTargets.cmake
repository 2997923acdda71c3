# One static library per src/ folder. Sources are picked up from the folder so
# that a new file needs no edit here. Subsystems that use each other both ways
# may name each other in DEPS: static libraries may form link cycles.
function(sonvi_add_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${folder}/*.h")
  add_library(${name} STATIC ${srcs})
  # The subsystems' libraries call each other both ways; let the linker see
  # each cycle often enough to resolve it.
  set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${SONVI_WARNINGS})
  target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# One test program per test file, so that one file's trouble never stops the
# others from building; each case is registered with CTest.
function(sonvi_add_test_folder folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  string(REPLACE "/" "_" prefix "${folder}")
  foreach(src ${srcs})
    get_filename_component(base ${src} NAME_WE)
    set(tname "test_${prefix}_${base}")
    add_executable(${tname} ${src})
    target_compile_options(${tname} PRIVATE ${SONVI_WARNINGS})
    target_include_directories(${tname} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${tname} PRIVATE sonvi_test_support ${ARG_DEPS} GTest::gmock)
    gtest_discover_tests(${tname}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "SONVI_RESOURCES=${SONVI_RESOURCES_DIR};QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  endforeach()
endfunction()
