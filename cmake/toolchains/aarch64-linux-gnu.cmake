# Cross-compiles for 64-bit ARM (Debian's arm64) with Debian's cross toolchain
# (crossbuild-essential-arm64) against the arm64 builds of the libraries, installed beside
# the machine's own under multiarch (libcurl4-openssl-dev:arm64 and the others that
# scripts/install-deps lists). The arm64 preset uses it.
#
# Programs built here run on this machine under qemu-user: ctest runs the tests through
# CMAKE_CROSSCOMPILING_EMULATOR. They load Debian's arm64 libraries from the multiarch
# directories (-L /: the loader /lib/ld-linux-aarch64.so.1 of libc6:arm64), the same
# libraries the arm64 package depends on. Not the cross toolchain's own copy of the C
# library under /usr/aarch64-linux-gnu: under Debian 12's qemu-user (7.2) a program
# loaded with it spins for ever in its first pthread_create.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries, headers and CMake packages from the arm64 multiarch directories
# (/usr/lib/aarch64-linux-gnu, /usr/include/aarch64-linux-gnu), never the machine's own.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

find_program(DRIVE_SWEEP_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DRIVE_SWEEP_QEMU_AARCH64} -L /)
