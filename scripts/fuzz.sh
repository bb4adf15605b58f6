#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz, clang) and runs each for a bounded time.
#   scripts/fuzz.sh                 about 30 s per target
#   K31_FUZZ_SECONDS=300 scripts/fuzz.sh
# Exits non-zero on the first crash, sanitizer report or violated property; the input that
# caused it is left in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${K31_FUZZ_SECONDS:-30}
targets=(interfaces_fuzz resolver_fuzz input_checks_fuzz)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 --target "${targets[@]}"

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  seeds=fuzz/texts/corpus/$name
  # New inputs go to the first directory: the seed corpus in the repository stays as it is.
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  echo "fuzzing $name for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build/fuzz/fuzz/texts/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=16384 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work" "$seeds" \
      >"build/fuzz/$name.log" 2>&1; then
    tail -n 60 "build/fuzz/$name.log" >&2
    echo "fuzzing $name found a failure; see build/fuzz/$name.log and $artifacts" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "build/fuzz/$name.log" || true
done
echo "fuzzing finished without findings"
