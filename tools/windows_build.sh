#!/usr/bin/env bash
# make windows: the pages, the WebView2 SDK and Brotli's source (fetched into caches
# outside the sources) and the cross build of build-windows/zelvon.exe. Without the cross
# compiler, dotnet, the SDK package or Brotli's source it says why in one line, builds
# nothing and succeeds.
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
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! sdk="$(tools/webview2-sdk/fetch.sh 2>"$log")"; then
  echo "windows: skipped: the WebView2 SDK could not be fetched ($(tail -1 "$log"))"
  exit 0
fi
if ! brotli="$(tools/brotli-source/fetch.sh 2>"$log")"; then
  echo "windows: skipped: Brotli's source could not be had ($(tail -1 "$log"))"
  exit 0
fi

ZELVON_FLAVOUR="$flavour" npm run build >/dev/null
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DZELVON_FLAVOUR="$flavour" \
  -DZELVON_WEBVIEW2_SDK="$sdk" -DZELVON_BROTLI_SOURCE="$brotli" >/dev/null
cmake --build "$dir" -j "$jobs"
echo "windows: $dir/zelvon.exe ($flavour) and $dir/WebView2Loader.dll"
