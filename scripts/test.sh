#!/usr/bin/env bash
# Installs what is missing (test tools too), builds and runs every test suite.
#   scripts/test.sh            release build (GCC): all suites, then the fuzz targets (clang)
#   scripts/test.sh asan       the suites once more under AddressSanitizer + UBSan (without label slow)
#   scripts/test.sh tsan       the tests of concurrent use under ThreadSanitizer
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
targets=()
ctest_args=()
if [[ "$preset" == "tsan" ]]; then
  # Only what runs several threads at once: the program, the SSH client and the settings operations.
  targets=(--target k31-netzwerk-konfigurator k31_settings_api_tests k31_operations_tests k31_ssh_tests
           k31_ssh_fast_integration_tests k31_texts_tests)
  ctest_args=(-R 'Concurren|Parallel|TakeTurns')
elif [[ "$preset" == "asan" ]]; then
  # Tests that mostly wait on the wall clock (idle end, time limits, the browser) add nothing here.
  ctest_args=(-LE slow)
fi
cmake --build --preset "$preset" "${targets[@]}"
# The test controller and everything that talks to it live in a network namespace of
# their own, so no test traffic leaves this machine.
in_namespace=()
if [[ -x tests/controller/controller.sh ]]; then
  export K31_NETNS=${K31_NETNS:-k31ctl}
  tests/controller/controller.sh up
  trap 'tests/controller/controller.sh down' EXIT
  in_namespace=(ip netns exec "$K31_NETNS")
fi
"${in_namespace[@]}" ctest --preset "$preset" "${ctest_args[@]}" ${K31_CTEST_ARGS:-}

if [[ "$preset" == "release" && -x scripts/fuzz.sh ]]; then
  scripts/fuzz.sh
fi
