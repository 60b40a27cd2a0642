# Builds for arm64 (64-bit ARM boards) with Debian's cross compiler; its
# programs run here under qemu-user.
#   cmake -S . -B build/arm64 --toolchain cmake/toolchain-arm64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SKELDAVO_TRIPLET aarch64-linux-gnu)
set(SKELDAVO_EMULATOR /usr/bin/qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross.cmake)
