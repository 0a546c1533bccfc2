# Shared by setup.sh and test.sh: where a configuration builds, and how.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
build_root=${PANEVO_BUILD_DIR:-$root/build}

panevo_out_dir() { echo "$build_root/$1"; }
panevo_cmake_dir() { echo "$build_root/cmake-$1"; }

panevo_build() {
  local config=$1 args=()
  case "$config" in
    Release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
    Asan) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPANEVO_SANITIZE=ON) ;;
    Fuzz) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPANEVO_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
    *) echo "unknown configuration $config" >&2; return 1 ;;
  esac
  local jobs; jobs=$(nproc 2>/dev/null || echo 2)
  # On a terminal ninja keeps its progress on one line; into a log or a pipe it would write a long
  # line per step, so there only the compilers' own messages appear.
  local quiet=()
  [[ -t 1 ]] || quiet=(-- --quiet)
  echo "build: $config into $(panevo_out_dir "$config")"
  cmake -S "$root" -B "$(panevo_cmake_dir "$config")" -G Ninja "${args[@]}" \
    -DPANEVO_OUTPUT_DIR="$(panevo_out_dir "$config")" >/dev/null
  cmake --build "$(panevo_cmake_dir "$config")" -j "$jobs" "${quiet[@]}"
}
