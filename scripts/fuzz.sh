#!/usr/bin/env bash
# Runs every libFuzzer target of the Fuzz build for the given number of seconds (default 60).
# Under scripts/test.sh the names of failed targets also go to $PANEVO_STAGE_FAILURES.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/build-env.sh"
seconds=${1:-60}
out=$(panevo_out_dir Fuzz)
status=0
for target in "$out"/fuzz_*; do
  [[ -x "$target" ]] || continue
  name=$(basename "$target")
  corpus="$build_root/fuzz-corpus/$name"
  mkdir -p "$corpus"
  # Committed seeds (tests/fuzz/<folder>/seeds) start the search from valid inputs.
  seeds=()
  for dir in "$root"/tests/fuzz/*/seeds; do
    [[ -d "$dir" && -f "$(dirname "$dir")/$name.cc" ]] && seeds+=("$dir")
  done
  if "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" "${seeds[@]}" >"$build_root/$name.log" 2>&1; then
    echo "$name: ok ($seconds s)"
  else
    echo "$name: FAILED, see $build_root/$name.log"; tail -n 30 "$build_root/$name.log"; status=1
    if [[ -n "${PANEVO_STAGE_FAILURES:-}" ]]; then echo "$name (log: $build_root/$name.log)" >>"$PANEVO_STAGE_FAILURES"; fi
  fi
done
exit $status
