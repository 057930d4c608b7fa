/* Built out of tree against the installed torvex, once through find_package(torvex) and once
 * through pkg-config. Two perfectly correlated variables, (1, 2, 3, 4) and (2, 4, 6, 8): means
 * 2.5 and 5, variances 1.25 and 5 (divisor 4), eigenvalues 2 and 0, proportions 1 and 0. */
#include <math.h>
#include <stdio.h>

#include <torvex.h>

int main(void) {
    int32_t ictl[TORVEX_ICTL_SIZE] = {0};
    float res[TORVEX_RES_SIZE];
    float dat[TORVEX_DAT_SIZE] = {1, 2, 3, 4, 2, 4, 6, 8};
    int failures = 0;

    ictl[TORVEX_ICTL_NVAR] = 2;
    ictl[TORVEX_ICTL_NOBS] = 4;
    ictl[TORVEX_ICTL_VARFLAG] = ictl[TORVEX_ICTL_VARFLAG + 1] = 1;
    for (int o = 0; o < 4; ++o) ictl[TORVEX_ICTL_OBSFLAG + o] = 1;
    torvex(ictl, res, dat);

    if (ictl[TORVEX_ICTL_STATUS] != TORVEX_OK) {
        printf("status %d\n", (int)ictl[TORVEX_ICTL_STATUS]);
        return 1;
    }
    const float want[6] = {2.5f, 5.0f, 1.25f, 5.0f, 2.0f, 0.0f};
    const int at[6] = {TORVEX_RES_MEAN, TORVEX_RES_MEAN + 1, TORVEX_RES_VAR, TORVEX_RES_VAR + 1,
                       TORVEX_RES_EIGVAL, TORVEX_RES_EIGVAL + 1};
    for (int i = 0; i < 6; ++i) {
        if (fabsf(res[at[i]] - want[i]) > 1e-6f) {
            printf("RES[%d] = %.9g, want %g\n", at[i], res[at[i]], want[i]);
            ++failures;
        }
    }
    if (fabsf(res[TORVEX_RES_PROP] - 1.0f) > 1e-6f) ++failures;
    printf(failures ? "torvex package: %d failures\n" : "torvex package: ok%.0d\n", failures);
    return failures != 0;
}
