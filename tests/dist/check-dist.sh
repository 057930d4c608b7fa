#!/bin/sh
# The release archives used as their users use them (make test-dist):
#   check-dist.sh DIST WORK NATIVE_REPORT NATIVE_TOOL WINE_RUN_X86 WINE_RUN_X64
# NATIVE_REPORT is the native examples/worked_example, NATIVE_TOOL the native torvex-pca; the
# WINE_RUN scripts come from the Windows tests' build trees. Each archive is unpacked into WORK:
#   SHA256SUMS      matches every archive, and lists each
#   linux tar.gz    the C example built with pkg-config and with find_package, and the tool
#   .deb            its fields; unpacked with dpkg -x, the C example built against it
#   windows zips    the files; torvex-pca.exe, a host loading the DLL and one linked against the
#                   import library, all under Wine from the unpacked directory
# Every program prints what its Linux counterpart prints (CR LF read as LF).
set -u
dist=$1 work=$2 report=$3 tool=$4 wine32=$5 wine64=$6
root=$(cd "$(dirname "$0")/../.." && pwd)
passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
try() { what=$1; shift; if "$@" > "$work/log" 2>&1; then ok "$what"; else fail "$what"; sed 's/^/  /' "$work/log" | tail -20; fi; }
abs() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
dist=$(abs "$dist") work=$(abs "$work") report=$(abs "$report") tool=$(abs "$tool") wine32=$(abs "$wine32") wine64=$(abs "$wine64")
rm -rf "$work" && mkdir -p "$work" || exit 1
same="sh $root/tests/hosts/same-report.sh $report --"

version=$(sed -n 's/^project(torvex VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
archives="torvex-$version-windows-x86.zip torvex-$version-windows-x64.zip torvex-$version-linux-x86_64.tar.gz torvex_${version}_amd64.deb"
listed=$(cut -d' ' -f3 "$dist/SHA256SUMS" | sort | tr '\n' ' ')
want=$(printf '%s\n' $archives | sort | tr '\n' ' ')
[ "$listed" = "$want" ] && ok "SHA256SUMS lists the four archives" || fail "SHA256SUMS lists: $listed"
try "the SHA-256 of every archive" sh -c "cd '$dist' && sha256sum -c SHA256SUMS"

# the native tool's report of the bundled table, for the tools of the archives
(cd "$root/examples" && "$tool" --vars Murder,Assault,Rape usarrests.csv) > "$work/tool-expected.txt"
same_tool() {  # same_tool DIR COMMAND...: in DIR, prints what the native tool prints on usarrests.csv
  (cd "$1" && shift && "$@" --vars Murder,Assault,Rape usarrests.csv) > "$work/tool-actual.txt" || return 1
  tr -d '\r' < "$work/tool-actual.txt" | diff - "$work/tool-expected.txt"
}

# ---- Linux tar.gz
x=$work/tgz
mkdir -p "$x" && tar xzf "$dist/torvex-$version-linux-x86_64.tar.gz" -C "$x"
top=$x/torvex-$version-linux-x86_64
for f in include/torvex.h lib/libtorvex.so lib/pkgconfig/torvex.pc lib/cmake/torvex/torvexConfig.cmake bin/torvex-pca; do
  [ -e "$top/$f" ] && ok "tar.gz holds $f" || fail "tar.gz lacks $f"
done
pc() { PKG_CONFIG_PATH=$1 PKG_CONFIG_LIBDIR=$1 pkg-config "$2" torvex; }
try "tar.gz: the C example built with pkg-config" sh -c "cc -std=c99 $(pc "$top/lib/pkgconfig" --cflags) \
  '$root/examples/worked_example.c' -o '$work/pc-example' $(pc "$top/lib/pkgconfig" --libs) -Wl,-rpath,'$top/lib'"
try "tar.gz: it prints the C example's report" $same "$work/pc-example"
try "tar.gz: the C example built with find_package" sh -c "cmake -S '$root/tests/dist/consumer' -B '$work/consumer' \
  -DCMAKE_PREFIX_PATH='$top' -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON -DEXAMPLE='$root/examples/worked_example.c' \
  && cmake --build '$work/consumer'"
try "tar.gz: it prints the C example's report" $same "$work/consumer/worked_example"
try "tar.gz: torvex-pca prints what the build's tool prints" same_tool "$root/examples" "$top/bin/torvex-pca"

# ---- .deb
deb=$dist/torvex_${version}_amd64.deb
[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = "Package: torvex Version: $version Architecture: amd64 " ] \
  && ok ".deb: package, version, architecture" || fail ".deb fields: $(dpkg-deb -f "$deb" Package Version Architecture)"
dpkg-deb -f "$deb" Depends | grep -q 'libstdc++6' && ok ".deb depends on libstdc++6" || fail ".deb: Depends $(dpkg-deb -f "$deb" Depends)"
x=$work/deb
dpkg -x "$deb" "$x"
try ".deb: the C example built against it with pkg-config" sh -c "cc -std=c99 $(pc "$x/usr/lib/pkgconfig" --cflags) \
  '$root/examples/worked_example.c' -o '$work/deb-example' $(pc "$x/usr/lib/pkgconfig" --libs) -Wl,-rpath,'$x/usr/lib'"
try ".deb: it prints the C example's report" $same "$work/deb-example"

# ---- Windows zips
for arch in x86 x64; do
  case $arch in
    x86) triple=i686-w64-mingw32 run=$wine32 format=pei-i386 ;;
    x64) triple=x86_64-w64-mingw32 run=$wine64 format=pei-x86-64 ;;
  esac
  name=torvex-$version-windows-$arch
  x=$work/$arch
  mkdir -p "$x" && (cd "$x" && cmake -E tar xf "$dist/$name.zip")
  d=$x/$name
  files=$(cd "$d" && find . -type f | sort | tr '\n' ' ')
  want="./README.txt ./examples/Torvex.cs ./examples/load_dll.c ./examples/mtcars.csv ./examples/torvex.bas ./examples/torvex_example.py ./examples/usarrests.csv ./examples/worked_example.c ./libtorvex.dll.a ./torvex-pca.exe ./torvex.def ./torvex.dll ./torvex.h "
  [ "$files" = "$want" ] && ok "$arch zip: the files" || fail "$arch zip holds: $files"
  "$triple-objdump" -f "$d/torvex.dll" | grep -q "file format $format" && ok "$arch zip: torvex.dll is $format" \
    || fail "$arch zip: torvex.dll is not $format"
  try "$arch zip: torvex-pca.exe prints what the build's tool prints" same_tool "$d/examples" "$run" ../torvex-pca.exe
  try "$arch zip: the loading host built from the unpacked header" \
    "$triple-gcc" -std=c99 -O2 "$d/examples/load_dll.c" -I"$d" -o "$d/load_dll.exe"
  try "$arch zip: it prints the C example's report with the unpacked DLL" $same "$run" "$d/load_dll.exe" "$d/torvex.dll"
  try "$arch zip: the C example linked against the unpacked import library" \
    "$triple-gcc" -std=c99 -O2 "$d/examples/worked_example.c" -I"$d" -L"$d" -ltorvex -o "$d/worked_example.exe"
  try "$arch zip: it prints the C example's report" $same "$run" "$d/worked_example.exe"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
