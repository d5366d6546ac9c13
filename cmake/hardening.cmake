# Hardening of optimised Linux builds (the packaged ones): position-independent executables,
# read-only relocations bound at start (full RELRO), checked libc calls and stack protector.
# Left out of sanitizer and fuzz builds, whose run-time checks take the place of these, and of
# Debug builds, where -D_FORTIFY_SOURCE has no effect without optimisation.
option(PYRELLE_HARDENING "Harden optimised builds (PIE, full RELRO, fortify, stack protector)" ON)

if(PYRELLE_HARDENING AND PYRELLE_PLATFORM STREQUAL "linux" AND NOT PYRELLE_SANITIZE
   AND NOT PYRELLE_BUILD_FUZZ)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_compile_options(
    $<${optimised}:-U_FORTIFY_SOURCE>
    $<${optimised}:-D_FORTIFY_SOURCE=2>
    $<${optimised}:-fstack-protector-strong>
    $<${optimised}:-fstack-clash-protection>)
  add_link_options($<${optimised}:LINKER:-z,relro,-z,now>)
  unset(optimised)
endif()
