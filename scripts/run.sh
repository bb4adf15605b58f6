#!/usr/bin/env bash
# Installs what is missing, builds the release version and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The program alone: test and benchmark libraries need not be installed for it.
cmake --preset program >/dev/null
cmake --build --preset program --target k31-netzwerk-konfigurator
exec build/program/k31-netzwerk-konfigurator
