// svg.h - the plots of an analysis as one self-contained SVG document, for torvex-pca.
#ifndef TORVEX_TOOL_SVG_H
#define TORVEX_TOOL_SVG_H

#include "host.h"

#include <string>

namespace torvex_tool {

// A scree plot (eigenvalues as bars with class "bar", cumulative proportion as a polyline with
// class "cumulative") beside a loadings plot of components 1 and 2 (each variable a group of class
// "arrow" from the origin to its two loadings, labelled with its name, inside the unit circle).
// Variables whose two loadings are not both finite get no arrow but a note. Text from the table
// is escaped, and bytes that are not valid UTF-8 become U+FFFD, so the document is always
// well-formed XML. Needs status 0 (so n >= 2).
std::string svg_plot(const Analysis& a);

// s as XML character data: markup characters escaped, invalid UTF-8 and characters XML forbids
// replaced by U+FFFD.
std::string xml_escape(const std::string& s);

}  // namespace torvex_tool

#endif
