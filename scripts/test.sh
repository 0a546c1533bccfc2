#!/usr/bin/env bash
# Runs every test on a built tree: C++ unit tests through CTest, the node:test suites, the type
# declarations, and each fuzz target briefly. PANEVO_CONFIG=Asan runs them on the sanitizer build.
# Every stage runs even when an earlier one failed; a summary of all of them, with the names of
# what failed, ends the output, and the exit status is non-zero exactly when a stage failed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source "$root/scripts/build-env.sh"
config=${PANEVO_CONFIG:-Release}
export PANEVO_OUT
PANEVO_OUT=$(panevo_out_dir "$config")
reports="$build_root/test-reports/$config"
mkdir -p "$reports"
summary=()
status=0

# stage NAME COMMAND [ARGS...]: runs one stage under a "== NAME" heading and records its outcome
# for the summary. The command may write the names of what failed, one a line, to the file named
# by $PANEVO_STAGE_FAILURES; without them the summary gives the command's exit status.
stage() {
  local name=$1 rc=0
  shift
  local failures="$reports/${name//[^A-Za-z0-9]/_}.failed"
  : >"$failures"
  echo "== $name"
  PANEVO_STAGE_FAILURES=$failures "$@" || rc=$?
  if ((rc == 0)); then
    echo "== $name: passed"
    summary+=("passed   $name")
    return 0
  fi
  status=1
  echo "== $name: FAILED"
  summary+=("FAILED   $name (exit status $rc)")
  local line
  while IFS= read -r line; do summary+=("           $line"); done <"$failures"
}

# skipped NAME WHY: a stage this run leaves out, named in the summary.
skipped() { summary+=("skipped  $1 ($2)"); }

cpp_tests() {
  local junit="$reports/ctest.xml" rc=0
  rm -f "$junit"
  if [[ "$config" == Asan ]]; then export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}; fi
  ctest --test-dir "$(panevo_cmake_dir "$config")" --output-on-failure -j "$(nproc)" --output-junit "$junit" || rc=$?
  # CTest's JUnit file names every test; a failed one carries status="fail" ("notrun" is a skip).
  if [[ -f "$junit" ]]; then
    sed -n 's/.*<testcase name="\([^"]*\)".* status="fail".*/\1/p' "$junit" |
      sed 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&apos;/'"'"'/g; s/&amp;/\&/g' >>"$PANEVO_STAGE_FAILURES"
  fi
  return $rc
}

node_suites() {
  local env=()
  if [[ "$config" == Asan ]]; then
    # The add-ons are loaded into node, which is not instrumented: preload the runtime, and leave
    # node's own allocations out of leak reports.
    env=(LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
         ASAN_OPTIONS=detect_leaks=0:allow_user_segv_handler=1)
  fi
  local suites
  mapfile -t suites < <(find tests -name '*.test.js' -not -path '*/node_modules/*' | sort)
  # node's own report as it would print it (spec on a terminal, TAP with its closing "# tests",
  # "# pass", "# fail" lines otherwise), and the failed tests' names for the summary.
  local shown=tap
  [[ -t 1 ]] && shown=spec
  env "${env[@]}" node --test --test-concurrency="$(nproc)" \
    --test-reporter="$shown" --test-reporter-destination=stdout \
    --test-reporter="$root/scripts/failed-tests-reporter.mjs" --test-reporter-destination="$PANEVO_STAGE_FAILURES" \
    "${suites[@]}"
}

type_declarations() {
  local out rc=0
  out=$(npx --no-install tsc -p tests/types/tsconfig.json --pretty false 2>&1) || rc=$?
  [[ -n "$out" ]] && echo "$out"
  grep -E '^[^ ].*: error TS[0-9]+' <<<"$out" >>"$PANEVO_STAGE_FAILURES" || true
  return $rc
}

# Deliverables name only the frameworks: each violation (file:line) goes into the summary.
boundary_check() {
  local out rc=0
  out=$(bash "$root/scripts/check-boundary.sh" 2>&1) || rc=$?
  [[ -n "$out" ]] && echo "$out"
  ((rc == 0)) || grep -E '^(electron|macos)/' <<<"$out" >>"$PANEVO_STAGE_FAILURES" || true
  return $rc
}

fuzz_targets() {
  if ! panevo_build Fuzz; then
    echo "building the fuzz targets (PANEVO_CONFIG=Fuzz)" >>"$PANEVO_STAGE_FAILURES"
    return 1
  fi
  bash "$root/scripts/fuzz.sh" "${PANEVO_FUZZ_SECONDS:-10}"
}

stage "C++ unit tests ($config)" cpp_tests
stage "node:test suites ($config)" node_suites
stage "type declarations" type_declarations
stage "boundary check" boundary_check
if [[ "$config" != Release ]]; then
  skipped "fuzz targets" "they run with the Release configuration"
elif [[ "${PANEVO_SKIP_FUZZ:-0}" == 1 ]]; then
  skipped "fuzz targets" "PANEVO_SKIP_FUZZ=1"
else
  stage "fuzz targets (${PANEVO_FUZZ_SECONDS:-10} s each)" fuzz_targets
fi

echo
echo "== summary ($config)"
printf '%s\n' "${summary[@]}"
exit $status
