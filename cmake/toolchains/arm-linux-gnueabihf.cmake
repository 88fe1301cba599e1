# Cross-building for the device: 32-bit ARM hard-float Linux (Debian armhf).
#
#   cmake -S . -B build-armhf \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
#
# Needs Debian's cross compiler (g++-arm-linux-gnueabihf) and the armhf
# libraries through multiarch (dpkg --add-architecture armhf; libicu-dev:armhf,
# libgtest-dev:armhf, libgmock-dev:armhf, and for the page runner
# libqt5webkit5-dev:armhf and qtbase5-dev:armhf, whose moc is the build
# machine's own): scripts/install-deps.sh installs them.  Test programs run
# under qemu-arm (qemu-user), so ctest runs the unit tests and, through
# browser/run-page.sh, the page suite on an x86-64 machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CORVELLE_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${CORVELLE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CORVELLE_CROSS_TRIPLET}-g++)
# Multiarch: the target's libraries live in /usr/lib/arm-linux-gnueabihf,
# next to the build machine's; headers are shared in /usr/include.
set(CMAKE_LIBRARY_ARCHITECTURE ${CORVELLE_CROSS_TRIPLET})
# Never take a library, package configuration or program of the build
# machine's own architecture for the target.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake /lib/x86_64-linux-gnu)

# qemu-user runs the target's programs: try_run, gtest discovery, ctest.
# Without -L, qemu-arm takes the dynamic loader named in the program
# (/lib/ld-linux-armhf.so.3), which comes from libc6:armhf, the same package
# as the libc.so.6 the program loads.  (-L /usr/arm-linux-gnueabihf would mix
# the cross toolchain's loader with that libc, and threads would crash.)
find_program(CORVELLE_QEMU_ARM qemu-arm)
if(CORVELLE_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVELLE_QEMU_ARM})
endif()
