/*
 * host_linked - a Windows host linked at build time against the import library of torvex.dll,
 * with the declaration of include/torvex.h (standard call), calling torvex directly.
 *
 *   host_linked CASEFILE
 *
 * Runs the worked example of the header, whose means and variances are exact binary
 * fractions, then replays every case of the native build and compares every word.
 */
#include "host_common.h"
#include "torvex.h"

#include <stdio.h>
#include <string.h>

static void worked_example(void) {
    int32_t ictl[TORVEX_ICTL_SIZE] = {0};
    float res[TORVEX_RES_SIZE], dat[TORVEX_DAT_SIZE];
    static const float data[24] = {1, 2, 3, 4, 5, 6, 2, 1, 4, 3, 6, 5, 1, 3, 2, 5, 4, 7, 9, 8, 7, 1, 2, 3};
    static const int32_t var_flags[4] = {1, 2, 1, -1}, obs_flags[6] = {1, 0, 1, 2, 1, 1};
    for (int i = 0; i < TORVEX_RES_SIZE; ++i) res[i] = 123.0f;
    for (int i = 0; i < TORVEX_DAT_SIZE; ++i) dat[i] = i < 24 ? data[i] : -1.0f;
    ictl[TORVEX_ICTL_NVAR] = 4;
    ictl[TORVEX_ICTL_NOBS] = 6;
    ictl[TORVEX_ICTL_STATUS] = 55;
    memcpy(ictl + TORVEX_ICTL_VARFLAG, var_flags, sizeof var_flags);
    memcpy(ictl + TORVEX_ICTL_OBSFLAG, obs_flags, sizeof obs_flags);
    torvex(ictl, res, dat);
    check(ictl[TORVEX_ICTL_STATUS] == TORVEX_OK, "worked example: status %d", (int)ictl[TORVEX_ICTL_STATUS]);
    /* variables 1 and 3 at observations 1, 3, 5, 6: (1, 3, 5, 6) and (1, 2, 4, 7) */
    check(res[TORVEX_RES_MEAN] == 3.75f && res[TORVEX_RES_MEAN + 1] == 3.5f, "worked example: means %.9g %.9g",
          res[0], res[1]);
    check(res[TORVEX_RES_VAR] == 3.6875f && res[TORVEX_RES_VAR + 1] == 5.25f, "worked example: variances %.9g %.9g",
          res[10], res[11]);
    check(res[TORVEX_RES_EIGVAL] > res[TORVEX_RES_EIGVAL + 1] && res[TORVEX_RES_EIGVAL + 1] > 0.0f,
          "worked example: eigenvalues %.9g %.9g", res[20], res[21]);
    check(res[2] == 123.0f && res[12] == 123.0f && res[22] == 123.0f && res[44] == 123.0f && res[144] == 123.0f,
          "worked example: a position outside the table for n = 2 was written");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: host_linked CASEFILE\n");
        return 2;
    }
    worked_example();
    uint32_t count;
    const tvx_case* cases = load_cases(argv[1], &count);
    int bad = 0;
    for (uint32_t i = 0; i < count; ++i) bad += replay_case(torvex, &cases[i], i, "linked") != 0;
    check(bad == 0, "%d of %u cases differ from the native results", bad, (unsigned)count);
    return finish("host_linked");
}
