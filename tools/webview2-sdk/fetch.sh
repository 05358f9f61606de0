#!/usr/bin/env bash
# Fetches the pinned WebView2 SDK (NuGet package Microsoft.Web.WebView2) into a cache
# outside the sources and prints the package's folder. Fails, with the reason on the
# standard error stream, when dotnet or the package cannot be had.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cache="${ZELVON_NUGET_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvon/nuget}"
version="$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' "$here/fetch.csproj")"
pkg="$cache/microsoft.web.webview2/$version"
if [ ! -f "$pkg/build/native/include/WebView2.h" ] || [ ! -f "$pkg/build/native/x64/WebView2Loader.dll" ]; then
  command -v dotnet >/dev/null || { echo "dotnet is not installed" >&2; exit 1; }
  obj="$cache/../webview2-obj/"
  if ! log="$(DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore "$here/fetch.csproj" \
      --packages "$cache" -p:BaseIntermediateOutputPath="$obj" 2>&1)"; then
    echo "$log" | tail -5 >&2
    echo "dotnet restore of Microsoft.Web.WebView2 $version failed" >&2
    exit 1
  fi
  [ -f "$pkg/build/native/include/WebView2.h" ] || { echo "Microsoft.Web.WebView2 $version has no native headers" >&2; exit 1; }
fi
echo "$pkg"
