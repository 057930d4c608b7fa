// The worked example from C# through P/Invoke. The same declaration loads libtorvex.so under Mono
// or .NET on Linux and torvex.dll on Windows; the process's size chooses the DLL (a 64-bit
// process needs the x64 torvex.dll, a 32-bit one the x86 DLL).
//   mcs -out:Torvex.exe Torvex.cs && mono Torvex.exe      (libtorvex.so on LD_LIBRARY_PATH)
// It prints the report of examples/worked_example.c.
using System;
using System.Globalization;
using System.Runtime.InteropServices;

static class Torvex
{
    public const int IctlSize = 130, ResSize = 240, DatSize = 2000;  // TORVEX_ICTL_SIZE, ..._RES_, ..._DAT_

    // Three blocks by address, no result. Standard call on 32-bit Windows; 64-bit Windows and Linux
    // have one convention, and there this setting is ignored.
    [DllImport("torvex", CallingConvention = CallingConvention.StdCall)]
    static extern void torvex([In, Out] int[] ICTL, [In, Out] float[] RES, [In] float[] DAT);

    // printf's %12.7g for the values of this report (none needs an exponent).
    static string G(float x) => ((double)x).ToString("G7", CultureInfo.InvariantCulture).PadLeft(12);

    static int Main()
    {
        float[][] columns = {
            new float[] {1, 2, 3, 4, 5, 6}, new float[] {2, 1, 4, 3, 6, 5},
            new float[] {1, 3, 2, 5, 4, 7}, new float[] {9, 8, 7, 1, 2, 3}};
        int[] varFlags = {1, 2, 1, -1}, obsFlags = {1, 0, 1, 2, 1, 1};
        int[] ICTL = new int[IctlSize];
        float[] RES = new float[ResSize], DAT = new float[DatSize];
        const int nvar = 4, nobs = 6, n = 2;  // variables 1 and 3 are selected

        ICTL[0] = nvar;  // NVAR
        ICTL[1] = nobs;  // NOBS
        for (int v = 0; v < nvar; ++v) ICTL[10 + v] = varFlags[v];
        for (int o = 0; o < nobs; ++o) ICTL[30 + o] = obsFlags[o];
        for (int v = 0; v < nvar; ++v)
            for (int o = 0; o < nobs; ++o) DAT[o + nobs * v] = columns[v][o];

        torvex(ICTL, RES, DAT);

        Console.Write("status {0}\n", ICTL[2]);
        if (ICTL[2] != 0) return 1;
        int[] number = {1, 3};
        Console.Write("{0,-10} {1,12} {2,12}\n", "variable", "mean", "variance");
        for (int p = 0; p < n; ++p) Console.Write("{0,-10} {1} {2}\n", number[p], G(RES[0 + p]), G(RES[10 + p]));
        Console.Write("\n{0,-10} {1,12} {2,12}\n", "component", "eigenvalue", "proportion");
        for (int k = 0; k < n; ++k) Console.Write("{0,-10} {1} {2}\n", k + 1, G(RES[20 + k]), G(RES[30 + k]));
        Console.Write("\n{0,-10} {1,12} {2,12} {3,12} {4,12}\n", "variable", "loading 1", "loading 2", "vector 1", "vector 2");
        for (int p = 0; p < n; ++p)
            Console.Write("{0,-10} {1} {2} {3} {4}\n", number[p], G(RES[40 + p * n]), G(RES[40 + p * n + 1]),
                          G(RES[140 + p * n]), G(RES[140 + p * n + 1]));
        return 0;
    }
}
