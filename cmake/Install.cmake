# Installing the program (cmake --install <build> --prefix <folder>): the
# program and everything it finds beside it go into a folder of their own,
# a link in bin starts it, and the desktop learns of it from the files of
# resources/desktop: its entry (name, icon, the file types it opens), its
# icon in the sizes of the icon theme, and the types of its own project and
# catalog files. The program itself writes nothing into the user's folders
# to be known to the desktop.
include(GNUInstallDirs)

# The program's folder: the resource library and the folders the settings
# name by default (papers, textures, tiles, filters, plug-ins) sit beside the
# program there.
set(VISTRL_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/vistrl)

install(TARGETS vistrl RUNTIME DESTINATION ${VISTRL_INSTALL_PROGRAM_DIR})
install(FILES ${CMAKE_BINARY_DIR}/ROVAVID.DLL DESTINATION ${VISTRL_INSTALL_PROGRAM_DIR})

# bin/vistrl links to the program; the program finds its folder through the
# link's target.
file(RELATIVE_PATH vistrl_link_target /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${VISTRL_INSTALL_PROGRAM_DIR}/vistrl)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(REMOVE \"\${bin}/vistrl\")
  file(CREATE_LINK \"${vistrl_link_target}\" \"\${bin}/vistrl\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/vistrl\")
")

# The desktop entry names the program by its installed path, so that it
# starts from the file manager whatever folders PATH holds; "--" keeps a
# file whose name begins with "-" a file.
set(vistrl_desktop_in ${CMAKE_SOURCE_DIR}/resources/desktop/vistrl.desktop.in)
install(CODE "
  file(READ \"${vistrl_desktop_in}\" entry)
  string(REPLACE \"@VISTRL_BINARY@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vistrl\" entry \"\${entry}\")
  set(applications \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  file(MAKE_DIRECTORY \"\${applications}\")
  file(WRITE \"\${applications}/vistrl.desktop\" \"\${entry}\")
  message(STATUS \"Installing: \${applications}/vistrl.desktop\")
")

foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/icons/vistrl-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME vistrl.png)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/vistrl-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME vistrl.xml)
