# Cross build for 32-bit ARM Linux (hard-float), the target's word size and
# byte order. Libraries come from Debian's multiarch :armhf packages; the
# programs built here run on the build machine through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Test executables, test discovery and build steps that run a built program
# go through the emulator. Programs those start (helper processes) reach it
# through binfmt_misc, which scripts/test-armhf.sh registers.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
