#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libcurl4-openssl-dev libsecret-1-dev libicu-dev libsodium-dev
  nlohmann-json3-dev libboost-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libbrotli-dev webkit2gtk-driver
  zlib1g-dev libx11-dev libxtst-dev desktop-file-utils gnome-keyring dbus libglib2.0-bin xvfb xauth
  xdotool xclip at-spi2-core python3-pyatspi
  chromium esbuild wrk ripgrep minisign
  clang libclang-rt-dev
)

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js (with npm) may come from another source than Debian; install Debian's only when absent.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}"
fi

# The page's npm packages (type checker, browser driver), exactly as the
# committed lock file pins them; reinstalled only when the lock file changed.
web="$(cd "$(dirname "$0")/../web" && pwd)"
stamp="$web/node_modules/.installed-lock.json"
if ! cmp -s "$web/package-lock.json" "$stamp" 2>/dev/null; then
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$web/package-lock.json" "$stamp"
fi
