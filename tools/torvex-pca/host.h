// host.h - torvex called on a table, as a host program calls it, for torvex-pca.
#ifndef TORVEX_TOOL_HOST_H
#define TORVEX_TOOL_HOST_H

#include "csv.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvex_tool {

// Horn's parallel analysis: the eigenvalues of tables of independent normal values of the same
// shape, analysed by torvex.
struct ParallelResult {
    std::size_t replicates = 0;
    double quantile = 0.95;
    std::uint64_t seed = 0;
    std::vector<double> mean, upper;  // per component: mean and quantile of the random eigenvalues
};

// Everything one analysis of a table produced, in the order of the selected variables (table
// order). Component values are the single-precision figures of RES; the derived ones (standard
// deviation, cumulative proportion) are computed in double precision from them and rounded once.
struct Analysis {
    std::string file;                  // as named on the command line; "-" for standard input
    std::size_t table_variables = 0;   // variables and rows of the whole table
    std::size_t table_rows = 0;
    std::vector<std::size_t> vars;     // selected variables, positions from 0
    std::vector<std::size_t> obs;      // analysed rows, positions from 0
    std::vector<std::size_t> omitted;  // selected rows left out for a missing value (--missing omit)
    std::vector<std::string> names;    // display names of the selected variables
    std::vector<std::string> labels;   // labels of the analysed rows (empty without a label column)
    std::vector<std::string> left_out; // columns the default selection left out, each with its reason

    // How the blocks were laid out: the whole table with flags, or the selection packed.
    int NVAR = 0, NOBS = 0;
    bool packed_variables = false, packed_observations = false;

    // Full precision: DAT holds (x - shift) * 2^-exponent of each variable, rounded once.
    bool full_precision = true;
    std::vector<double> shift;
    std::vector<int> exponent;

    int status = -1;                   // ICTL position 2 after the call
    int n = 0, m = 0;
    std::vector<double> mean, variance;                              // n each, with the shift undone
    std::vector<float> eigenvalue, sdev, proportion, cumulative;     // n each, status 0 only
    std::vector<float> loading, vector;                              // n * n, variable p, component k at p * n + k
    std::vector<std::string> warnings;  // results that hold NaN or infinities, precision lost, and why
    std::string refusal;                // why the analysis was refused, when status != 0
    std::string record;                 // what torvex wrote to standard output (its error record)

    // How many components to keep.
    int components = 0;                 // reported (--components), at most n
    int kaiser = 0;                     // eigenvalues above 1
    double retain = 0.0;                // cumulative proportion asked for; 0: none
    int retain_count = 0;               // components that reach it
    bool has_parallel = false;
    ParallelResult parallel;
    int parallel_count = 0;             // leading components above the random quantile

    // Scores: rows of the analysis, then (scores all) the rows projected beside it.
    bool has_scores = false;
    std::vector<std::size_t> score_rows;     // positions from 0
    std::vector<std::string> score_labels;   // when the table has labels
    std::vector<char> supplementary;         // per score row
    std::vector<double> scores;              // score row i, component k at i * n + k; NaN where a cell is no number

    float load(int p, int k) const { return loading[static_cast<std::size_t>(p * n + k)]; }
    float coef(int p, int k) const { return vector[static_cast<std::size_t>(p * n + k)]; }
    double score(std::size_t i, int k) const { return scores[i * static_cast<std::size_t>(n) + static_cast<std::size_t>(k)]; }
    int suggested() const { return has_parallel ? parallel_count : kaiser; }
};

// Name shown for variable v (from 0): its header with control characters as blanks, or V<number>
// when the header is empty.
std::string display_name(const Table& table, std::size_t v);

// Call torvex on the selected cells of the kept rows of the table (kept-row indices in obs_kept),
// which must all read as numbers and number at most TORVEX_MAX_SEL variables and TORVEX_MAX_OBS
// rows. A table that fits the blocks goes in whole, with flags; a dimension that does not fit is
// packed down to its selection. With full_precision each variable goes into DAT shifted by the
// median of its values and scaled by a power of two, both in double precision, and the means and
// variances are given with both undone; without it DAT holds each cell rounded once from its text,
// as a host would pass it. What torvex writes to standard output is caught in Analysis::record.
Analysis analyse(const Table& table, const std::vector<std::size_t>& vars, const std::vector<std::size_t>& obs_kept,
                 bool full_precision);

// Mark the components to keep by Kaiser's rule and by the cumulative proportion retain (0: none).
void retention(Analysis& a, double retain);

// The scores of the analysed rows and, with also_aside, of the other kept rows (supplementary),
// from the standardised values (divisor m) and the unit eigenvectors. Needs status 0.
void add_scores(Analysis& a, const Table& table, const std::vector<std::size_t>& obs_kept, bool also_aside);

}  // namespace torvex_tool

#endif
