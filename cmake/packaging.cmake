# Installable packages, built with CPack by `make package`:
#   Linux:   a Debian package (quillet, quillet-cli, a desktop entry, an
#            icon; its library dependencies computed by dpkg-shlibdeps);
#   Windows: a zip with both executables, the WebView2 loader, the
#            recogniser's data and a short French read-me for the player, and
#            an installer (the `msi` target, below) with the same files.
# cpack packs what is built (`make package` and the tests build first); it
# does not build the test suites too.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME quillet)
set(CPACK_PACKAGE_VENDOR "Quillet")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Assistant for European roulette at online live tables")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillet developers <quillet@localhost>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS quillet-cli RUNTIME DESTINATION .)
  if(TARGET quillet)
    install(TARGETS quillet RUNTIME DESTINATION .)
    # Copied beside the executable by its build.
    install(FILES $<TARGET_FILE_DIR:quillet>/WebView2Loader.dll DESTINATION .)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/windows/LISEZMOI.txt DESTINATION .)
  # SQLite for the spin journal (cmake/sqlite.cmake), which both executables load.
  install(FILES ${CMAKE_BINARY_DIR}/bin/e_sqlite3.dll DESTINATION .)
  if(TARGET quillet_tessdata)
    # The recogniser's English data, in the folder it looks in.
    install(FILES ${CMAKE_BINARY_DIR}/bin/tessdata/eng.traineddata DESTINATION tessdata)
  endif()
  # The installer (`cmake --build . --target msi`): the zip's files, stripped,
  # staged with the icon and packed by wixl (msitools) from
  # packaging/windows/quillet.wxs into quillet-<version>-win64.msi.
  find_program(QUILLET_WIXL wixl)
  set(msi ${CMAKE_BINARY_DIR}/quillet-${PROJECT_VERSION}-win64.msi)
  if(NOT TARGET quillet OR NOT TARGET quillet_tessdata OR NOT QUILLET_WIXL)
    add_custom_target(msi
      COMMAND ${CMAKE_COMMAND} -E echo
              "msi: needs quillet.exe, the recogniser's data and wixl (Debian package wixl)"
      COMMAND ${CMAKE_COMMAND} -E false
      VERBATIM)
  else()
    set(stage ${CMAKE_BINARY_DIR}/msi-stage)
    add_custom_target(msi
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/tessdata
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quillet> $<TARGET_FILE:quillet-cli>
              $<TARGET_FILE_DIR:quillet>/WebView2Loader.dll ${CMAKE_BINARY_DIR}/bin/e_sqlite3.dll
              ${CMAKE_SOURCE_DIR}/packaging/windows/LISEZMOI.txt ${QUILLET_RC_ICON} ${stage}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/bin/tessdata/eng.traineddata
              ${stage}/tessdata
      COMMAND ${CMAKE_STRIP} ${stage}/quillet.exe ${stage}/quillet-cli.exe
      COMMAND ${QUILLET_WIXL} -a x64 -D Version=${PROJECT_VERSION} -D Files=msi-stage -o ${msi}
              ${CMAKE_SOURCE_DIR}/packaging/windows/quillet.wxs
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DEPENDS quillet quillet-cli quillet_tessdata quillet_icon quillet_sqlite_dll
      COMMENT "Packing ${msi}"
      VERBATIM)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(GNUInstallDirs)
  install(TARGETS quillet-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET quillet)
    install(TARGETS quillet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/quillet.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${CMAKE_SOURCE_DIR}/native/resources/icons/icon.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME quillet.png)
  endif()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # What the libraries do not name: the recogniser's English data, which
  # libtesseract only recommends.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-eng")
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
         "Assistant for European roulette at online live tables\n"
         "Keeps the session, analyses the spins, proposes numbers and can place the\n"
         "chips by clicking at calibrated screen positions. Interface in French.")
endif()
include(CPack)
