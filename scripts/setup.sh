#!/usr/bin/env bash
# Installs every Debian package the build, the application and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    libhidapi-dev libudev-dev
    libfmt-dev libspdlog-dev nlohmann-json3-dev libtomlplusplus-dev libbackward-cpp-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-16 libclang-rt-16-dev
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
else
    echo "setup: every package is installed"
fi
