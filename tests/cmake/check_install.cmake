# Installs the build into a scratch prefix and checks the tree a desktop expects: the program, the
# web extension and resources where the program looks for them relative to itself, the desktop
# entry and AppStream metadata (both passing their validators, and carrying every language's
# texts), the message catalogs, and an icon of every size.
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -DAPP_ID=... -DSIZES=16;32;... -DDOMAIN=...
#         -DLANGUAGES=es;... -P check_install.cmake

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(desktop_entry "${PREFIX}/share/applications/${APP_ID}.desktop")
set(metainfo "${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml")
set(failures "")
foreach(path bin/cadenzo lib/cadenzo/web-extensions/cadenzo-web-extension.so
        share/applications/${APP_ID}.desktop share/metainfo/${APP_ID}.metainfo.xml
        share/icons/hicolor/scalable/apps/${APP_ID}.svg)
  if(NOT EXISTS "${PREFIX}/${path}")
    list(APPEND failures "missing ${path}")
  endif()
endforeach()

# Each language: its catalog where the program looks (share/locale beside bin/), and its texts in
# the desktop entry and the AppStream metadata.
if(EXISTS "${desktop_entry}" AND EXISTS "${metainfo}")
  file(READ "${desktop_entry}" entry_text)
  file(READ "${metainfo}" metainfo_text)
  foreach(language IN LISTS LANGUAGES)
    if(NOT EXISTS "${PREFIX}/share/locale/${language}/LC_MESSAGES/${DOMAIN}.mo")
      list(APPEND failures "missing share/locale/${language}/LC_MESSAGES/${DOMAIN}.mo")
    endif()
    foreach(key Name GenericName Comment Keywords)
      if(NOT entry_text MATCHES "\n${key}\\[${language}\\]=[^\n]")
        list(APPEND failures "desktop entry lacks ${key}[${language}]")
      endif()
    endforeach()
    foreach(element name summary p)
      if(NOT metainfo_text MATCHES "<${element} xml:lang=\"${language}\">[^<]")
        list(APPEND failures "AppStream metadata lacks <${element} xml:lang=\"${language}\">")
      endif()
    endforeach()
  endforeach()
endif()

# Each PNG is as large as its folder says: width and height are the IHDR's first two fields.
foreach(size IN LISTS SIZES)
  set(png "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png")
  if(NOT EXISTS "${png}")
    list(APPEND failures "missing ${size}x${size} icon")
    continue()
  endif()
  file(READ "${png}" header HEX OFFSET 16 LIMIT 8)
  math(EXPR expected "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${header}" 0 8 width)
  string(SUBSTRING "${header}" 8 8 height)
  math(EXPR width "0x${width}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR height "0x${height}" OUTPUT_FORMAT HEXADECIMAL)
  if(NOT width STREQUAL expected OR NOT height STREQUAL expected)
    list(APPEND failures "${size}x${size} icon is ${width} x ${height}")
  endif()
endforeach()

execute_process(COMMAND desktop-file-validate "${desktop_entry}" RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR out MATCHES "error:|warning:")
  list(APPEND failures "desktop-file-validate: ${rc} ${out}")
endif()
execute_process(COMMAND appstreamcli validate --no-net --explain "${metainfo}" RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  list(APPEND failures "appstreamcli validate: ${rc} ${out}")
endif()

# The entry starts the installed program and names the installed icon and the window class.
if(EXISTS "${desktop_entry}")
  file(STRINGS "${desktop_entry}" lines)
  foreach(expected "Exec=cadenzo %U" "Icon=${APP_ID}" "StartupWMClass=${APP_ID}"
          "StartupNotify=true")
    list(FIND lines "${expected}" found)
    if(found EQUAL -1)
      list(APPEND failures "desktop entry lacks \"${expected}\"")
    endif()
  endforeach()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "install tree in ${PREFIX}:\n  ${text}")
endif()
