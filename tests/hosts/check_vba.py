#!/usr/bin/env python3
"""The VBA module's declarations against the C header: check_vba.py TORVEX_H TORVEX_BAS

The module cannot run here (no Office), so what it hands the DLL is checked against the header:
one Declare for VBA7 (PtrSafe: 32- and 64-bit Office) and one for older VBA, each a Sub (no
result) of torvex in torvex.dll with the header's three parameters in order, by reference, Long
for int32_t and Single for float; every constant of the header with its value; the blocks of the
example sized by those constants with the element types of the parameters; the archive named
for each bitness of Office. The checker is first shown to refuse a table of faulty modules.
"""
import re
import sys

VBA_TYPE = {"int32_t": "Long", "float": "Single"}  # 32-bit integer, single precision, in both bitnesses


def header_facts(text):
    consts = {m.group(1): int(m.group(2)) for m in re.finditer(r"\b(TORVEX_[A-Z_]+)\s*=\s*(\d+)", text)}
    proto = re.search(r"TORVEX_API\s+(\w+)\s+TORVEX_CALL\s+torvex\s*\(([^)]*)\)\s*;", text)
    if not proto:
        raise SystemExit("no prototype of torvex in the header")
    params = []
    for p in proto.group(2).split(","):
        m = re.fullmatch(r"\s*(?:const\s+)?(\w+)\s*\*\s*(\w+)\s*", p)
        if not m:
            raise SystemExit("parameter %r of the header is not a pointer" % p)
        params.append((m.group(2), VBA_TYPE[m.group(1)]))
    return consts, proto.group(1), params


def problems(bas, consts, result, params):
    found = []
    lines = bas.splitlines()
    # Declares with the conditional branch each stands in
    declares, branch = [], []
    for line in lines:
        s = line.strip()
        if re.match(r"#If\b", s, re.I):
            branch.append(s)
        elif re.match(r"#Else\b", s, re.I):
            branch[-1] = "not " + branch[-1]
        elif re.match(r"#End If\b", s, re.I):
            branch.pop()
        elif re.search(r"\bDeclare\b", s):
            declares.append((list(branch), s))
    if len(declares) != 2:
        found.append("%d Declare statements, not 2" % len(declares))
    decl = re.compile(r'(?:Public |Private )?Declare (PtrSafe )?(Sub|Function) (\w+) Lib "([^"]+)"'
                      r'(?: Alias "([^"]+)")? \(([^)]*)\)(.*)$')
    for where, s in declares:
        m = decl.fullmatch(s)
        if not m:
            found.append("unreadable Declare: " + s)
            continue
        vba7 = where[-1:] == ["#If VBA7 Then"] if where else False
        if vba7 != bool(m.group(1)):
            found.append("PtrSafe %s in the %s branch" % ("missing" if vba7 else "given", where))
        if m.group(2) != "Sub" or m.group(7).strip() or result != "void":
            found.append("torvex returns nothing: declare a Sub")
        if m.group(3) != "torvex" or (m.group(5) not in (None, "torvex")):
            found.append("the routine is torvex")
        if m.group(4).lower() != "torvex.dll":
            found.append("Lib %r is not torvex.dll" % m.group(4))
        got = [p.strip() for p in m.group(6).split(",")]
        if len(got) != len(params):
            found.append("%d parameters, the header has %d" % (len(got), len(params)))
        for g, (name, vba_type) in zip(got, params):
            pm = re.fullmatch(r"(ByRef |ByVal )?(\w+) As (\w+)", g)
            if not pm or pm.group(1) == "ByVal " or pm.group(2) != name or pm.group(3) != vba_type:
                found.append("parameter %r: the header's is %s by reference, As %s" % (g, name, vba_type))
    # every constant of the header, with its value
    bas_consts = {m.group(1): int(m.group(2))
                  for m in re.finditer(r"Public Const (TORVEX_[A-Z_]+) As Long = (-?\d+)", bas)}
    for name, value in consts.items():
        if bas_consts.get(name) != value:
            found.append("%s is %s, the header's is %d" % (name, bas_consts.get(name), value))
    for name in bas_consts.keys() - consts.keys():
        found.append("%s is not in the header" % name)
    # the blocks of the example
    for name, vba_type in params:
        size = "TORVEX_%s_SIZE" % name
        if not re.search(r"Dim %s\(0 To %s - 1\) As %s\b" % (name, size, vba_type), bas):
            found.append("no Dim %s(0 To %s - 1) As %s" % (name, size, vba_type))
    if not re.search(r'#If Win64 Then\s+Public Const TORVEX_ARCHIVE As String = "windows-x64"\s+#Else\s+'
                     r'Public Const TORVEX_ARCHIVE As String = "windows-x86"', bas):
        found.append("the archive of each bitness of Office is not named")
    return found


# Faulty modules: (what, text in the module, replacement); each must be refused.
FAULTS = [
    ("Integer for ICTL", "(ByRef ICTL As Long", "(ByRef ICTL As Integer"),
    ("Double for RES", "ByRef RES As Single", "ByRef RES As Double"),
    ("DAT by value", "ByRef DAT As Single", "ByVal DAT As Single"),
    ("RES and DAT swapped", "ByRef RES As Single, ByRef DAT As Single", "ByRef DAT As Single, ByRef RES As Single"),
    ("no PtrSafe for VBA7", "Declare PtrSafe Sub", "Declare Sub"),
    ("a Function", "Declare PtrSafe Sub torvex Lib \"torvex.dll\" (ByRef ICTL As Long, ByRef RES As Single, ByRef DAT As Single)",
     "Declare PtrSafe Function torvex Lib \"torvex.dll\" (ByRef ICTL As Long, ByRef RES As Single, ByRef DAT As Single) As Long"),
    ("another DLL", 'Sub torvex Lib "torvex.dll"', 'Sub torvex Lib "torvex32.dll"'),
    ("RES one short", "TORVEX_RES_SIZE As Long = 240", "TORVEX_RES_SIZE As Long = 239"),
    ("a constant missing", "Public Const TORVEX_RES_VEC As Long = 140\n", ""),
    ("RES of doubles", "Dim RES(0 To TORVEX_RES_SIZE - 1) As Single", "Dim RES(0 To TORVEX_RES_SIZE - 1) As Double"),
    ("the x64 archive for 32-bit Office", '#Else\n    Public Const TORVEX_ARCHIVE As String = "windows-x86"',
     '#Else\n    Public Const TORVEX_ARCHIVE As String = "windows-x64"'),
]


def main():
    header, bas_path = sys.argv[1], sys.argv[2]
    consts, result, params = header_facts(open(header).read())
    bas = open(bas_path).read().replace("\r\n", "\n")
    failed = 0
    for what, old, new in FAULTS:
        if new is None:
            continue
        if old not in bas:
            print("FAIL: the fault %r does not apply: %r is not in the module" % (what, old))
            failed += 1
            continue
        found = problems(bas.replace(old, new, 1), consts, result, params)
        print("%s: faulty module %r refused: %s" % ("ok" if found else "FAIL", what, "; ".join(found) or "not refused"))
        failed += not found
    found = problems(bas, consts, result, params)
    for f in found:
        print("FAIL: " + f)
    print("%s: %s (%d constants, parameters %s)" % ("FAIL" if found else "ok", bas_path, len(consts),
                                                     ", ".join("%s As %s" % p for p in params)))
    return 1 if failed or found else 0


if __name__ == "__main__":
    sys.exit(main())
