# The WebView2 SDK for quillet.exe: the package Microsoft.Web.WebView2 at a
# pinned version, restored by the .NET SDK's NuGet client into this build
# folder at configure time (once; a fresh clone needs no hand step). The
# repository holds none of its files.
#
# Sets QUILLET_WEBVIEW2_INCLUDE (its C++ headers) and QUILLET_WEBVIEW2_LOADER
# (WebView2Loader.dll for x64), or leaves them empty and says why in one line.
set(QUILLET_WEBVIEW2_VERSION 1.0.2903.40)
set(webview2_root ${CMAKE_BINARY_DIR}/webview2)
set(webview2_package
    ${webview2_root}/packages/microsoft.web.webview2/${QUILLET_WEBVIEW2_VERSION}/build/native)
set(QUILLET_WEBVIEW2_INCLUDE "")
set(QUILLET_WEBVIEW2_LOADER "")

if(NOT EXISTS ${webview2_package}/include/WebView2.h)
  find_program(QUILLET_DOTNET dotnet)
  if(NOT QUILLET_DOTNET)
    message(WARNING "WebView2 SDK ${QUILLET_WEBVIEW2_VERSION} not restored: no dotnet on this "
                    "machine (quillet.exe is not built)")
    return()
  endif()
  file(MAKE_DIRECTORY ${webview2_root})
  configure_file(${CMAKE_SOURCE_DIR}/tools/webview2/webview2.csproj
                 ${webview2_root}/webview2.csproj COPYONLY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            ${QUILLET_DOTNET} restore ${webview2_root}/webview2.csproj
            --packages ${webview2_root}/packages
            -p:QuilletWebView2Version=${QUILLET_WEBVIEW2_VERSION}
    WORKING_DIRECTORY ${webview2_root}
    RESULT_VARIABLE restored
    OUTPUT_FILE ${webview2_root}/restore.log
    ERROR_FILE ${webview2_root}/restore.log
    TIMEOUT 300)
  if(NOT restored EQUAL 0 OR NOT EXISTS ${webview2_package}/include/WebView2.h)
    message(WARNING "WebView2 SDK ${QUILLET_WEBVIEW2_VERSION} could not be restored (${restored}; "
                    "see ${webview2_root}/restore.log): quillet.exe is not built")
    return()
  endif()
endif()

# The SDK includes "EventToken.h"; MinGW-w64 spells it eventtoken.h.
set(webview2_shim ${webview2_root}/include-shim)
file(MAKE_DIRECTORY ${webview2_shim})
file(WRITE ${webview2_shim}/EventToken.h "#include <eventtoken.h>\n")
set(QUILLET_WEBVIEW2_INCLUDE ${webview2_package}/include ${webview2_shim})
set(QUILLET_WEBVIEW2_LOADER ${webview2_package}/x64/WebView2Loader.dll)
message(STATUS "WebView2 SDK ${QUILLET_WEBVIEW2_VERSION}: ${webview2_package}")
