// report.h - an analysis written as a text report, JSON or tidy CSV, for torvex-pca.
#ifndef TORVEX_TOOL_REPORT_H
#define TORVEX_TOOL_REPORT_H

#include "host.h"

#include <string>

namespace torvex_tool {

// The report for people: selection, means and variances, importance of the components, loadings,
// eigenvectors, the components to keep and (when asked) the scores, in aligned columns with 7
// significant digits (means with as many more as their distance from zero takes). NaN prints as
// NaN. Needs status 0.
std::string text_report(const Analysis& a);

// Every value with the status, the names and the selection; tools/torvex-pca/report.schema.json
// describes every field. Numbers are written in the fewest digits that read back as the same value
// (single precision for the figures of RES, double for means, variances and scores); NaN and
// infinities are written as null.
// A refused analysis gives its status, the reason and whatever means and variances torvex wrote.
std::string json_report(const Analysis& a, const std::string& version);

// One row per value: kind,variable,component,value,row (kinds mean, variance, eigenvalue,
// standard_deviation, proportion, cumulative_proportion, loading, eigenvector, kaiser,
// within_retain, random_mean, random_quantile, above_random, suggested_components, score,
// supplementary_score; row is the row's label or number, for scores). Numbers as in json_report,
// NaN and infinities as NaN, Inf, -Inf. A name or label that begins with = + - @, a tab or a
// carriage return gets a leading apostrophe, so that no spreadsheet runs it as a formula.
// Needs status 0.
std::string csv_report(const Analysis& a);

// Shortest decimal text that reads back as x in single precision ("NaN", "Inf", "-Inf" otherwise).
std::string shortest(float x);

// x with at most 7 significant digits, as the text report shows it.
std::string seven_digits(float x);

}  // namespace torvex_tool

#endif
