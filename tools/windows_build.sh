#!/usr/bin/env bash
# make windows: the pages, the WebView2 SDK (fetched into a cache outside the sources)
# and the cross build of build-windows/zelvon.exe. Without the cross compiler, dotnet
# or the SDK package it says why in one line, builds nothing and succeeds.
#   tools/windows_build.sh <flavour> [build dir] [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
flavour="${1:-local}"
dir="${2:-build-windows}"
jobs="${3:-4}"

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "windows: skipped: the mingw-w64 cross compiler (g++-mingw-w64-x86-64-posix) is not installed"
  exit 0
fi
if ! sdk="$(tools/webview2-sdk/fetch.sh 2>/tmp/zelvon-webview2-fetch.$$)"; then
  echo "windows: skipped: the WebView2 SDK could not be fetched ($(tail -1 /tmp/zelvon-webview2-fetch.$$))"
  rm -f /tmp/zelvon-webview2-fetch.$$
  exit 0
fi
rm -f /tmp/zelvon-webview2-fetch.$$

ZELVON_FLAVOUR="$flavour" npm run build >/dev/null
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DZELVON_FLAVOUR="$flavour" \
  -DZELVON_WEBVIEW2_SDK="$sdk" >/dev/null
cmake --build "$dir" -j "$jobs"
echo "windows: $dir/zelvon.exe ($flavour) and $dir/WebView2Loader.dll"
