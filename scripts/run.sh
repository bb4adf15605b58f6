#!/usr/bin/env bash
# Installs what is missing, builds the release version and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target k31-netzwerk-konfigurator
exec build/release/k31-netzwerk-konfigurator
