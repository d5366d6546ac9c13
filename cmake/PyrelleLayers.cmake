# Each library of src/ shows its users only its own folder of headers, included as
# "<folder>/name.h": the folder is linked into an include root of the library's own under the
# build tree, and src/ itself is never on an include path. So a layer that includes a header of
# a layer it does not link to (one above it) fails to compile.

# pyrelle_expose_folder(TARGET): TARGET and whatever links to it see the current source folder.
function(pyrelle_expose_folder target)
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(root "${PROJECT_BINARY_DIR}/include-roots/${target}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${folder}" SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "$<BUILD_INTERFACE:${root}>")
  else()
    target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${root}>")
  endif()
endfunction()
