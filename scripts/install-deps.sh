#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Velmora need, when any is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ clang pkg-config python3
  libsdl2-dev libepoxy-dev libstb-dev libglm-dev libbullet-dev libopenal-dev libsndfile1-dev
  libsqlite3-dev sqlite3 libcurl4-openssl-dev libssl-dev openssl libcpp-httplib-dev
  libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-dejavu-core
  nlohmann-json3-dev libtomlplusplus-dev libcli11-dev libtinygltf-dev
  libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  libboost-dev libboost-system-dev libpq-dev postgresql-15
  libgl1-mesa-dri libegl-mesa0 libegl1 xvfb xauth
)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
