# pyrelle_srec_image(TARGET TARGET_ID ID SUBDEVICE_ID ID [NAME NAME] [OUTPUT FILE]): after
# TARGET (an ELF executable) links, writes its S-record image with the header a Pyrelle loader
# checks (srec_header.cmake beside this file). OUTPUT defaults to TARGET's file name with
# .s19 in place of its suffix; NAME to TARGET. Needs CMAKE_OBJCOPY (the Arm toolchain file
# sets it).
set(PYRELLE_SREC_HEADER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/srec_header.cmake)

function(pyrelle_srec_image target)
  cmake_parse_arguments(IMAGE "" "TARGET_ID;SUBDEVICE_ID;NAME;OUTPUT" "" ${ARGN})
  if(NOT IMAGE_TARGET_ID OR NOT IMAGE_SUBDEVICE_ID)
    message(FATAL_ERROR "pyrelle_srec_image(${target}): TARGET_ID and SUBDEVICE_ID are needed")
  endif()
  if(NOT IMAGE_NAME)
    set(IMAGE_NAME ${target})
  endif()
  if(NOT IMAGE_OUTPUT)
    set(IMAGE_OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}.s19)
  endif()
  set(raw ${CMAKE_CURRENT_BINARY_DIR}/${target}.srec)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O srec $<TARGET_FILE:${target}> ${raw}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${raw} -DOUTPUT=${IMAGE_OUTPUT}
            -DTARGET_ID=${IMAGE_TARGET_ID} -DSUBDEVICE_ID=${IMAGE_SUBDEVICE_ID}
            -DNAME=${IMAGE_NAME} -P ${PYRELLE_SREC_HEADER_SCRIPT}
    BYPRODUCTS ${raw} ${IMAGE_OUTPUT}
    VERBATIM)
endfunction()
