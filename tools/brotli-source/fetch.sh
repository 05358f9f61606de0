#!/usr/bin/env bash
# Fetches Brotli's source for the Windows build (its decoder is compiled with the cross
# compiler; the host build uses the system's library): Debian's original tarball, from
# the Debian mirror apt is configured with, into a cache outside the sources. The
# tarball's SHA-256 is pinned and checked before anything of it is unpacked. Prints the
# unpacked folder; fails, with the reason on the standard error stream, otherwise.
set -euo pipefail
version=1.0.9
sha256=f9e8d81d0405ba66d181529af42a3354f838c939095ff99930da6aa9cdf6fe46
cache="${ZELVON_SOURCE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvon/sources}"
dir="$cache/brotli-$version"
if [ -f "$dir/.zelvon-checked" ]; then
  echo "$dir"
  exit 0
fi

# The mirror of the Debian archive in apt's configuration (deb822 or one-line form).
mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  mirror="$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }' "$f")"
  [ -n "$mirror" ] && break
done
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror="$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:.*\/debian\/?$/) { print $i; exit } }' /etc/apt/sources.list)"
fi
[ -n "$mirror" ] || { echo "no Debian mirror in apt's configuration" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 1; }

mkdir -p "$cache"
tmp="$(mktemp "$cache/brotli.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
url="${mirror%/}/pool/main/b/brotli/brotli_${version}.orig.tar.gz"
curl -fsSL --retry 2 --max-time 120 -o "$tmp" "$url" || { echo "Brotli's source could not be fetched" >&2; exit 1; }
echo "$sha256  $tmp" | sha256sum -c --status - || { echo "Brotli's source does not have its pinned SHA-256" >&2; exit 1; }
rm -rf "$dir.part"
mkdir -p "$dir.part"
tar -xzf "$tmp" -C "$dir.part" --strip-components=1
touch "$dir.part/.zelvon-checked"
rm -rf "$dir"
mv "$dir.part" "$dir"
echo "$dir"
