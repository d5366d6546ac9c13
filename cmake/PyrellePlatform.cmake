# Which system's files a build takes, decided here and nowhere else, from CMAKE_SYSTEM_NAME.
#
# A part that differs between systems is a header plus one source per platform beside it:
#   <stem>_linux.cpp   uses what only Linux has (eventfd, TIOCGEXCL, B500000, /sys, pipe2, ...)
#   <stem>_posix.cpp   uses POSIX only, so it can serve any POSIX system
#   <stem>_win32.cpp   Windows
# PYRELLE_PLATFORM names the platform ("linux", "win32") for the folders and options that exist
# on one platform only. A system with no row below stops the configuration at once, naming every
# file it would need.

# Each system: its platform name, then the suffixes it takes, best first.
set(_pyrelle_platform_Linux linux)
set(_pyrelle_suffixes_Linux linux posix)
set(_pyrelle_platform_Windows win32)
set(_pyrelle_suffixes_Windows win32)

if(NOT DEFINED _pyrelle_platform_${CMAKE_SYSTEM_NAME})
  # What a Linux build takes from src/ is what another system needs in its own form.
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" _system)
  file(GLOB_RECURSE _linux RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/src/*_linux.cpp")
  file(GLOB_RECURSE _posix RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/src/*_posix.cpp")
  set(_needed "")
  foreach(_file IN LISTS _linux)
    string(REGEX REPLACE "_linux\\.cpp$" "_${_system}.cpp" _new "${_file}")
    string(APPEND _needed "\n  ${_new}  (on Linux: ${_file})")
  endforeach()
  set(_maybe "")
  foreach(_file IN LISTS _posix)
    string(APPEND _maybe "\n  ${_file}")
  endforeach()
  message(FATAL_ERROR "Pyrelle has no platform files for ${CMAKE_SYSTEM_NAME}. Give it a row in "
    "cmake/PyrellePlatform.cmake and write these:${_needed}\n"
    "and, unless ${CMAKE_SYSTEM_NAME} is POSIX enough for them, a <stem>_${_system}.cpp in "
    "place of each of these:${_maybe}")
endif()
set(PYRELLE_PLATFORM ${_pyrelle_platform_${CMAKE_SYSTEM_NAME}})

# pyrelle_platform_sources(TARGET STEM...): adds this system's file of each STEM, from the
# current source folder, to TARGET.
function(pyrelle_platform_sources target)
  foreach(stem IN LISTS ARGN)
    set(chosen "")
    foreach(suffix IN LISTS _pyrelle_suffixes_${CMAKE_SYSTEM_NAME})
      if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${stem}_${suffix}.cpp")
        set(chosen "${stem}_${suffix}.cpp")
        break()
      endif()
    endforeach()
    if(NOT chosen)
      string(JOIN "|" suffixes ${_pyrelle_suffixes_${CMAKE_SYSTEM_NAME}})
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${stem}_{${suffixes}}.cpp: none exists")
    endif()
    target_sources(${target} PRIVATE ${chosen})
  endforeach()
endfunction()
