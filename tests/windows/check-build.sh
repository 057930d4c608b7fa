#!/bin/sh
# How torvex.dll was compiled: check-build.sh OBJDUMP DLL_BUILD_TREE SOURCE_ROOT POINTER_SIZE
#   every compile line of the library has -ffp-contract=off, on 32-bit also -msse2 -mfpmath=sse
#   (x86-64 computes with SSE2 anyway), and no -ffast-math or -Ofast (compile_commands.json of
#   the DLL's build tree);
#   the library's object code rounds with SSE2 only: the x87 unit may move a double (return
#   values travel in st(0)) or take its absolute value, both exact, but does no arithmetic and
#   no conversion, which would round by the host's x87 control word.
#   Reading the control word and saving and restoring the x87 environment around a call
#   (fnstcw, fnstenv, fldenv) round nothing.
set -u
objdump=$1 tree=$2 root=$3 pointer=$4
flags=-ffp-contract=off
[ "$pointer" -eq 4 ] && flags="-msse2 -mfpmath=sse $flags"
passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }

db=$tree/compile_commands.json
if [ -f "$db" ]; then
  ok "compile_commands.json present"
  lines=$(grep '"command"' "$db" | grep -E "$root/(analysis|eigen)/")
  for src in "$root"/analysis/*.cpp "$root"/eigen/*.cpp; do
    printf '%s\n' "$lines" | grep -q -F "$src" || fail "no compile line for $src"
  done
  ok "$(printf '%s\n' "$lines" | grep -c .) compile lines of the library"
  for flag in $flags; do
    missing=$(printf '%s\n' "$lines" | grep -c -v -E -e "(^| )$flag( |\$)")
    [ "$missing" -eq 0 ] && ok "$flag on every compile line" || fail "$flag missing on $missing compile lines"
  done
  bad=$(printf '%s\n' "$lines" | grep -c -E '(^| )-(ffast-math|Ofast|funsafe-math-optimizations|ffp-contract=fast)( |$)')
  [ "$bad" -eq 0 ] && ok "no fast-math flag" || fail "fast-math flags on $bad compile lines"
else
  fail "no $db (configure the DLL build with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)"
fi

# The link: the .def of this size, and no binding of decorated and undecorated names by the
# linker on its own (the .def says which symbol each export is).
link=$tree/analysis/CMakeFiles/torvex.dir/link.txt
def=torvex.def
[ "$pointer" -eq 8 ] && def=torvex-x64.def
grep -q -e '-Wl,--disable-stdcall-fixup' "$link" && ok "linked with --disable-stdcall-fixup" \
  || fail "not linked with --disable-stdcall-fixup ($link)"
grep -q -e "/analysis/$def " "$link" && ok "linked with analysis/$def" || fail "not linked with analysis/$def"

objects=$(find "$tree/analysis" "$tree/eigen" -name '*.obj' -path '*CMakeFiles*' | sort)
[ -n "$objects" ] && ok "library objects found" || fail "no library objects under $tree"
x87=$(for o in $objects; do "$objdump" -d --no-show-raw-insn "$o"; done |
  awk -F'\t' 'NF >= 2 { split($2, w, " "); print w[1] }' | grep -E '^f' | sort | uniq -c)
echo "x87 instructions in the library: $(echo $x87)"
rounding=$(printf '%s\n' "$x87" | awk '$2 != "" && $2 !~ /^(fldl|fstpl|fabs|fchs|fxch|fstp|ffree|fnstcw|fnstenv|fldenv)$/ { print $2 }')
[ -z "$rounding" ] && ok "no x87 arithmetic or conversion" || fail "x87 instructions that round: $(echo $rounding)"
sse=$(for o in $objects; do "$objdump" -d --no-show-raw-insn "$o"; done | grep -c -E '\s(addsd|mulsd|divsd|sqrtsd)\s')
[ "$sse" -gt 0 ] && ok "$sse SSE2 arithmetic instructions" || fail "no SSE2 arithmetic found"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
