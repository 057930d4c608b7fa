// host.h - torvex called on a table, as a host program calls it, for torvex-pca.
#ifndef TORVEX_TOOL_HOST_H
#define TORVEX_TOOL_HOST_H

#include "csv.h"

#include <cstddef>
#include <string>
#include <vector>

namespace torvex_tool {

// Everything one analysis of a table produced, in the order of the selected variables (table
// order). Values are the single-precision figures of RES; the derived ones (standard deviation,
// cumulative proportion) are computed in double precision from them and rounded once.
struct Analysis {
    std::string file;                  // as named on the command line; "-" for standard input
    std::size_t table_variables = 0;   // variables and rows of the whole table
    std::size_t table_rows = 0;
    std::vector<std::size_t> vars;     // selected variables, positions from 0
    std::vector<std::size_t> obs;      // selected rows, positions from 0
    std::vector<std::string> names;    // display names of the selected variables
    std::vector<std::string> labels;   // labels of the selected rows (empty without a label column)

    // How the blocks were laid out: the whole table with flags, or the selection packed.
    int NVAR = 0, NOBS = 0;
    bool packed_variables = false, packed_observations = false;

    int status = -1;                   // ICTL position 2 after the call
    int n = 0, m = 0;
    std::vector<float> mean, variance;                               // n each, written when n >= 1
    std::vector<float> eigenvalue, sdev, proportion, cumulative;     // n each, status 0 only
    std::vector<float> loading, vector;                              // n * n, variable p, component k at p * n + k
    std::vector<std::string> warnings;  // results that hold NaN or infinities, and why
    std::string refusal;                // why the analysis was refused, when status != 0

    float load(int p, int k) const { return loading[static_cast<std::size_t>(p * n + k)]; }
    float coef(int p, int k) const { return vector[static_cast<std::size_t>(p * n + k)]; }
};

// Name shown for variable v (from 0): its header with control characters as blanks, or V<number>
// when the header is empty.
std::string display_name(const Table& table, std::size_t v);

// Call torvex on the selected cells, which must all read as numbers (parse_number kOk) and
// number at most TORVEX_MAX_SEL variables and TORVEX_MAX_OBS rows. A table that fits the blocks
// goes in whole, with flags; a dimension that does not fit is packed down to its selection. The
// record torvex writes to standard output when it rejects a call goes to standard error instead,
// so that standard output carries the report alone.
Analysis analyse(const Table& table, const std::vector<std::size_t>& vars, const std::vector<std::size_t>& obs);

}  // namespace torvex_tool

#endif
