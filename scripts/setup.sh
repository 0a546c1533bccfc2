#!/usr/bin/env bash
# Set-up and build: system packages (installed with apt-get when running as root), npm dev
# dependencies, then the CMake build of everything into $PANEVO_BUILD_DIR/<config>.
#   PANEVO_CONFIG     Release (default), Asan (AddressSanitizer + UBSan) or Fuzz (clang, libFuzzer targets)
#   PANEVO_BUILD_DIR  build root (default: <repo>/build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

missing=()
while read -r pkg _; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done < scripts/apt-packages.txt
# Node.js may come from elsewhere than Debian (its npm then comes with it): only a missing
# command asks for Debian's packages.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    echo "setup: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "setup: missing system packages: ${missing[*]}" >&2
    echo "setup: install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

if [[ ! -f node_modules/node-api-headers/include/node_api.h || package.json -nt node_modules/.package-lock.json ]]; then
  echo "setup: installing npm dev dependencies"
  if [[ -f package-lock.json ]]; then npm ci --no-audit --no-fund --loglevel=error; else npm install --no-audit --no-fund --loglevel=error; fi
fi

source "$root/scripts/build-env.sh"
panevo_build "${PANEVO_CONFIG:-Release}"
