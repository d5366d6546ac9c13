# The loaders and the example application for the Cortex-M boards (loader/), built with the Arm
# toolchain as a project of its own into <build>/firmware whenever the main build runs. Without
# the toolchain nothing is built and PYRELLE_FIRMWARE_MISSING says why (the QEMU tests print it
# when they skip).
option(PYRELLE_BUILD_FIRMWARE "Build the loaders and the example firmware (gcc-arm-none-eabi)" ON)
set(PYRELLE_FIRMWARE_DIR ${CMAKE_BINARY_DIR}/firmware)
set(PYRELLE_FIRMWARE_MISSING "")

if(NOT PYRELLE_BUILD_FIRMWARE)
  set(PYRELLE_FIRMWARE_MISSING "the firmware is not built here (PYRELLE_BUILD_FIRMWARE is OFF)")
elseif(CMAKE_CROSSCOMPILING OR PYRELLE_CORE_ONLY)
  set(PYRELLE_FIRMWARE_MISSING "the firmware is not built in this build")
else()
  find_program(PYRELLE_ARM_GCC arm-none-eabi-gcc)
  if(NOT PYRELLE_ARM_GCC)
    set(PYRELLE_FIRMWARE_MISSING
        "arm-none-eabi-gcc not found (scripts/setup installs gcc-arm-none-eabi)")
  endif()
endif()

if(PYRELLE_FIRMWARE_MISSING STREQUAL "")
  include(ExternalProject)
  set(products)
  foreach(board lm3s6965evb microbit)
    list(APPEND products ${PYRELLE_FIRMWARE_DIR}/loader-${board}.elf
         ${PYRELLE_FIRMWARE_DIR}/hello/hello-${board}.elf
         ${PYRELLE_FIRMWARE_DIR}/hello/hello-${board}.s19)
  endforeach()
  ExternalProject_Add(firmware
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/loader
    BINARY_DIR ${PYRELLE_FIRMWARE_DIR}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/loader/cmake/arm-none-eabi.cmake
               -DCMAKE_BUILD_TYPE=MinSizeRel
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${products}
    USES_TERMINAL_BUILD OFF)
else()
  message(STATUS "Firmware: ${PYRELLE_FIRMWARE_MISSING}")
endif()
