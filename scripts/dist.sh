#!/bin/sh
# make dist: the release archives in DIST (default dist/) from the build trees of make all,
# make exe and make exe64:   scripts/dist.sh BUILD [DIST]
#   torvex-<version>-windows-x86.zip, torvex-<version>-windows-x64.zip
#   torvex-<version>-linux-x86_64.tar.gz, torvex_<version>_amd64.deb (CPack)
#   SHA256SUMS, the SHA-256 of every archive
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 dist=${2:-$root/dist}
case $build in /*) ;; *) build=$root/$build ;; esac
case $dist in /*) ;; *) dist=$root/$dist ;; esac
version=$(sed -n 's/^project(torvex VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "dist: no version in CMakeLists.txt" >&2; exit 1; }
rm -rf "$dist" && mkdir -p "$dist"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Linux: the install rules of the release tree, through CPack.
(cd "$build" && cpack -G "TGZ;DEB" -B "$stage/cpack" >/dev/null)
mv "$stage/cpack"/*.tar.gz "$stage/cpack"/*.deb "$dist/"

# Windows: the DLL, its exports and import library, the header, the tool, the examples.
for pair in x86:win32 x64:win64; do
  arch=${pair%%:*} tree=$build-${pair#*:}
  name=torvex-$version-windows-$arch
  dir=$stage/$name
  mkdir -p "$dir/examples"
  for f in analysis/torvex.dll analysis/torvex.def analysis/libtorvex.dll.a tools/torvex-pca/torvex-pca.exe; do
    [ -f "$tree/$f" ] || { echo "dist: no $tree/$f (make exe exe64)" >&2; exit 1; }
    cp "$tree/$f" "$dir/"
  done
  cp "$root/include/torvex.h" "$dir/"
  cp "$root/examples/windows/README.txt" "$dir/README.txt"
  cp "$root/examples/worked_example.c" "$root/examples/windows/load_dll.c" "$root/examples/windows/torvex.bas" \
     "$root/examples/hosts/Torvex.cs" "$root/examples/hosts/torvex_example.py" "$root/examples/usarrests.csv" \
     "$root/examples/mtcars.csv" "$dir/examples/"
  (cd "$stage" && cmake -E tar cf "$dist/$name.zip" --format=zip "$name")
done

(cd "$dist" && sha256sum -- *.zip *.tar.gz *.deb > SHA256SUMS)
echo "dist: $(cd "$dist" && ls | tr '\n' ' ')"
