# Cross build for s390x with Debian's cross compiler (g++-s390x-linux-gnu); the
# tests run under qemu-user (qemu-user-static). GoogleTest comes from
# Debian's multiarch package libgtest-dev:s390x.
#   cmake -S . -B build-s390x -G Ninja --toolchain cmake/toolchains/s390x.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)  # for the tests' C clients
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static -L /usr/s390x-linux-gnu)
