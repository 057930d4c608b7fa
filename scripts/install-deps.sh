#!/usr/bin/env bash
# Install the Debian packages a group of make targets needs, when they are missing.
#   scripts/install-deps.sh core [tool] [bench] [windows] [fuzz]
set -euo pipefail

declare -A GROUP=(
  [core]="cmake make g++ libgtest-dev libgmock-dev libeigen3-dev binutils"
  [tool]="nlohmann-json3-dev libcli11-dev pkg-config libxml2-utils python3-jsonschema"
  [bench]="libbenchmark-dev libgsl-dev liblapacke-dev libeigen3-dev"
  [windows]="g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386"
  [fuzz]="clang libclang-rt-14-dev llvm"
)

want=()
for g in "${@:-core}"; do
  [[ -n "${GROUP[$g]+x}" ]] || { echo "install-deps: unknown group '$g'" >&2; exit 2; }
  for p in ${GROUP[$g]}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || want+=("$p")
  done
done
[[ ${#want[@]} -eq 0 ]] && exit 0

SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"
for p in "${want[@]}"; do
  if [[ "$p" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -q i386; then
    $SUDO dpkg --add-architecture i386
  fi
done
echo "install-deps: installing ${want[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package lock (parallel builds): wait for it rather than fail.
lock=(-o DPkg::Lock::Timeout=900)
$SUDO apt-get "${lock[@]}" update -qq
$SUDO apt-get "${lock[@]}" install -y -qq --no-install-recommends "${want[@]}" >/dev/null
