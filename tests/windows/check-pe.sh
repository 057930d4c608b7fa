#!/bin/sh
# The DLL and the linked host as binutils read them: check-pe.sh OBJDUMP TORVEX_DLL LINKED_HOST_EXE
#   exports: exactly torvex (ordinal 1) and _torvex@12 (ordinal 2), one address
#   imports: system DLLs only (KERNEL32 and the C run-time msvcrt or the UCRT), no MinGW
#            run-time DLL (libgcc, libstdc++, libwinpthread)
#   the linked host imports the name torvex from torvex.dll
set -u
objdump=$1 dll=$2 host=$3
passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }

dump=$("$objdump" -p "$dll") || { echo "FAIL: objdump -p $dll"; echo "0 passed, 1 failed"; exit 1; }

# Export Address Table -- Ordinal Base 1
#	[   0] +base[   1] 2080 Export RVA
# [Ordinal/Name Pointer] Table
#	[   1] _torvex@12
exports=$(printf '%s\n' "$dump" | sed -n '/^Export Address Table/,/^$/p')
names=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\2 \1/p' | sort)
echo "export table:"
printf '%s\n%s\n' "$exports" "$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p')" | sed 's/^/  /'
printf '%s\n' "$dump" | grep -q '^Ordinal Base[[:space:]]*1$' && ok "ordinal base 1" || fail "ordinal base is not 1"
entries=$(printf '%s\n' "$exports" | grep -c 'Export RVA')
[ "$entries" -eq 2 ] && ok "two export entries" || fail "$entries export entries, not 2"
rvas=$(printf '%s\n' "$exports" | sed -n 's/.*\] \([0-9a-f]*\) Export RVA.*/\1/p' | sort -u | wc -l)
[ "$rvas" -eq 1 ] && ok "one address for both entries" || fail "$rvas distinct export addresses"
# Each name with its index in the address table; index 0 is ordinal 1.
expected_names=$(printf '%s\n' "_torvex@12 1" "torvex 0" | sort)
[ "$names" = "$expected_names" ] && ok "names: torvex = ordinal 1, _torvex@12 = ordinal 2" \
  || fail "export names and indices are: $(echo $names)"

imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "imports of $(basename "$dll"): $(echo $imports)"
[ -n "$imports" ] && ok "import list read" || fail "no import found"
for i in $imports; do
  case $(printf '%s' "$i" | tr 'A-Z' 'a-z') in
    kernel32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-crt-*.dll) ok "system import $i" ;;
    *) fail "import of $i (not a system DLL)" ;;
  esac
done

hostdump=$("$objdump" -p "$host")
hostimp=$(printf '%s\n' "$hostdump" | sed -n '/DLL Name: torvex.dll/,/^$/p')
echo "torvex.dll in the imports of $(basename "$host"):"
printf '%s\n' "$hostimp" | sed 's/^/  /'
printf '%s\n' "$hostimp" | grep -Eq '^[[:space:]]*[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+torvex$' \
  && ok "the linked host imports torvex from torvex.dll" || fail "the linked host does not import torvex by name"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
