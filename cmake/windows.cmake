# Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): the native
# core, its modules, quillet-cli (invoke, batch) and the test suites that need
# no GTK. The header-only libraries of the build machine are used as they
# are; Google Test is compiled from its packaged sources.

# Only the folders of the header-only libraries are exposed, never the whole
# /usr/include, so that no other Linux header leaks into the Windows compile.
find_path(QUILLET_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(header_shim ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${header_shim})
foreach(folder nlohmann CLI)
  if(folder STREQUAL "nlohmann")
    set(from ${QUILLET_JSON_INCLUDE}/nlohmann)
  else()
    set(from ${CLI11_INCLUDE_DIR}/CLI)
  endif()
  if(NOT EXISTS ${header_shim}/${folder})
    file(CREATE_LINK ${from} ${header_shim}/${folder} SYMBOLIC)
  endif()
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${header_shim})
# Read by native/CMakeLists.txt for quillet-cli.
set(CLI11_INCLUDE ${header_shim} CACHE PATH "CLI11 headers for the Windows build" FORCE)

# Windows 10 API level (per-monitor DPI awareness v2 needs it); wide-character
# Win32 calls throughout.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

if(QUILLET_WITH_TESTS)
  set(QUILLET_GTEST_SOURCE /usr/src/googletest CACHE PATH "Google Test sources (Debian: googletest)")
  if(NOT EXISTS ${QUILLET_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "Google Test sources not found in ${QUILLET_GTEST_SOURCE} "
                        "(apt-get install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${QUILLET_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Release is optimised at -O2 here, as RelWithDebInfo is on Linux: at -O3,
# GCC 12 reports false overlaps inside libstdc++'s string concatenation
# (-Wrestrict), which would fail the build now that warnings are errors.
foreach(lang C CXX)
  string(REPLACE "-O3" "-O2" CMAKE_${lang}_FLAGS_RELEASE "${CMAKE_${lang}_FLAGS_RELEASE}")
endforeach()
