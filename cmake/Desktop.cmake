# Desktop integration of the GTK program: the install layout, the desktop entry, the icons in the
# hicolor theme (every PNG rendered at build time from assets/icon.svg), the AppStream metadata and
# the Debian package.
#
# The build tree mirrors the installed tree where the program looks for things (bin/, and share/
# beside it), so that a program in either finds its resources at the same place relative to itself.

find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert renders the application icons (Debian package librsvg2-bin)")
endif()

set(CADENZO_ICON_SOURCE "${PROJECT_SOURCE_DIR}/assets/icon.svg")
set(CADENZO_ICON_SIZES 16 24 32 48 64 128 256 512)
set(icon_dir "${CMAKE_BINARY_DIR}/generated/icons")
set(icon_outputs "")
foreach(size IN LISTS CADENZO_ICON_SIZES)
  set(png "${icon_dir}/${size}x${size}/apps/${CADENZO_APP_ID}.png")
  add_custom_command(OUTPUT "${png}"
                     COMMAND ${CMAKE_COMMAND} -E make_directory "${icon_dir}/${size}x${size}/apps"
                     COMMAND "${RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}"
                             "${CADENZO_ICON_SOURCE}"
                     DEPENDS "${CADENZO_ICON_SOURCE}"
                     COMMENT "Rendering the ${size}x${size} application icon" VERBATIM)
  list(APPEND icon_outputs "${png}")
  install(FILES "${png}" DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES "${CADENZO_ICON_SOURCE}" DESTINATION share/icons/hicolor/scalable/apps
        RENAME ${CADENZO_APP_ID}.svg)
add_custom_target(cadenzo_icons ALL DEPENDS ${icon_outputs})
add_dependencies(cadenzo cadenzo_icons)

# The desktop entry and the AppStream metadata in English, with the build settings filled in; the
# translations of their texts come from the message catalogs (Translations.cmake), which also
# extracts those texts for translators.
set(CADENZO_DESKTOP_TEMPLATE "${CMAKE_BINARY_DIR}/generated/templates/${CADENZO_APP_ID}.desktop")
set(CADENZO_METAINFO_TEMPLATE
    "${CMAKE_BINARY_DIR}/generated/templates/${CADENZO_APP_ID}.metainfo.xml")
set(CADENZO_DESKTOP_ENTRY "${CMAKE_BINARY_DIR}/generated/${CADENZO_APP_ID}.desktop")
set(CADENZO_METAINFO "${CMAKE_BINARY_DIR}/generated/${CADENZO_APP_ID}.metainfo.xml")
configure_file(data/app.desktop.in "${CADENZO_DESKTOP_TEMPLATE}" @ONLY)
configure_file(data/app.metainfo.xml.in "${CADENZO_METAINFO_TEMPLATE}" @ONLY)
install(FILES "${CADENZO_DESKTOP_ENTRY}" DESTINATION share/applications)
install(FILES "${CADENZO_METAINFO}" DESTINATION share/metainfo)

# ---- Debian package: cpack -G DEB in the build folder ------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cadenzo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Cadenzo")
set(CPACK_PACKAGE_CONTACT "Cadenzo <desktop@cadenzo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cadenzo — envío de mezclas y masters a clientes")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop window for the Cadenzo web service, where studios send mixes and masters to their clients.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CADENZO_SERVICE_URL}")
# Dependencies come from the libraries the program and the web extension link (dpkg-shlibdeps),
# plus the GStreamer decoders of the formats studios send, which the engine's library only
# recommends: AAC (M4A masters) is in the libav plugin, WAV and FLAC in the good plugins. And, in
# a build that sandboxes web content, the programs the engine runs for it (from /usr/bin).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-good, gstreamer1.0-libav")
if(CADENZO_SANDBOX)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", bubblewrap, xdg-dbus-proxy")
endif()
include(CPack)
