#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and the demo need.
# Skips apt entirely when everything is already there.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev nlohmann-json3-dev
  xvfb xauth libqt5webkit5-dev qtbase5-dev
  # The device build: the 32-bit ARM hard-float cross compiler, the target's
  # libraries through multiarch, qemu-user to run its tests, file to check
  # what was built.  (g++-multilib cannot be installed alongside the cross
  # compiler.)
  g++-arm-linux-gnueabihf qemu-user file
  libicu-dev:armhf libgtest-dev:armhf libgmock-dev:armhf libbenchmark-dev:armhf
  # The ARM browser stage and the device kit: Debian's armhf Qt WebKit beside
  # the machine's own (Multi-Arch: same, so the amd64 Qt stays; apt upgrades
  # amd64 libraries whose armhf twin must have the same version, and removes
  # nothing).  Qt's build tools (moc) are the machine's own.
  libqt5webkit5-dev:armhf qtbase5-dev:armhf
  # The fuzzers: clang with libFuzzer and the sanitizer runtimes.
  clang-14 libclang-rt-14-dev
  # The Debian packages: dependencies read from the binaries, and their check.
  dpkg-dev lintian
  # WPE WebKit, the device's next engine: the web-process extension that is
  # the plug-in's browser there, and the headless page runner (fdo backend).
  libwpewebkit-1.1-dev libwpebackend-fdo-1.0-dev
  # Its runtime for armhf, which the cross-built extension and runner link
  # (the development package cannot be installed for armhf beside the
  # machine's: scripts/armhf-glibconfig.sh).
  libwpewebkit-1.1-0:armhf libwpebackend-fdo-1.0-1:armhf
  # The WebAssembly build and the page suite in current browsers (headless,
  # driven by puppeteer-core from the npm lockfile; no browser download).
  emscripten chromium firefox-esr
)
# Node.js and npm (for the TypeScript check) may come from another source than
# Debian's packages (whose npm conflicts with such a nodejs): only install
# them when the commands are missing.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# The armhf libraries come from the same archive as the machine's own.
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "Adding the armhf architecture to dpkg"
  $sudo dpkg --add-architecture armhf
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
# Another apt run (on a shared machine) holds the lock for a while: wait for it.
apt=(apt-get -o DPkg::Lock::Timeout=900)
$sudo "${apt[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $sudo "${apt[@]}" install -y -qq --no-install-recommends --no-remove "${missing[@]}"
