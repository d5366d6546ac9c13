# Warning flags, chosen per compiler (MinGW's GCC counts as GNU), for C++ and C sources (not the
# Windows resource compiler). PYRELLE_WERROR makes them errors.
set(pyrelle_warnings -Wall -Wextra -Wpedantic -Wnon-virtual-dtor)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND pyrelle_warnings -Wduplicated-cond)
  # GCC 12 at -O3 reports "literal" + std::string as an overlapping memcpy (GCC bug 105651):
  # kept as a warning, never an error.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND pyrelle_warnings -Wno-error=restrict)
  endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND pyrelle_warnings -Wimplicit-fallthrough)
else()
  message(WARNING "No warning flags chosen for ${CMAKE_CXX_COMPILER_ID}")
endif()
if(PYRELLE_WERROR)
  list(APPEND pyrelle_warnings -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${pyrelle_warnings}>")
# The loader's C core (its host build): the same care, and no silent narrowing.
set(pyrelle_c_warnings -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
if(PYRELLE_WERROR)
  list(APPEND pyrelle_c_warnings -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:C>:${pyrelle_c_warnings}>")
