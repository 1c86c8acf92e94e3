# Cross-building for 64-bit ARM on Debian (multiarch): the compilers of
# crossbuild-essential-arm64 and the :arm64 -dev packages, whose libraries
# sit in /usr/lib/aarch64-linux-gnu and whose headers are shared in
# /usr/include. Tests run under qemu-user, called explicitly (no binfmt, no
# kernel change).
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# pkg-config sees the arm64 packages only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Libraries, headers and CMake packages of the target only; programs of the
# host (python3, clang-format).
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The programs run with the multiarch loader and C library (libc6:arm64,
# which the :arm64 libraries bring), the ones those libraries were built
# against. Not -L /usr/aarch64-linux-gnu: the cross package's loader there is
# another build of glibc than the libc.so.6 the libraries then load, and a
# fork() in such a mixed process never returns in the child.
find_program(VISTARO_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(VISTARO_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VISTARO_QEMU_AARCH64} -L /)
endif()
