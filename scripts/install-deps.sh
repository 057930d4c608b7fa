#!/usr/bin/env bash
# Install the Debian packages a group of make targets needs, when they are missing.
#   scripts/install-deps.sh core [tool] [bench] [windows] [fuzz] [m32] [hosts] [dist] [aarch64] [lint]
set -euo pipefail

declare -A GROUP=(
  [core]="cmake make g++ libgtest-dev libgmock-dev libeigen3-dev binutils"
  [tool]="nlohmann-json3-dev libcli11-dev pkg-config libxml2-utils python3-jsonschema"
  [bench]="libbenchmark-dev libgsl-dev liblapacke-dev libeigen3-dev"
  # Both sizes of the DLL and of torvex-pca.exe, and Wine for both (wine64 runs the 64-bit programs).
  [windows]="g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 gcc-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine32:i386 wine64"
  [fuzz]="clang libclang-rt-14-dev llvm"
  # The 32-bit Linux build under the sanitizers; GoogleTest is built from Debian's sources for it.
  [m32]="g++-multilib linux-libc-dev:i386 googletest"
  # The host examples beside C: C# (P/Invoke) under Mono, Python (ctypes).
  [hosts]="mono-mcs mono-runtime python3"
  # The release archives: the .deb is written by CPack, checked with dpkg-deb.
  [dist]="dpkg-dev"
  # 64-bit ARM Linux: clang with the target's C and C++ libraries (Debian's GCC cross compiler
  # cannot be installed beside g++-multilib), its binutils, qemu's user-mode emulator, and
  # GoogleTest's sources to build for the target
  [aarch64]="clang binutils-aarch64-linux-gnu libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross libgcc-12-dev-arm64-cross qemu-user googletest"
  [lint]="clang-format clang-tidy"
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
