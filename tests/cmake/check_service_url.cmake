# Runs the configure-time service URL check over a table of URLs: cmake -P this file.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ServiceUrl.cmake)

# url | loopback allowed | accepted
set(cases
  "https://app.cadenzo.example/|OFF|1"
  "https://app.cadenzo.example:8443/|OFF|1"
  "https://[::1]/|OFF|1"
  "https://app.cadenzo.example|OFF|0"
  "https://app.cadenzo.example/app/|OFF|0"
  "https://app.cadenzo.example/?q=1|OFF|0"
  "https://user@app.cadenzo.example/|OFF|0"
  "https://app.cadenzo.example:70000/|OFF|0"
  "http://app.cadenzo.example/|OFF|0"
  "http://app.cadenzo.example/|ON|0"
  "http://127.0.0.1:8080/|OFF|0"
  "http://127.0.0.1:8080/|ON|1"
  "http://localhost:3000/|ON|1"
  "http://localhost/|ON|0"
  "http://127.0.0.2:8080/|ON|0"
  "ftp://app.cadenzo.example/|ON|0"
  "|OFF|0"
)
set(failures 0)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 url)
  list(GET fields 1 loopback)
  list(GET fields 2 expected)
  cadenzo_check_service_url("${url}" ${loopback} error)
  if(error STREQUAL "")
    set(accepted 1)
  else()
    set(accepted 0)
  endif()
  if(NOT accepted EQUAL expected)
    message(SEND_ERROR "\"${url}\" (loopback ${loopback}): accepted=${accepted}, expected ${expected}; ${error}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} service URL case(s) failed")
endif()
