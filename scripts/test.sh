#!/usr/bin/env bash
# Runs every test on a built tree: C++ unit tests through CTest, the node:test suites, and each
# fuzz target briefly. PANEVO_CONFIG=Asan runs them on the sanitizer build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source "$root/scripts/build-env.sh"
config=${PANEVO_CONFIG:-Release}
export PANEVO_OUT
PANEVO_OUT=$(panevo_out_dir "$config")
status=0

echo "== C++ unit tests ($config)"
if [[ "$config" == Asan ]]; then export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}; fi
ctest --test-dir "$(panevo_cmake_dir "$config")" --output-on-failure -j "$(nproc)" || status=1

echo "== node:test suites ($config)"
node_env=()
if [[ "$config" == Asan ]]; then
  # The add-ons are loaded into node, which is not instrumented: preload the runtime, and leave
  # node's own allocations out of leak reports.
  node_env=(LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
            ASAN_OPTIONS=detect_leaks=0:allow_user_segv_handler=1)
fi
mapfile -t suites < <(find tests -name '*.test.js' -not -path '*/node_modules/*' | sort)
env "${node_env[@]}" node --test --test-concurrency="$(nproc)" "${suites[@]}" || status=1

echo "== type declarations"
npx --no-install tsc -p tests/types/tsconfig.json || status=1

echo "== boundary check"
bash "$root/scripts/check-boundary.sh" || status=1

if [[ "$config" == Release && "${PANEVO_SKIP_FUZZ:-0}" != 1 ]]; then
  echo "== fuzz targets (brief)"
  panevo_build Fuzz
  bash "$root/scripts/fuzz.sh" "${PANEVO_FUZZ_SECONDS:-10}" || status=1
fi
exit $status
