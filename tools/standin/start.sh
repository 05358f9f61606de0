#!/usr/bin/env bash
# Starts the local stand-in server in the foreground (PORT, HOST, STANDIN_DB and the other
# settings of src/main.js pass through). Installs its packages first when they are missing.
set -euo pipefail
cd "$(dirname "$0")"
[ -d node_modules/better-sqlite3 ] || npm ci --no-audit --no-fund
exec node src/main.js
