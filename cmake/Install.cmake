# Installs the program as a desktop application (the executable, its menu entry, its icon and
# the documentation the window links to) and packages it for Debian with cpack -G DEB.
include(GNUInstallDirs)

# The command and the programs it hands over to lie in the same folder: the command finds
# the program beside itself, and the program looks for the settings and ffmpeg there.
install(TARGETS sonimage sonimage-gui sonimage-xiph-tags RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/sonimage.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(_icons ${PROJECT_SOURCE_DIR}/resources/icons)
if(EXISTS ${_icons}/sonimage.svg)
  install(FILES ${_icons}/sonimage.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
foreach(size 16 24 32 48 64 128 256)
  if(EXISTS ${_icons}/sonimage-${size}.png)
    install(FILES ${_icons}/sonimage-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME sonimage.png)
  endif()
endforeach()

# The window's address labels open these files: share/sonimage/ beside the executable's bin/.
# The build tree gets the same layout next to the executable, so the links work there too.
set(_user_docs ${PROJECT_SOURCE_DIR}/README.md)
file(GLOB _doc_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${_user_docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/sonimage)
install(FILES ${_doc_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/sonimage/docs)
add_custom_target(sonimage_docs
  COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:sonimage>/../share/sonimage/docs
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_user_docs} $<TARGET_FILE_DIR:sonimage>/../share/sonimage/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_doc_files} $<TARGET_FILE_DIR:sonimage>/../share/sonimage/docs/
  VERBATIM)
add_dependencies(sonimage sonimage_docs)

set(CPACK_PACKAGE_NAME sonimage)
set(CPACK_PACKAGE_VENDOR "SONIMAGE")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MP4 creator from an MP3 and a picture")
set(CPACK_PACKAGE_DESCRIPTION
    "SONIMAGE turns one MP3 and one picture into an MP4 video: the picture, with the song's title, artist and comment drawn on it, is shown for the whole song, and the three texts are stored in the MP4's metadata. A window and a command line.")
set(CPACK_PACKAGE_CONTACT "SONIMAGE developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ffmpeg does the encoding; the gothic face draws Japanese titles; the window needs Qt's X11
# platform plugin, which Qt's own packages only recommend.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, fonts-ipafont-gothic, qt6-qpa-plugins")
include(CPack)
