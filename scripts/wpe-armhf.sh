#!/usr/bin/env bash
# The page suite in WPE WebKit for the device: the armhf extension and
# runner (cross-built in build-armhf/, as scripts/test.sh builds them), the
# armhf plug-in, the libQor stand-in and the simulator, each page in Debian's
# armhf WPE WebKit and in the armhf QtWebKit, compared as on the desktop
# (ctest -L wpe), under qemu-arm.
#
# WPE starts its web and network processes itself, so the kernel must start
# armhf programs through qemu-arm: this mounts binfmt_misc and registers
# qemu-arm there (Debian's qemu-user-binfmt).  That setting is the whole
# kernel's, and stays until the next boot; it is why this is not part of
# scripts/test.sh.  Needs root (or sudo).  Prints the time the suite took.
set -euo pipefail
cd "$(dirname "$0")/.."
root="${BUILD_ROOT:-$PWD}"
dir="$root/build-armhf"
jobs="$(nproc)"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

fail() {
  echo "wpe-armhf.sh: $*" >&2
  exit 1
}

scripts/install-deps.sh
if ! dpkg-query -W -f='${Status}' qemu-user-binfmt 2>/dev/null | grep -q "install ok installed"; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends qemu-user-binfmt
fi

binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
  $sudo mount -t binfmt_misc binfmt_misc "$binfmt" || fail "cannot mount binfmt_misc on $binfmt"
fi
if [ ! -e "$binfmt/qemu-arm" ]; then
  conf=/usr/lib/binfmt.d/qemu-arm.conf
  [ -f "$conf" ] || fail "no $conf (qemu-user-binfmt)"
  grep -v '^#' "$conf" | $sudo tee "$binfmt/register" >/dev/null || fail "cannot register qemu-arm in $binfmt"
fi
grep -qx enabled "$binfmt/qemu-arm" || fail "qemu-arm is registered in $binfmt but not enabled"

echo "=== build-armhf: configure (armhf, with the WPE extension and runner) and build"
cmake --preset armhf -B "$dir" \
  -DCORVELLE_WPE_TARGET_GLIBCONFIG_DIR="$(scripts/armhf-glibconfig.sh "$dir/glibconfig")" >/dev/null
cmake --build "$dir" -j"$jobs"
[ -x "$dir/browser/corvelle-wpe-runner" ] || fail "no armhf WPE runner was built in $dir"

echo "=== build-armhf: the page suite in the armhf WPE WebKit (ctest -L wpe)"
started=$SECONDS
ctest --test-dir "$dir" --output-on-failure -j"$jobs" -L wpe
echo "=== wpe-armhf: passed in $((SECONDS - started)) s"
