/*
 * The worked example from a Windows host that loads torvex.dll at run time, as most hosts do:
 * the same program for 32-bit and 64-bit hosts, each with the DLL of its own size.
 *   i686-w64-mingw32-gcc load_dll.c -I<include> -o load_dll.exe      (32-bit)
 *   x86_64-w64-mingw32-gcc load_dll.c -I<include> -o load_dll.exe    (64-bit)
 *   load_dll [path of torvex.dll]
 * It prints the report of examples/worked_example.c.
 */
#include <stdio.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "torvex.h"

/* TORVEX_CALL is __stdcall for 32-bit hosts and nothing for 64-bit ones, as in the header. */
typedef void(TORVEX_CALL* torvex_fn)(int32_t* ICTL, float* RES, const float* DAT);

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "torvex.dll";
    HMODULE dll = LoadLibraryA(path);
    if (!dll) {
        /* error 193: the DLL is of the other size than this program */
        fprintf(stderr, "cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
        return 2;
    }
    torvex_fn run = (torvex_fn)(void (*)(void))GetProcAddress(dll, "torvex");
    if (!run) {
        fprintf(stderr, "%s does not export torvex\n", path);
        return 2;
    }

    static const float columns[4][6] = {
        {1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}, {1, 3, 2, 5, 4, 7}, {9, 8, 7, 1, 2, 3}};
    static const int32_t var_flags[4] = {1, 2, 1, -1};
    static const int32_t obs_flags[6] = {1, 0, 1, 2, 1, 1};
    int32_t ictl[TORVEX_ICTL_SIZE] = {0};
    float res[TORVEX_RES_SIZE] = {0};
    float dat[TORVEX_DAT_SIZE] = {0};
    const int nvar = 4, nobs = 6, n = 2; /* variables 1 and 3 are selected */

    ictl[TORVEX_ICTL_NVAR] = nvar;
    ictl[TORVEX_ICTL_NOBS] = nobs;
    for (int v = 0; v < nvar; ++v) ictl[TORVEX_ICTL_VARFLAG + v] = var_flags[v];
    for (int o = 0; o < nobs; ++o) ictl[TORVEX_ICTL_OBSFLAG + o] = obs_flags[o];
    for (int v = 0; v < nvar; ++v)
        for (int o = 0; o < nobs; ++o) dat[o + nobs * v] = columns[v][o];

    run(ictl, res, dat);

    printf("status %d\n", (int)ictl[TORVEX_ICTL_STATUS]);
    if (ictl[TORVEX_ICTL_STATUS] != TORVEX_OK) return 1;
    printf("%-10s %12s %12s\n", "variable", "mean", "variance");
    for (int p = 0; p < n; ++p)
        printf("%-10d %12.7g %12.7g\n", p == 0 ? 1 : 3, res[TORVEX_RES_MEAN + p], res[TORVEX_RES_VAR + p]);
    printf("\n%-10s %12s %12s\n", "component", "eigenvalue", "proportion");
    for (int k = 0; k < n; ++k)
        printf("%-10d %12.7g %12.7g\n", k + 1, res[TORVEX_RES_EIGVAL + k], res[TORVEX_RES_PROP + k]);
    printf("\n%-10s %12s %12s %12s %12s\n", "variable", "loading 1", "loading 2", "vector 1", "vector 2");
    for (int p = 0; p < n; ++p)
        printf("%-10d %12.7g %12.7g %12.7g %12.7g\n", p == 0 ? 1 : 3, res[TORVEX_RES_LOAD + p * n],
               res[TORVEX_RES_LOAD + p * n + 1], res[TORVEX_RES_VEC + p * n], res[TORVEX_RES_VEC + p * n + 1]);
    FreeLibrary(dll);
    return 0;
}
