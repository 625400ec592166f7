#!/usr/bin/env bash
# Installs every Debian package the build, the application and the tests need, then the
# interface's npm packages from the committed lock file. Safe to run again: apt-get skips what is
# already there, and npm ci runs only when the lock file is newer than the installed tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
    # build
    build-essential cmake ninja-build pkg-config git
    # devices
    libhidapi-dev libudev-dev
    # desktop: window, web view, embedded pages and their script hashes, update check, backtraces
    libgtk-3-dev libxtst-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli libssl-dev
    libcurl4-openssl-dev libdw-dev
    # records and logging
    libfmt-dev libspdlog-dev nlohmann-json3-dev libtomlplusplus-dev libbackward-cpp-dev
    # tests: unit tests, benchmarks, fuzzing, a display, a private session bus, screenshots,
    # the headless browser of the interface tests, the web-view driver of the whole-program tests,
    # the locale sources a decimal-comma locale is compiled from
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-16 libclang-rt-16-dev
    xvfb xauth dbus dbus-x11 at-spi2-core xdg-desktop-portal imagemagick chromium
    webkit2gtk-driver locales
    nodejs npm
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
    case $p in
        # node and npm may come with the machine rather than from Debian
        nodejs) command -v node >/dev/null && continue ;;
        npm) command -v npm >/dev/null && continue ;;
    esac
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
else
    echo "setup: every package is installed"
fi

# The interface's packages, exactly as the lock file has them.
if [ -f "$root/ui/package-lock.json" ]; then
    stamp="$root/ui/node_modules/.package-lock.json"
    if [ ! -f "$stamp" ] || [ "$root/ui/package-lock.json" -nt "$stamp" ]; then
        (cd "$root/ui" && npm ci --no-audit --no-fund)
    else
        echo "setup: the interface's packages are installed"
    fi
fi
