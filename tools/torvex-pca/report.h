// report.h - an analysis written as a text report, JSON or tidy CSV, for torvex-pca.
#ifndef TORVEX_TOOL_REPORT_H
#define TORVEX_TOOL_REPORT_H

#include "host.h"

#include <string>

namespace torvex_tool {

// The report for people: selection, means and variances, importance of the components, loadings
// and eigenvectors, in aligned columns with at most 7 significant digits. NaN prints as NaN.
// Needs status 0.
std::string text_report(const Analysis& a);

// Every value with the status, the names and the selection. Numbers are written in the fewest
// digits that read back as the same single-precision value; NaN and infinities are written as null.
// A refused analysis gives its status, the reason and whatever means and variances torvex wrote.
std::string json_report(const Analysis& a, const std::string& version);

// One row per value: kind,variable,component,value (kinds mean, variance, eigenvalue,
// standard_deviation, proportion, cumulative_proportion, loading, eigenvector). Numbers as in
// json_report, NaN and infinities as NaN, Inf, -Inf. Needs status 0.
std::string csv_report(const Analysis& a);

// Shortest decimal text that reads back as x in single precision ("NaN", "Inf", "-Inf" otherwise).
std::string shortest(float x);

// x with at most 7 significant digits, as the text report shows it.
std::string seven_digits(float x);

}  // namespace torvex_tool

#endif
