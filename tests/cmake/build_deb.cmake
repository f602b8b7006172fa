# Builds the Debian package of a build with CPack, checks its control facts and unpacks it into a
# scratch root (OUT_DIR/root) for the tests that start the unpacked program.
#
#   cmake -DBUILD_DIR=... -DOUT_DIR=... -DVERSION=... -DSANDBOX=ON|OFF -P build_deb.cmake

file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(COMMAND cpack -G DEB -B "${OUT_DIR}" --config "${BUILD_DIR}/CPackConfig.cmake"
                WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${out}")
endif()
file(GLOB debs "${OUT_DIR}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${OUT_DIR}, found: ${debs}")
endif()

set(failures "")
function(control_field field out)
  execute_process(COMMAND dpkg-deb -f "${debs}" ${field} OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
control_field(Package package)
control_field(Version version)
control_field(Depends depends)
if(NOT package STREQUAL "cadenzo")
  list(APPEND failures "Package: ${package}")
endif()
if(NOT version STREQUAL VERSION)
  list(APPEND failures "Version: ${version}, the project's is ${VERSION}")
endif()
# Computed from the binaries, not written by hand; the media decoders; and the sandbox's programs
# where it is on.
set(expected libgtk-3-0 libwebkit2gtk-4.1-0 libbrotli libsoup-3.0-0 libc6
    gstreamer1.0-plugins-good gstreamer1.0-libav)
if(SANDBOX)
  list(APPEND expected bubblewrap xdg-dbus-proxy)
endif()
foreach(library ${expected})
  if(NOT depends MATCHES "${library}")
    list(APPEND failures "Depends lacks ${library}: ${depends}")
  endif()
endforeach()
# No maintainer scripts: the icon cache and desktop database are kept up to date by triggers.
execute_process(COMMAND dpkg-deb -e "${debs}" "${OUT_DIR}/control")
foreach(script preinst postinst prerm postrm)
  if(EXISTS "${OUT_DIR}/control/${script}")
    list(APPEND failures "unexpected maintainer script ${script}")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb -x "${debs}" "${OUT_DIR}/root" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  list(APPEND failures "dpkg-deb -x failed")
endif()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${debs}:\n  ${text}")
endif()
