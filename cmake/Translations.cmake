# The application's message catalogs (gettext): the texts the program draws itself, marked with
# tr() and tr_noop() in the sources (base/translation.hpp), and those of the desktop entry and the
# AppStream metadata.
#
#   po/LINGUAS        the languages, one a line
#   po/LANG.po        each language's translations
#   build/po/${CADENZO_TEXT_DOMAIN}.pot
#                     the template, extracted from the sources at build time: what a translator
#                     starts a new language from (msginit -i ... -l LANG)
#   build/share/locale/LANG/LC_MESSAGES/${CADENZO_TEXT_DOMAIN}.mo
#                     each catalog, where the program finds it relative to itself (share/ beside
#                     bin/), in the build tree as in an installed tree
#
# The test i18n.catalogs_complete fails when the template holds a text some catalog does not
# translate (untranslated and fuzzy entries count as missing).

find_program(XGETTEXT xgettext)
find_program(MSGFMT msgfmt)
find_program(MSGCMP msgcmp)
find_program(MSGCAT msgcat)
if(NOT XGETTEXT OR NOT MSGFMT OR NOT MSGCMP OR NOT MSGCAT)
  message(FATAL_ERROR
          "xgettext, msgfmt, msgcmp and msgcat build and check the message catalogs (Debian "
          "package gettext)")
endif()

set(CADENZO_PO_DIR "${PROJECT_SOURCE_DIR}/po")
file(STRINGS "${CADENZO_PO_DIR}/LINGUAS" linguas_lines)
set(CADENZO_LANGUAGES "")
foreach(line IN LISTS linguas_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCHALL "[^ \t]+" names "${line}")
  list(APPEND CADENZO_LANGUAGES ${names})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CADENZO_PO_DIR}/LINGUAS")

# ---- The template -------------------------------------------------------------------------------
# Every source is searched, so that a text marked anywhere reaches translators without a list to
# keep up to date. Paths are relative to the source tree, as translators see them in the template.
file(GLOB_RECURSE translated_sources CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}"
     "${PROJECT_SOURCE_DIR}/src/*.cpp" "${PROJECT_SOURCE_DIR}/src/*.hpp")
list(SORT translated_sources)
set(CADENZO_POT "${CMAKE_BINARY_DIR}/po/${CADENZO_TEXT_DOMAIN}.pot")
set(xgettext_common --from-code=UTF-8 --add-comments=TRANSLATORS: --sort-by-file
    --package-name=${CADENZO_PRODUCT_NAME} --package-version=${PROJECT_VERSION}
    --msgid-bugs-address=${CADENZO_ISSUE_TRACKER_URL})
set(pot_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/po"
    COMMAND "${XGETTEXT}" ${xgettext_common} --language=C++ --keyword= --keyword=tr
            --keyword=tr_noop -o "${CADENZO_POT}.new" ${translated_sources})
set(pot_depends ${translated_sources})
if(DEFINED CADENZO_DESKTOP_TEMPLATE)
  # Name, GenericName, Comment and Keywords of the desktop entry; the AppStream texts by the
  # rules gettext ships for metainfo files.
  # Found by name in their folder of the build tree, so that the template names no build path.
  get_filename_component(templates_dir "${CADENZO_DESKTOP_TEMPLATE}" DIRECTORY)
  get_filename_component(desktop_name "${CADENZO_DESKTOP_TEMPLATE}" NAME)
  get_filename_component(metainfo_name "${CADENZO_METAINFO_TEMPLATE}" NAME)
  list(APPEND pot_commands
       COMMAND "${XGETTEXT}" ${xgettext_common} --join-existing --language=Desktop
               -D "${templates_dir}" -o "${CADENZO_POT}.new" "${desktop_name}"
       COMMAND "${XGETTEXT}" ${xgettext_common} --join-existing -D "${templates_dir}"
               -o "${CADENZO_POT}.new" "${metainfo_name}")
  list(APPEND pot_depends "${CADENZO_DESKTOP_TEMPLATE}" "${CADENZO_METAINFO_TEMPLATE}")
endif()
add_custom_command(OUTPUT "${CADENZO_POT}"
                   ${pot_commands}
                   COMMAND ${CMAKE_COMMAND} -E rename "${CADENZO_POT}.new" "${CADENZO_POT}"
                   DEPENDS ${pot_depends}
                   WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                   COMMENT "Extracting the translatable texts into ${CADENZO_TEXT_DOMAIN}.pot"
                   VERBATIM)

# ---- The catalogs -------------------------------------------------------------------------------
set(catalog_outputs "")
set(po_files "")
foreach(language IN LISTS CADENZO_LANGUAGES)
  set(po "${CADENZO_PO_DIR}/${language}.po")
  set(mo "${CMAKE_BINARY_DIR}/share/locale/${language}/LC_MESSAGES/${CADENZO_TEXT_DOMAIN}.mo")
  get_filename_component(mo_dir "${mo}" DIRECTORY)
  # --check: a translation whose format or header is wrong fails the build.
  add_custom_command(OUTPUT "${mo}"
                     COMMAND ${CMAKE_COMMAND} -E make_directory "${mo_dir}"
                     COMMAND "${MSGFMT}" --check -o "${mo}" "${po}"
                     DEPENDS "${po}"
                     COMMENT "Compiling the ${language} message catalog" VERBATIM)
  install(FILES "${mo}" DESTINATION share/locale/${language}/LC_MESSAGES)
  list(APPEND catalog_outputs "${mo}")
  list(APPEND po_files "${po}")
endforeach()

# The desktop entry and the AppStream metadata with every language's texts beside the English.
if(DEFINED CADENZO_DESKTOP_TEMPLATE)
  add_custom_command(OUTPUT "${CADENZO_DESKTOP_ENTRY}"
                     COMMAND "${MSGFMT}" --desktop --template "${CADENZO_DESKTOP_TEMPLATE}"
                             -d "${CADENZO_PO_DIR}" -o "${CADENZO_DESKTOP_ENTRY}"
                     DEPENDS "${CADENZO_DESKTOP_TEMPLATE}" ${po_files}
                             "${CADENZO_PO_DIR}/LINGUAS"
                     COMMENT "Translating the desktop entry" VERBATIM)
  add_custom_command(OUTPUT "${CADENZO_METAINFO}"
                     COMMAND "${MSGFMT}" --xml --template "${CADENZO_METAINFO_TEMPLATE}"
                             -d "${CADENZO_PO_DIR}" -o "${CADENZO_METAINFO}"
                     DEPENDS "${CADENZO_METAINFO_TEMPLATE}" ${po_files}
                             "${CADENZO_PO_DIR}/LINGUAS"
                     COMMENT "Translating the AppStream metadata" VERBATIM)
  list(APPEND catalog_outputs "${CADENZO_DESKTOP_ENTRY}" "${CADENZO_METAINFO}")
endif()

add_custom_target(cadenzo_translations ALL DEPENDS "${CADENZO_POT}" ${catalog_outputs})
add_dependencies(cadenzo cadenzo_translations)
