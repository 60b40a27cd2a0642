# Builds for armhf (32-bit ARM boards with hardware floating point) with
# Debian's cross compiler; its programs run here under qemu-user.
#   cmake -S . -B build/armhf --toolchain cmake/toolchain-armhf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SKELDAVO_TRIPLET arm-linux-gnueabihf)
set(SKELDAVO_EMULATOR /usr/bin/qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross.cmake)
