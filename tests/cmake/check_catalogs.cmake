# Checks each language's catalog against the template extracted from the sources: every text of
# the template is translated (an untranslated or fuzzy entry counts as missing), and every
# translation keeps its text's placeholders ("{name}"), which the program fills in.
#
#   cmake -DPOT=... -DPO_DIR=... -DLANGUAGES=es;... -DMSGCMP=... -DMSGCAT=... -P check_catalogs.cmake

if(NOT EXISTS "${POT}")
  message(FATAL_ERROR "no template at ${POT}: build first")
endif()
if(LANGUAGES STREQUAL "")
  message(FATAL_ERROR "po/LINGUAS names no language")
endif()

set(failures "")
foreach(language IN LISTS LANGUAGES)
  set(po "${PO_DIR}/${language}.po")
  execute_process(COMMAND "${MSGCMP}" "${po}" "${POT}" RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(APPEND failures "${language}.po does not translate every text of the template:\n${out}")
  endif()

  # One line a string; obsolete entries ("#~ msgid") match none of the patterns below.
  execute_process(COMMAND "${MSGCAT}" --no-wrap --no-location "${po}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(APPEND failures "msgcat ${language}.po: ${err}")
    continue()
  endif()
  string(REPLACE ";" "<semicolon>" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(msgid "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^msgid \"(.*)\"$")
      set(msgid "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^msgstr \"(.*)\"$" AND NOT msgid STREQUAL "")
      set(msgstr "${CMAKE_MATCH_1}")
      string(REGEX MATCHALL "{[a-z_]+}" wanted "${msgid}")
      string(REGEX MATCHALL "{[a-z_]+}" given "${msgstr}")
      list(SORT wanted)
      list(SORT given)
      if(NOT msgstr STREQUAL "" AND NOT wanted STREQUAL given)
        list(APPEND failures
             "${language}.po: \"${msgstr}\" should hold the placeholders of \"${msgid}\"")
      endif()
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  string(REPLACE "<semicolon>" ";" text "${text}")
  message(FATAL_ERROR "${text}")
endif()
