# Validation of the web service's root URL, shared by the configure step and its test
# (tests/cmake/check_service_url.cmake).
#
# Accepted: an absolute https URL whose path is "/" (host name, IPv4 or bracketed IPv6, optional
# port, nothing after the slash). With allow_loopback also http://127.0.0.1:PORT/ and
# http://localhost:PORT/, for local testing only.
function(cadenzo_check_service_url url allow_loopback out_error)
  set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
  set(host "(${label}(\\.${label})*|\\[[0-9A-Fa-f:.]+\\])")
  set(port_ok TRUE)
  if(url MATCHES "^https://${host}(:([0-9]+))?/$")
    set(port "${CMAKE_MATCH_6}")
  elseif(allow_loopback AND url MATCHES "^http://(127\\.0\\.0\\.1|localhost):([0-9]+)/$")
    set(port "${CMAKE_MATCH_2}")
  else()
    if(allow_loopback)
      set(expected "an https URL whose path is \"/\" (for example https://app.cadenzo.example/), or http://127.0.0.1:PORT/ or http://localhost:PORT/")
    else()
      set(expected "an https URL whose path is \"/\" (for example https://app.cadenzo.example/); loopback http needs CADENZO_ALLOW_LOOPBACK_HTTP=ON")
    endif()
    set(${out_error} "CADENZO_SERVICE_URL is \"${url}\"; expected ${expected}" PARENT_SCOPE)
    return()
  endif()
  if(NOT port STREQUAL "" AND (port GREATER 65535 OR port EQUAL 0))
    set(${out_error} "CADENZO_SERVICE_URL is \"${url}\"; the port must be 1 to 65535" PARENT_SCOPE)
    return()
  endif()
  set(${out_error} "" PARENT_SCOPE)
endfunction()
