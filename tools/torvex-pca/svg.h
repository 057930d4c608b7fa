// svg.h - the plots of an analysis as one self-contained SVG document, for torvex-pca.
#ifndef TORVEX_TOOL_SVG_H
#define TORVEX_TOOL_SVG_H

#include "host.h"

#include <string>

namespace torvex_tool {

// Three panels: a scree plot (eigenvalues as bars with class "bar", cumulative proportion as a
// polyline with class "cumulative", with parallel analysis the random quantiles as a polyline with
// class "random"); the loadings of components 1 and 2 (each variable a group of class "arrow" from
// the origin to its two loadings, inside the unit circle); and a biplot (the rows' scores on PC1
// and PC2 as circles of class "point", or "supplementary", and the variables as lines of class
// "biarrow", scaled to the scores). Names are labels of class "label": each placed clear of every
// other text and of the axes (lines of class "axis") inside its panel, with a line of class
// "leader" to its point when it had to go far; variables always get theirs, rows where one fits
// beside the point. Names longer than 32 characters are shortened with an ellipsis (whole in the
// label's tooltip). Every text has its font-size and text-anchor and a width of text_width, so
// its box follows from its attributes. A value that is not finite is written "n/a". Text from
// the table is escaped, and bytes that are not valid UTF-8 become U+FFFD, so the document is
// always well-formed XML. Needs status 0 (so n >= 2) and the scores of add_scores.
std::string svg_plot(const Analysis& a);

// The width model of every text in the plot: a monospace font (font-family="monospace"), each
// character kCharWidth of the font size wide; above the baseline kAscent of it, below kDescent.
constexpr double kCharWidth = 0.6, kAscent = 0.8, kDescent = 0.25;
double text_width(const std::string& s, double size);

// s as XML character data: markup characters escaped, invalid UTF-8 and characters XML forbids
// replaced by U+FFFD.
std::string xml_escape(const std::string& s);

}  // namespace torvex_tool

#endif
