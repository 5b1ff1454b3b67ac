#!/usr/bin/env bash
# Installs the page's npm packages with `npm ci` when package-lock.json differs from the one last
# installed. Several build folders and `make test-web` share web/node_modules, so an install holds an
# exclusive lock (builds hold it shared). Once the npm cache has every package, this works offline.
set -euo pipefail
web="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
command -v npm >/dev/null || {
  echo "Brindle's page needs Node.js (20.19 or later) and npm on the PATH." >&2
  exit 1
}
exec 9>"$web/.deps.lock"
flock 9
stamp="$web/node_modules/.brindle-package-lock.sha256"
want="$(sha256sum "$web/package-lock.json" | cut -d' ' -f1)"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  (cd "$web" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
fi
