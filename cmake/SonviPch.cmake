# Precompiled headers: the heavy standard, Qt and GoogleTest headers that
# nearly every file of the tree reads. Each library builds its own (their
# Qt modules, and so their compile definitions, differ); the many test
# programs share one per set of definitions through REUSE_FROM.
#
# Only where they pay, measured on a sample of the tree's files, one compile
# a core (user and system CPU): with clang++ they took twelve library files
# from 48 s to 21 s and ten test files from 47 s to 25 s (g++ without them:
# 71 s and 61 s); clang reads the header lazily, and ccache caches the
# header and the files that read it (scripts/build.sh). With g++ through
# ccache they cost more than they save: g++ maps the whole header, 100 to
# 200 MB, into every compile, which tripled a file's system time and left
# the test files' compile no cheaper. The sanitizer and fuzz builds keep the
# plain compile their reports were read with.
if(SONVI_FUZZ OR SONVI_SANITIZE OR SONVI_TSAN)
  set(sonvi_pch_default OFF)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(sonvi_pch_default ON)
elseif(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(sonvi_pch_default OFF)
else()
  set(sonvi_pch_default ON)
endif()
option(SONVI_PCH "Use precompiled headers" ${sonvi_pch_default})

# ccache takes a clang header only without the time it was written, which
# would otherwise make every file that reads it a miss after a rebuild.
if(SONVI_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

set(SONVI_PCH_HEADERS "${CMAKE_SOURCE_DIR}/cmake/pch/SonviPch.h")
set(SONVI_TEST_PCH_HEADERS "${CMAKE_SOURCE_DIR}/cmake/pch/SonviTestPch.h")

function(sonvi_use_pch target)
  if(SONVI_PCH)
    target_precompile_headers(${target} PRIVATE ${SONVI_PCH_HEADERS})
  endif()
endfunction()

# A test program takes the shared header of its tier's set of Qt modules.
# g++ 12 inlines std::string differently behind the header and then reports
# its known false -Warray-bounds and -Wstringop-overflow inside
# <bits/char_traits.h> (GCC PR 105651):
# off for the test programs that use it.
set(SONVI_TEST_PCH_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds;-Wno-stringop-overflow>")

function(sonvi_use_test_pch target pch_owner)
  if(SONVI_PCH)
    target_precompile_headers(${target} REUSE_FROM ${pch_owner})
    target_compile_options(${target} PRIVATE ${SONVI_TEST_PCH_OPTIONS})
  endif()
endfunction()

# The owner of a shared test header: an object library linked like the
# test programs that reuse it, so that their compile flags are the same.
function(sonvi_add_test_pch name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT SONVI_PCH)
    return()
  endif()
  set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
  if(NOT EXISTS "${stub}")
    file(WRITE "${stub}" "// Builds the shared precompiled header.\n")
  endif()
  add_library(${name} OBJECT "${stub}")
  target_compile_options(${name} PRIVATE ${SONVI_WARNINGS})
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock)
  target_compile_options(${name} PRIVATE ${SONVI_TEST_PCH_OPTIONS} ${SONVI_TEST_CODE_FLAGS})
  target_precompile_headers(${name} PRIVATE ${SONVI_TEST_PCH_HEADERS})
endfunction()
