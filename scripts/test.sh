#!/usr/bin/env bash
# Installs what is missing (test tools too), builds and runs every test suite.
#   scripts/test.sh            release build (GCC): all suites, then the fuzz targets (clang)
#   scripts/test.sh asan       the suites once more under AddressSanitizer + UBSan
#   scripts/test.sh tsan       the concurrency suites under ThreadSanitizer
# Suites that need a test controller bring it up themselves inside a network namespace,
# which needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}

scripts/install-deps.sh --test
if [[ -f tests/page/package-lock.json ]]; then
  (cd tests/page && npm ci --no-audit --no-fund --loglevel=error)
fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
# The test controller and everything that talks to it live in a network namespace of
# their own, so no test traffic leaves this machine.
in_namespace=()
if [[ -x tests/controller/controller.sh ]]; then
  export K31_NETNS=${K31_NETNS:-k31ctl}
  tests/controller/controller.sh up
  trap 'tests/controller/controller.sh down' EXIT
  in_namespace=(ip netns exec "$K31_NETNS")
fi
"${in_namespace[@]}" ctest --preset "$preset" ${K31_CTEST_ARGS:-}

if [[ "$preset" == "release" && -x scripts/fuzz.sh ]]; then
  scripts/fuzz.sh
fi
