# CLI11 and nlohmann/json are header-only: a cross build takes Debian's headers from the host,
# through a folder that holds only them, so that no other host header can be picked up.
set(_hostHeaders ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_hostHeaders})
foreach(_header CLI nlohmann)
  if(NOT EXISTS /usr/include/${_header})
    message(FATAL_ERROR "/usr/include/${_header} is missing: run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${_header} ${_hostHeaders}/${_header} SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${_hostHeaders})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${_hostHeaders})
