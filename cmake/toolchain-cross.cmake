# What the toolchain files of the other architectures share: Debian's cross
# compiler for SKELDAVO_TRIPLET, the libraries of that architecture from its
# multiarch folders (never this machine's), and its programs run by
# qemu-user, which the tests and the build's own steps use to run them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${SKELDAVO_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SKELDAVO_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${SKELDAVO_TRIPLET})

# Headers, libraries and CMake packages of the target only; programs (the
# build's tools) of this machine. Debian's multiarch keeps the target's
# libraries and packages under this machine's own root, in the folders that
# CMAKE_LIBRARY_ARCHITECTURE names (/usr/lib/${SKELDAVO_TRIPLET}), and
# headers common to every architecture in /usr/include.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config's .pc files of the target (libtinfo, libvterm).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${SKELDAVO_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# Without -L: the target's C library is found where Debian's multiarch
# puts it (/usr/lib/${SKELDAVO_TRIPLET}); the cross compiler's own copy
# under /usr/${SKELDAVO_TRIPLET} is another build of it, and mixing the two
# fails.
set(CMAKE_CROSSCOMPILING_EMULATOR ${SKELDAVO_EMULATOR})
