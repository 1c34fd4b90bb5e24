# SQLite for the Windows build's spin journal: the official x64 build
# e_sqlite3.dll of the package SourceGear.sqlite3 at a pinned version,
# restored by the .NET SDK's NuGet client into this build folder at
# configure time (once), like the WebView2 SDK. The executables do not link
# it: native/journal/sqlite_win32.cpp loads it from beside the executable on
# first use, so that one started without it still runs, its journal
# unavailable. Debian's sqlite3.h (libsqlite3-dev) is the header: the journal
# uses nothing newer than that header's version. The DLL is copied beside the
# executables and the test suites, and ships in the zip.
#
# Sets QUILLET_SQLITE (a target to link for the header) and
# QUILLET_SQLITE_DLL, or stops the configure saying why.
set(QUILLET_SQLITE_VERSION 3.53.4)
set(sqlite_root ${CMAKE_BINARY_DIR}/sqlite)
set(QUILLET_SQLITE_DLL
    ${sqlite_root}/packages/sourcegear.sqlite3/${QUILLET_SQLITE_VERSION}/runtimes/win-x64/native/e_sqlite3.dll)

if(NOT EXISTS ${QUILLET_SQLITE_DLL})
  find_program(QUILLET_DOTNET dotnet)
  if(NOT QUILLET_DOTNET)
    message(FATAL_ERROR "SQLite ${QUILLET_SQLITE_VERSION} for Windows not restored: no dotnet on "
                        "this machine (scripts/setup.sh --test installs the .NET SDK)")
  endif()
  file(MAKE_DIRECTORY ${sqlite_root})
  configure_file(${CMAKE_SOURCE_DIR}/tools/sqlite/sqlite.csproj ${sqlite_root}/sqlite.csproj
                 COPYONLY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            ${QUILLET_DOTNET} restore ${sqlite_root}/sqlite.csproj
            --packages ${sqlite_root}/packages
            -p:QuilletSqliteVersion=${QUILLET_SQLITE_VERSION}
    WORKING_DIRECTORY ${sqlite_root}
    RESULT_VARIABLE restored
    OUTPUT_FILE ${sqlite_root}/restore.log
    ERROR_FILE ${sqlite_root}/restore.log
    TIMEOUT 300)
  if(NOT restored EQUAL 0 OR NOT EXISTS ${QUILLET_SQLITE_DLL})
    message(FATAL_ERROR "SQLite ${QUILLET_SQLITE_VERSION} for Windows could not be restored "
                        "(${restored}; see ${sqlite_root}/restore.log)")
  endif()
endif()

# The header only, not the rest of the Linux include folder.
find_file(QUILLET_SQLITE_HEADER sqlite3.h PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT QUILLET_SQLITE_HEADER)
  message(FATAL_ERROR "sqlite3.h not found (Debian package libsqlite3-dev)")
endif()
file(MAKE_DIRECTORY ${sqlite_root}/include)
configure_file(${QUILLET_SQLITE_HEADER} ${sqlite_root}/include/sqlite3.h COPYONLY)

add_library(quillet_sqlite INTERFACE)
target_include_directories(quillet_sqlite SYSTEM INTERFACE ${sqlite_root}/include)
set(QUILLET_SQLITE quillet_sqlite)

# Beside the executables and the test suites, where Windows looks for it.
set(sqlite_copies ${CMAKE_BINARY_DIR}/bin/e_sqlite3.dll ${CMAKE_BINARY_DIR}/tests/e_sqlite3.dll)
add_custom_command(
  OUTPUT ${sqlite_copies}
  COMMAND ${CMAKE_COMMAND} -E copy ${QUILLET_SQLITE_DLL} ${CMAKE_BINARY_DIR}/bin/e_sqlite3.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${QUILLET_SQLITE_DLL} ${CMAKE_BINARY_DIR}/tests/e_sqlite3.dll
  DEPENDS ${QUILLET_SQLITE_DLL}
  COMMENT "Copying SQLite for Windows"
  VERBATIM)
add_custom_target(quillet_sqlite_dll ALL DEPENDS ${sqlite_copies})
