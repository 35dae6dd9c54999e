# Cross build for i686 with Debian's cross compiler (g++-i686-linux-gnu); the
# tests run under qemu-user (qemu-user-static). GoogleTest comes from
# Debian's multiarch package libgtest-dev:i386.
#   cmake -S . -B build-i686 -G Ninja --toolchain cmake/toolchains/i686.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)  # for the tests' C clients
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# The programs run on the multiarch libc6:i386 (which libgtest-dev:i386
# brings), not with -L /usr/i686-linux-gnu: under qemu-i386 the cross
# libc's threads hang.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static)
