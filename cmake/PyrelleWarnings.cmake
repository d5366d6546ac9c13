# Warning flags, chosen per compiler (MinGW's GCC counts as GNU), for C++ sources only (not the
# Windows resource compiler). PYRELLE_WERROR makes them errors.
set(pyrelle_warnings -Wall -Wextra -Wpedantic -Wnon-virtual-dtor)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND pyrelle_warnings -Wduplicated-cond)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND pyrelle_warnings -Wimplicit-fallthrough)
else()
  message(WARNING "No warning flags chosen for ${CMAKE_CXX_COMPILER_ID}")
endif()
if(PYRELLE_WERROR)
  list(APPEND pyrelle_warnings -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${pyrelle_warnings}>")
