# Fails when ui/package.json or its lock file names another release than the build's VERSION.
# Usage: cmake -DVERSION=V -DUI_DIR=ui -P package_version.cmake
cmake_minimum_required(VERSION 3.25)
foreach(file package.json package-lock.json)
  file(READ ${UI_DIR}/${file} text)
  string(JSON found ERROR_VARIABLE failed GET "${text}" version)
  if(failed)
    message(FATAL_ERROR "${file} has no readable version: ${failed}")
  endif()
  if(NOT found STREQUAL VERSION)
    message(FATAL_ERROR "${file} says version ${found}; the build is ${VERSION} (CMakeLists.txt)")
  endif()
endforeach()
# The lock file repeats the version for the root package.
string(JSON root_version ERROR_VARIABLE failed GET "${text}" packages "" version)
if(failed OR NOT root_version STREQUAL VERSION)
  message(FATAL_ERROR "package-lock.json's root package is ${root_version}; the build is ${VERSION}")
endif()
message(STATUS "ui/package.json and its lock file are at ${VERSION}")
