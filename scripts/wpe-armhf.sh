#!/usr/bin/env bash
# The page suite in WPE WebKit for the device: the armhf extension and
# runner (cross-built in build-armhf/, as scripts/test.sh builds them), the
# armhf plug-in, the libQor stand-in and the simulator, each page in Debian's
# armhf WPE WebKit and in the armhf QtWebKit, compared as on the desktop
# (ctest -L wpe), under qemu-arm; then the device check in WPE from the
# armhf packages (corvelle-plugin, corvelle-device-tools, corvelle-wpe
# unpacked into a throwaway root, the minimal libQor of tests/minimal_qor in
# the platform library's place): corvelle-device-check --engine wpe, whose
# report goes to build-armhf/wpe-device-check.txt.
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

echo "=== device kit in WPE: corvelle-device-check --engine wpe from the armhf packages"
started=$SECONDS
rm -rf "$dir/packages"
(cd "$dir" && cpack -G DEB >/dev/null)
device="$(mktemp -d)"
trap 'rm -rf "$device"' EXIT
for package in corvelle-plugin corvelle-device-tools corvelle-wpe; do
  dpkg-deb -x "$dir"/packages/${package}_*_armhf.deb "$device"
done
cp "$dir/tests/minimal_qor/lib/libQor.so" "$device/usr/lib/libQor.so"
tests="$PWD/browser/device/tests"
status=0
(cd / && env -u LD_LIBRARY_PATH -u CORVELLE_PLUGIN_DIR -u CORVELLE_WPE_EXTENSION_DIR \
   MINIMAL_QOR_ANSWERS="$tests/minimal-qor.answers" \
   "$device/usr/bin/corvelle-device-check" --engine wpe --timeout 900 \
   --plan "$tests/minimal-qor-plan.json" --report "$dir/wpe-device-check.txt" \
   >/dev/null 2>"$dir/wpe-device-check.log") || status=$?
tail -n 1 "$dir/wpe-device-check.txt" 2>/dev/null || true
if [ "$status" -ne 0 ] ||
   ! grep -Eq '^corvelle-device-check: [0-9]+ checks: [0-9]+ passed, 0 failed, 0 skipped$' \
     "$dir/wpe-device-check.txt" 2>/dev/null; then
  grep -v '^PASS' "$dir/wpe-device-check.txt" >&2 || true
  tail -n 30 "$dir/wpe-device-check.log" >&2
  fail "the device check in WPE ended with status $status (report: $dir/wpe-device-check.txt)"
fi
echo "=== device kit in WPE: passed in $((SECONDS - started)) s"
