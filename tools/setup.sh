#!/usr/bin/env bash
# Installs what the build and the tests need and is missing; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libbrotli-dev
  openssl chromium
  libssl-dev libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libx11-dev libxext-dev libxtst-dev libxi-dev
  libayatana-appindicator3-dev libnotify-dev libpulse-dev xvfb openbox xdotool dbus x11-utils imagemagick xcompmgr xfwm4 i3-wm
  pulseaudio pulseaudio-utils gstreamer1.0-plugins-base gstreamer1.0-plugins-good xterm lxterminal
  g++-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev wine64 wine python3
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f package-lock.json ]; then
  stamp=node_modules/.zelvon-lock
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    echo "setup: npm ci"
    npm ci --no-audit --no-fund
    cp package-lock.json "$stamp"
  fi
fi

# The local stand-in server keeps its own packages.
standin=tools/standin
if [ ! -f "$standin/node_modules/.zelvon-lock" ] || ! cmp -s "$standin/package-lock.json" "$standin/node_modules/.zelvon-lock"; then
  echo "setup: npm ci (stand-in server)"
  (cd "$standin" && npm ci --no-audit --no-fund)
  cp "$standin/package-lock.json" "$standin/node_modules/.zelvon-lock"
fi
