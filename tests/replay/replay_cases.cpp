// replay_cases: replays, through a build of torvex for another target, the whole-analysis cases that
// the native build wrote (tests/windows/write_cases.cpp), and compares every word of ICTL, RES and
// DAT with the native results, guard words included, and the standard output with the native
// transcript: "case INDEX NAME" before each call, then the error record when the call has one.
//
//   replay_cases CASEFILE TRANSCRIPT OUTPUT
//
// Standard output goes to OUTPUT while the cases run. Ends with "N passed, N failed" on stderr.
#include "case_file.h"
#include "torvex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_nan(std::uint32_t u) { return (u & 0x7f800000u) == 0x7f800000u && (u & 0x007fffffu) != 0; }

// Differing words of one block, the first few reported.
int compare(const char* block, const std::uint32_t* got, const std::uint32_t* want, int words, std::uint32_t index,
            const char* name, int& reported) {
    int diffs = 0;
    for (int i = 0; i < words; ++i) {
        if (got[i] == want[i]) continue;
        ++diffs;
        if (++reported <= 40)
            std::fprintf(stderr, "  case %u \"%s\": %s[%d] = 0x%08x, native 0x%08x%s\n", static_cast<unsigned>(index),
                         name, block, i, static_cast<unsigned>(got[i]), static_cast<unsigned>(want[i]),
                         is_nan(got[i]) && is_nan(want[i]) ? " (both NaN)" : "");
    }
    return diffs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: replay_cases CASEFILE TRANSCRIPT OUTPUT\n");
        return 2;
    }
    const std::string file = read_all(argv[1]);
    tvx_header h;
    if (file.size() < sizeof h) return std::fprintf(stderr, "%s: no case file\n", argv[1]), 2;
    std::memcpy(&h, file.data(), sizeof h);
    if (std::memcmp(h.magic, TVX_MAGIC, sizeof h.magic) != 0 || h.record_size != sizeof(tvx_case) || h.count == 0 ||
        file.size() != sizeof h + std::size_t{h.count} * sizeof(tvx_case))
        return std::fprintf(stderr, "%s is not a case file of this build\n", argv[1]), 2;

    // The library writes its error record to file descriptor 1.
    std::fflush(stdout);
    const int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0) return std::perror(argv[3]), 2;
    close(out);

    int passed = 0, failed = 0, reported = 0;
    std::vector<tvx_case> cases(h.count);
    std::memcpy(cases.data(), file.data() + sizeof h, h.count * sizeof(tvx_case));
    for (std::uint32_t i = 0; i < h.count; ++i) {
        const tvx_case& c = cases[i];
        // Blocks as the native build was handed them, as raw words: no value passes through a
        // floating-point register on the way.
        std::int32_t ictl[TVX_ICTL_WORDS];
        float res[TVX_RES_WORDS], dat[TVX_DAT_WORDS];
        std::memcpy(ictl, c.ictl_in, sizeof ictl);
        std::memcpy(res, c.res_in, sizeof res);
        std::memcpy(dat, c.dat, sizeof dat);
        std::printf("case %u %s\n", static_cast<unsigned>(i), c.name);
        std::fflush(stdout);
        torvex(ictl, res, dat);
        std::uint32_t got[TVX_DAT_WORDS];
        int diffs = 0;
        std::memcpy(got, ictl, sizeof ictl);
        diffs += compare("ICTL", got, c.ictl_out, TVX_ICTL_WORDS, i, c.name, reported);
        std::memcpy(got, res, sizeof res);
        diffs += compare("RES", got, c.res_out, TVX_RES_WORDS, i, c.name, reported);
        std::memcpy(got, dat, sizeof dat);
        diffs += compare("DAT", got, c.dat, TVX_DAT_WORDS, i, c.name, reported);
        diffs == 0 ? ++passed : ++failed;
    }
    std::fflush(stdout);
    const bool same_output = read_all(argv[3]) == read_all(argv[2]);
    if (!same_output) std::fprintf(stderr, "standard output differs from the native transcript %s\n", argv[2]);
    same_output ? ++passed : ++failed;
    std::fprintf(stderr, "replay_cases: %u cases\n%d passed, %d failed\n", static_cast<unsigned>(h.count), passed,
                 failed);
    return failed == 0 ? 0 : 1;
}
