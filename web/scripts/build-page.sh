#!/usr/bin/env bash
# Builds the page into the folder given (default: dist/ at the repository root), installing the npm
# packages first when needed.
set -euo pipefail
web="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$web/../dist}")"
"$web/scripts/ensure-deps.sh"
exec 9>"$web/.deps.lock"
flock -s 9
cd "$web"
npm run --silent build -- --outDir "$out" --logLevel warn
