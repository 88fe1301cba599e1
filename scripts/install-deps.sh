#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and the demo need.
# Skips apt entirely when everything is already there.
set -euo pipefail

packages=(
  cmake make g++ g++-multilib pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev nlohmann-json3-dev
  xvfb xauth libqt5webkit5-dev qtbase5-dev
)
# Node.js and npm (for the TypeScript check) may come from another source than
# Debian's packages (whose npm conflicts with such a nodejs): only install
# them when the commands are missing.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
