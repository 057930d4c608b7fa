#!/usr/bin/env python3
"""The worked example from Python through ctypes.

    python3 torvex_example.py [LIBRARY]

LIBRARY is the path of libtorvex.so or torvex.dll; by default libtorvex.so on the loader's search
path (Linux), or torvex.dll beside this file (Windows). The size of the Python process chooses the
DLL: 64-bit Python needs the x64 torvex.dll, 32-bit Python the x86 one. It prints the report of
examples/worked_example.c.
"""
import ctypes
import os
import sys

ICTL_SIZE, RES_SIZE, DAT_SIZE = 130, 240, 2000  # TORVEX_ICTL_SIZE, TORVEX_RES_SIZE, TORVEX_DAT_SIZE


def load(path=None):
    if sys.platform == "win32":
        path = path or os.path.join(os.path.dirname(os.path.abspath(__file__)), "torvex.dll")
        # standard call on 32-bit Windows (WinDLL); 64-bit Windows has one convention (CDLL)
        lib = ctypes.WinDLL(path) if ctypes.sizeof(ctypes.c_void_p) == 4 else ctypes.CDLL(path)
    else:
        lib = ctypes.CDLL(path or "libtorvex.so")
    lib.torvex.argtypes = [ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_float),
                           ctypes.POINTER(ctypes.c_float)]
    lib.torvex.restype = None
    return lib.torvex


def main():
    torvex = load(sys.argv[1] if len(sys.argv) > 1 else None)
    columns = [[1, 2, 3, 4, 5, 6], [2, 1, 4, 3, 6, 5], [1, 3, 2, 5, 4, 7], [9, 8, 7, 1, 2, 3]]
    var_flags, obs_flags = [1, 2, 1, -1], [1, 0, 1, 2, 1, 1]
    nvar, nobs, n = 4, 6, 2  # variables 1 and 3 are selected
    ictl = (ctypes.c_int32 * ICTL_SIZE)()
    res = (ctypes.c_float * RES_SIZE)()
    dat = (ctypes.c_float * DAT_SIZE)()
    ictl[0], ictl[1] = nvar, nobs  # NVAR, NOBS
    for v in range(nvar):
        ictl[10 + v] = var_flags[v]
    for o in range(nobs):
        ictl[30 + o] = obs_flags[o]
    for v in range(nvar):
        for o in range(nobs):
            dat[o + nobs * v] = columns[v][o]

    torvex(ictl, res, dat)

    out = ["status %d" % ictl[2]]
    if ictl[2] != 0:
        print(out[0])
        return 1
    number = [1, 3]
    out.append("%-10s %12s %12s" % ("variable", "mean", "variance"))
    out += ["%-10d %12.7g %12.7g" % (number[p], res[0 + p], res[10 + p]) for p in range(n)]
    out.append("\n%-10s %12s %12s" % ("component", "eigenvalue", "proportion"))
    out += ["%-10d %12.7g %12.7g" % (k + 1, res[20 + k], res[30 + k]) for k in range(n)]
    out.append("\n%-10s %12s %12s %12s %12s" % ("variable", "loading 1", "loading 2", "vector 1", "vector 2"))
    out += ["%-10d %12.7g %12.7g %12.7g %12.7g" % (number[p], res[40 + p * n], res[40 + p * n + 1],
                                                   res[140 + p * n], res[140 + p * n + 1]) for p in range(n)]
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
