# Checks the include direction of the source folders: a file under src/<folder>/ includes only
# headers of its own folder and of the folders before it in the order below. The per-folder
# build targets already turn a wrong-way include into a compile error; this check names the file
# and the line, including files a given configuration does not compile (another platform layer).
#
#   cmake -DSOURCE_DIR=<repo>/src -P check_layers.cmake

set(layers base config platform shell bridge commands app)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp"
     "${SOURCE_DIR}/*.in")
set(failures "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" folder "${source}")
  list(FIND layers "${folder}" own_rank)
  if(own_rank EQUAL -1)
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/.*" "\\1" target "${line}")
    list(FIND layers "${target}" target_rank)
    if(target_rank GREATER own_rank)
      string(APPEND failures "\n  src/${source}: ${line} (${folder} may not include ${target})")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "wrong-way includes:${failures}")
endif()
list(JOIN layers " <- " order)
message(STATUS "include direction ${order}: ok")
