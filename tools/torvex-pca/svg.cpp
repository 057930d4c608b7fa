/*
 * Draws an analysis as one SVG image of three panels. The first shows eigenvalues as bars, with
 * the cumulative proportion and, when present, the random eigenvalue quantiles. The second shows
 * each variable's loadings on PC1 and PC2 inside a circle of radius 1, and the third a biplot of
 * the rows' scores with scaled loading arrows. svg_plot writes the header and arrowhead marker,
 * then scree, loadings and biplot in that order, sharing one Layout. The Layout records the box of
 * every text, axis and mark, so labels placed later avoid everything placed before them. Text
 * widths are estimated from counts of UTF-8 code points, and every string passes through
 * xml_escape.
 */
#include "svg.h"

#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace torvex_tool {

namespace {

// Length of a valid UTF-8 sequence at s[i] and its code point, or 0 when it is not valid.
std::size_t utf8(const std::string& s, std::size_t i, unsigned long* cp) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    unsigned long v, min;
    // The lead byte gives the length of the sequence and its payload bits. Continuation bytes or
    // bytes 0xF8 and above cannot start a sequence.
    if (c < 0x80) { *cp = c; return 1; }
    if ((c & 0xE0) == 0xC0) { len = 2; v = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; v = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; v = c & 0x07; min = 0x10000; }
    else return 0;
    // A sequence cut off by the end of the string is invalid.
    if (i + len > s.size()) return 0;
    for (std::size_t j = 1; j < len; ++j) {
        const unsigned char d = static_cast<unsigned char>(s[i + j]);
        if ((d & 0xC0) != 0x80) return 0;
        v = (v << 6) | (d & 0x3F);
    }
    // The sequence is refused when it encodes a value in more bytes than it needs, lies beyond the
    // last code point or is a surrogate, so each code point has just one accepted spelling.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return len;
}

// Canvas, and the three panels on it: scree plot, loadings, biplot.
constexpr double kWidth = 1400, kHeight = 520;
// Pixel coordinates on the canvas, with y growing downward as in SVG.
constexpr double kScreeLeft = 66, kScreeRight = 400, kScreeTop = 100, kScreeBottom = 440;
// Centre of the loadings circle; kRadius pixels stand for a loading of 1.
constexpr double kCircleX = 665, kCircleY = 280, kRadius = 150;
constexpr double kPanel2Left = 470, kPanel2Right = 860;
// Centre of the biplot; the largest score on either axis lands kBiplotHalf pixels from it.
constexpr double kBiplotX = 1135, kBiplotY = 280, kBiplotHalf = 160;
constexpr double kPanel3Left = 880, kPanel3Right = kWidth - 10;
constexpr double kPanelTop = 60, kPanelBottom = kHeight - 10;
constexpr double kFont = 12, kSmall = 10, kTitleFont = 15;
// Labels longer than this are shortened with an ellipsis; the whole name is in the tooltip.
constexpr std::size_t kLongest = 32;
// A label placed farther than this from its point gets a leader line to it.
constexpr double kLeader = 14;
// A row's label goes at most this far from its point (past the point's own mark), or not at all.
constexpr double kBeside = 9;

const char* const kBarColour = "#4878a8";
const char* const kLineColour = "#d0602a";
const char* const kRandomColour = "#7a4f9a";
const char* const kArrowColour = "#2f6f4f";
const char* const kPointColour = "#555";

std::string num(double x) {
    char buf[32];
    // "%.2f" always writes a decimal point, so stripping stops there and the zeros of the integer
    // part stay. For example, 12.50 gives "12.5", 100.00 gives "100" and -0.001 gives "-0", which
    // is then written as "0".
    std::snprintf(buf, sizeof buf, "%.2f", x);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// A step of 1, 2, 2.5 or 5 times a power of ten giving about five intervals up to top.
double nice_step(double top) {
    const double raw = top / 5.0;
    // Power of ten at or below raw. top is at least 1 at every call, so raw is at least 0.2 and
    // the log is finite.
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    // For example, top 7.3 gives raw 1.46 and mag 1, so the step is 2.
    for (double f : {1.0, 2.0, 2.5, 5.0})
        if (f * mag >= raw) return f * mag;
    // Reached when raw is above 5 times mag, for example raw 6 gives a step of 10.
    return 10.0 * mag;
}

std::string tick_label(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

// A proportion of 0.4567 shows as "45.7%".
std::string percent(float p) {
    if (!std::isfinite(p)) return "n/a";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * static_cast<double>(p));
    return buf;
}

std::string digits_of(double x) {
    if (!std::isfinite(x)) return "n/a";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", x);
    return buf;
}

std::size_t code_points(const std::string& s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        unsigned long cp;
        const std::size_t len = utf8(s, i, &cp);
        // An invalid byte counts as one character, so a string never counts as shorter than it is
        // drawn.
        i += len > 0 ? len : 1;
        ++n;
    }
    return n;
}

// s cut to kLongest characters (whole UTF-8 sequences), with an ellipsis when cut.
std::string shortened(const std::string& s) {
    // Keeps kLongest - 1 code points and adds the ellipsis, so the result is kLongest characters
    // long. An invalid byte counts as one character.
    if (code_points(s) <= kLongest) return s;
    std::size_t i = 0;
    for (std::size_t n = 0; n + 1 < kLongest && i < s.size(); ++n) {
        unsigned long cp;
        const std::size_t len = utf8(s, i, &cp);
        i += len > 0 ? len : 1;
    }
    return s.substr(0, i) + "\xE2\x80\xA6";
}

struct Box {
    double x0, y0, x1, y1;
    // True when the boxes overlap or lie closer than gap on both axes.
    bool meets(const Box& b, double gap) const {
        return x0 < b.x1 + gap && b.x0 < x1 + gap && y0 < b.y1 + gap && b.y0 < y1 + gap;
    }
    bool within(const Box& b) const { return x0 >= b.x0 && x1 <= b.x1 && y0 >= b.y0 && y1 <= b.y1; }
};

// The box of a text drawn with its left end at x and its baseline at y.
Box text_box(double x, double y, const std::string& s, double size) {
    // Height runs from ascent above the baseline to descent below it, both scaled by the font
    // size.
    return {x, y - kAscent * size, x + text_width(s, size), y + kDescent * size};
}

// Every text drawn, kept apart from the others and from the axes.
class Layout {
public:
    void add(const Box& b) { taken_.push_back(b); }

    // Left end and baseline for s near (px, py) inside area, clear of everything placed: candidates
    // at growing distances, in sixteen directions. reach bounds the distance. False when none is free.
    bool place(double px, double py, const std::string& s, double size, const Box& area, double reach, double* x,
               double* y) {
        // The candidate is centred at distance d plus half the text's size along each axis, so its
        // near edge lies about d from the point in the chosen direction.
        const double w = text_width(s, size), h = (kAscent + kDescent) * size;
        // Rings at 3, 6, …, 21, then every 6 pixels (27, 33, …) up to reach. With reach 9 only the
        // rings 3, 6 and 9 are tried.
        for (double d = 3; d <= reach; d += d < 20 ? 3 : 6) {
            for (int i = 0; i < 16; ++i) {
                const double angle = 6.283185307179586 * i / 16;
                // Angle 0 is to the right; y is subtracted, so the directions turn
                // counterclockwise on screen in steps of 22.5 degrees.
                const double cx = px + (d + w / 2) * std::cos(angle), cy = py - (d + h / 2) * std::sin(angle);
                const Box b{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
                // The first free box wins and is recorded at once, so later labels see it.
                if (!b.within(area) || clashes(b)) continue;
                *x = b.x0;
                *y = b.y0 + kAscent * size;
                taken_.push_back(b);
                return true;
            }
        }
        return false;
    }

private:
    // Boxes closer than one pixel to a taken box count as a clash.
    bool clashes(const Box& b) const {
        for (const Box& t : taken_)
            if (b.meets(t, 1.0)) return true;
        return false;
    }
    std::vector<Box> taken_;
};

// Draws text at a fixed place without checking for clashes, but records its box so that labels
// placed later keep clear of it.
void text(std::string& out, Layout& layout, double x, double y, const std::string& s, const char* anchor = "middle",
          double size = kFont, const std::string& extra = "", const char* cls = nullptr) {
    const double w = text_width(s, size);
    // Converts the SVG text-anchor into the left edge that the box needs.
    const double left = std::string(anchor) == "middle" ? x - w / 2 : std::string(anchor) == "end" ? x - w : x;
    layout.add(text_box(left, y, s, size));
    out += "<text" + (cls ? std::string(" class=\"") + cls + "\"" : std::string()) + " x=\"" + num(x) + "\" y=\"" +
           num(y) + "\" text-anchor=\"" + anchor + "\" font-size=\"" + num(size) + "\"" + extra + ">" + xml_escape(s) +
           "</text>\n";
}

void line(std::string& out, double x1, double y1, double x2, double y2, const std::string& style,
          const char* cls = nullptr) {
    out += "<line" + (cls ? std::string(" class=\"") + cls + "\"" : std::string()) + " x1=\"" + num(x1) + "\" y1=\"" +
           num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) + "\" " + style + "/>\n";
}

// An axis: drawn, and kept clear of labels.
void axis(std::string& out, Layout& layout, double x1, double y1, double x2, double y2, const std::string& style) {
    line(out, x1, y1, x2, y2, style, "axis");
    // The box is one pixel wider than the line on each side, so no label sits on it.
    layout.add({std::min(x1, x2) - 1, std::min(y1, y2) - 1, std::max(x1, x2) + 1, std::max(y1, y2) + 1});
}

// A label for the point (px, py): placed near it, with a leader line when it had to go far.
bool label(std::string& out, Layout& layout, double px, double py, const std::string& name, const Box& area,
           double reach, const std::string& colour) {
    // The shortened text is what takes space and is shown; the full name goes in the tooltip.
    const std::string shown = shortened(name);
    double x, y;
    // A label with no free place is left out; the point or arrow is still drawn.
    if (!layout.place(px, py, shown, kFont, area, reach, &x, &y)) return false;
    const Box b = text_box(x, y, shown, kFont);
    // The leader runs from the point to the nearest point of the label's box.
    const double cx = std::clamp(px, b.x0, b.x1), cy = std::clamp(py, b.y0, b.y1);
    if (std::hypot(cx - px, cy - py) > kLeader)
        line(out, px, py, cx, cy, "stroke=\"#999\" stroke-width=\"0.8\"", "leader");
    out += "<text class=\"label\" x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"start\" font-size=\"" +
           num(kFont) + "\" fill=\"" + colour + "\">" + xml_escape(shown) + "<title>" + xml_escape(name) +
           "</title></text>\n";
    return true;
}

// The bars share the left scale 0..top, and the cumulative line uses the right scale 0..100%; both
// span the same pixel height.
void scree(std::string& out, Layout& layout, const Analysis& a) {
    const int n = a.components;
    // top starts at 1 so the scale always reaches an eigenvalue of 1, and non-finite values are
    // ignored.
    double top = 1.0;
    for (int k = 0; k < n; ++k) {
        const double e = a.eigenvalue[static_cast<std::size_t>(k)];
        if (std::isfinite(e)) top = std::max(top, e);
        if (a.has_parallel && std::isfinite(a.parallel.upper[static_cast<std::size_t>(k)]))
            top = std::max(top, a.parallel.upper[static_cast<std::size_t>(k)]);
    }
    const double step = nice_step(top);
    // Rounds top up to a whole number of steps, for example 7.3 with step 2 becomes 8. The 1e-9
    // keeps an exact multiple from rounding up one more step.
    top = std::ceil(top / step - 1e-9) * step;
    const double h = kScreeBottom - kScreeTop, w = kScreeRight - kScreeLeft;
    // Maps an eigenvalue 0..top to a height from kScreeBottom up to kScreeTop.
    auto y_of = [&](double e) { return kScreeBottom - h * e / top; };
    auto y_cum = [&](double c) { return kScreeBottom - h * c; };

    out += "<g id=\"scree\">\n";
    text(out, layout, (kScreeLeft + kScreeRight) / 2, 28, "Scree plot", "middle", kTitleFont, " font-weight=\"bold\"");
    // The same tolerance as above, so the tick at top is still drawn when i * step lands a little
    // above top.
    for (int i = 0; i * step <= top + 1e-9; ++i) {
        const double e = i * step, y = y_of(e);
        line(out, kScreeLeft, y, kScreeRight, y, "stroke=\"#e4e4e4\"");
        text(out, layout, kScreeLeft - 6, y + 4, tick_label(e), "end");
    }
    // Right-hand ticks at 0, 25, 50, 75 and 100% of the cumulative proportion.
    for (int i = 0; i <= 4; ++i) {
        const double y = y_cum(i / 4.0);
        line(out, kScreeRight, y, kScreeRight + 5, y, "stroke=\"#444\"");
        text(out, layout, kScreeRight + 8, y + 4, std::to_string(25 * i) + "%", "start");
    }
    if (top >= 1.0)  // components above this line explain more than one variable's worth
        line(out, kScreeLeft, y_of(1.0), kScreeRight, y_of(1.0), "stroke=\"#999\" stroke-dasharray=\"4 3\"");

    // Each component gets an equal slot; for example, with 10 components each slot is 33.4 pixels
    // wide, and the bar fills the middle 60%.
    const double slot = w / n;
    std::string points, random;
    for (int k = 0; k < n; ++k) {
        const double cx = kScreeLeft + slot * (k + 0.5);
        const float e = a.eigenvalue[static_cast<std::size_t>(k)];
        // A non-finite or non-positive eigenvalue gets a bar of height zero, which still carries
        // its tooltip.
        const double he = std::isfinite(e) && e > 0 ? h * e / top : 0.0;
        out += "<rect class=\"bar\" x=\"" + num(cx - 0.3 * slot) + "\" y=\"" + num(kScreeBottom - he) +
               "\" width=\"" + num(0.6 * slot) + "\" height=\"" + num(he) + "\" fill=\"" + kBarColour + "\">" +
               "<title>" + xml_escape("PC" + std::to_string(k + 1) + ": eigenvalue " + (std::isfinite(e) ? seven_digits(e) : "n/a") +
                                      ", proportion " + percent(a.proportion[static_cast<std::size_t>(k)])) +
               "</title></rect>\n";
        // With more than 8 components the "PC" prefix is dropped so the numbers fit their slots.
        text(out, layout, cx, kScreeBottom + 16, (n > 8 ? "" : "PC") + std::to_string(k + 1));
        const float c = a.cumulative[static_cast<std::size_t>(k)];
        // Non-finite points are left out, so the line joins the points on either side of them.
        if (std::isfinite(c)) points += (points.empty() ? "" : " ") + num(cx) + "," + num(y_cum(c));
        if (a.has_parallel) {
            const double q = a.parallel.upper[static_cast<std::size_t>(k)];
            if (std::isfinite(q)) random += (random.empty() ? "" : " ") + num(cx) + "," + num(y_of(q));
        }
    }
    // Drawn after all the bars so the line lies on top of them.
    out += "<polyline class=\"cumulative\" points=\"" + points + "\" fill=\"none\" stroke=\"" + kLineColour +
           "\" stroke-width=\"2\"/>\n";
    if (a.has_parallel)
        out += "<polyline class=\"random\" points=\"" + random + "\" fill=\"none\" stroke=\"" + kRandomColour +
               "\" stroke-width=\"2\" stroke-dasharray=\"6 3\"/>\n";
    for (int k = 0; k < n; ++k) {
        const float c = a.cumulative[static_cast<std::size_t>(k)];
        if (!std::isfinite(c)) continue;
        out += "<circle cx=\"" + num(kScreeLeft + slot * (k + 0.5)) + "\" cy=\"" + num(y_cum(c)) +
               "\" r=\"3.5\" fill=\"" + kLineColour + "\"><title>" +
               xml_escape("PC1 to PC" + std::to_string(k + 1) + ": " + percent(c)) + "</title></circle>\n";
    }
    // The axes are recorded after the tick labels, so later labels avoid both.
    axis(out, layout, kScreeLeft, kScreeBottom, kScreeRight, kScreeBottom, "stroke=\"#444\"");
    axis(out, layout, kScreeLeft, kScreeTop, kScreeLeft, kScreeBottom, "stroke=\"#444\"");
    axis(out, layout, kScreeRight, kScreeTop, kScreeRight, kScreeBottom, "stroke=\"#444\"");
    text(out, layout, kScreeLeft - 40, kScreeTop - 12, "eigenvalue", "start", kSmall, " fill=\"#555\"");
    text(out, layout, kScreeRight + 30, kScreeTop - 12, "cumulative", "end", kSmall, " fill=\"#555\"");
    // legend
    out += "<rect x=\"" + num(kScreeLeft) + "\" y=\"48\" width=\"12\" height=\"10\" fill=\"" + kBarColour + "\"/>\n";
    text(out, layout, kScreeLeft + 16, 57, "eigenvalue", "start", kSmall);
    line(out, kScreeLeft + 90, 53, kScreeLeft + 110, 53, std::string("stroke=\"") + kLineColour + "\" stroke-width=\"2\"");
    text(out, layout, kScreeLeft + 114, 57, "cumulative proportion", "start", kSmall);
    // The legend line for random eigenvalues gives the quantile with "%g" and the number of
    // replicates.
    if (a.has_parallel) {
        line(out, kScreeLeft, 71, kScreeLeft + 20, 71,
             std::string("stroke=\"") + kRandomColour + "\" stroke-width=\"2\" stroke-dasharray=\"6 3\"");
        char q[32];
        std::snprintf(q, sizeof q, "%g", a.parallel.quantile);
        text(out, layout, kScreeLeft + 24, 75,
             "random eigenvalues, quantile " + std::string(q) + " of " + std::to_string(a.parallel.replicates), "start", kSmall);
    }
    out += "</g>\n";
}

void loadings(std::string& out, Layout& layout, const Analysis& a) {
    const double cx = kCircleX, cy = kCircleY, r = kRadius;
    const Box area{kPanel2Left, kPanelTop, kPanel2Right, kPanelBottom};
    out += "<g id=\"loadings\">\n";
    text(out, layout, cx, 28, "Loadings on PC1 and PC2", "middle", kTitleFont, " font-weight=\"bold\"");
    out += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(r) + "\" fill=\"none\" stroke=\"#999\"/>\n";
    axis(out, layout, cx - r - 12, cy, cx + r + 12, cy, "stroke=\"#bbb\" stroke-dasharray=\"4 3\"");
    axis(out, layout, cx, cy - r - 12, cx, cy + r + 12, "stroke=\"#bbb\" stroke-dasharray=\"4 3\"");
    text(out, layout, cx + r + 12, cy + r + 40, "PC1 (" + percent(a.proportion[0]) + ")", "end");
    text(out, layout, cx - r - 12, cy - r - 22, "PC2 (" + percent(a.proportion[1]) + ")", "start");
    text(out, layout, cx - r - 12, cy + r + 40, "circle of radius 1", "start", kSmall, " fill=\"#777\"");

    struct Arrow { double x, y; std::string name; };
    std::vector<Arrow> arrows;
    std::vector<std::string> without;
    // A loading (l1, l2) is drawn at (cx + r·l1, cy − r·l2); for example, (0.6, −0.8) ends at
    // (755, 400), below the centre because SVG y grows downward.
    for (int p = 0; p < a.n; ++p) {
        const std::string& name = a.names[static_cast<std::size_t>(p)];
        const float l1 = a.load(p, 0), l2 = a.load(p, 1);
        // A variable without finite loadings on both components gets no arrow and is listed
        // instead at the bottom of the panel.
        if (!std::isfinite(l1) || !std::isfinite(l2)) {
            without.push_back(name);
            continue;
        }
        const double x = cx + r * l1, y = cy - r * l2;
        out += "<g class=\"arrow\"><title>" + xml_escape(name + ": PC1 " + seven_digits(l1) + ", PC2 " + seven_digits(l2)) +
               "</title>\n";
        line(out, cx, cy, x, y, std::string("stroke=\"") + kArrowColour + "\" stroke-width=\"1.6\" marker-end=\"url(#head)\"");
        out += "</g>\n";
        arrows.push_back({x, y, name});
    }
    // the arrows' tips, then their names: every name finds a place, however crowded
    for (const Arrow& w : arrows) layout.add({w.x - 2, w.y - 2, w.x + 2, w.y + 2});
    // Every tip is reserved before any name is placed, so no name covers another arrow's tip. A
    // reach of 400 lets a name go far out, with a leader line.
    for (const Arrow& w : arrows)
        label(out, layout, w.x, w.y, w.name, area, 400, "#222");
    // Notes stack upward from the panel's bottom edge, 14 pixels apart.
    for (std::size_t i = 0; i < without.size(); ++i)
        text(out, layout, kPanel2Left + 4, kPanelBottom - 4 - 14.0 * static_cast<double>(i),
             shortened(without[i]) + ": loadings n/a, no arrow", "start", kSmall, " fill=\"#a33\"");
    out += "</g>\n";
}

void biplot(std::string& out, Layout& layout, const Analysis& a) {
    const double cx = kBiplotX, cy = kBiplotY, half = kBiplotHalf;
    const Box area{kPanel3Left, kPanelTop, kPanel3Right, kPanelBottom};
    out += "<g id=\"biplot\">\n";
    text(out, layout, cx, 28, "Biplot: scores and loadings", "middle", kTitleFont, " font-weight=\"bold\"");
    // Only finite scores count; the largest magnitude sets the scale for both axes, which keeps
    // the plot square.
    double reach = 0.0;  // largest score magnitude on PC1 and PC2
    for (std::size_t i = 0; i < a.score_rows.size(); ++i)
        for (int k = 0; k < 2; ++k)
            if (std::isfinite(a.score(i, k))) reach = std::max(reach, std::fabs(a.score(i, k)));
    double longest = 0.0;  // longest loading arrow
    for (int p = 0; p < a.n; ++p)
        if (std::isfinite(a.load(p, 0)) && std::isfinite(a.load(p, 1)))
            longest = std::max(longest, std::hypot(static_cast<double>(a.load(p, 0)), static_cast<double>(a.load(p, 1))));
    // With no finite score, or with all of them zero, the scale falls back to 1 so unit stays
    // finite.
    if (!(reach > 0.0)) reach = 1.0;
    // For example, with reach 4 each unit of score is 40 pixels.
    const double unit = half / reach;                                 // pixels per unit of score
    // The longest arrow ends at 0.9 of reach. For example, with reach 4 and longest 0.8 the factor
    // is 4.5, so that arrow ends 144 pixels from the centre.
    const double arrow = longest > 0.0 ? 0.9 * reach / longest : 1.0;  // loadings scaled to the scores
    axis(out, layout, cx - half - 8, cy, cx + half + 8, cy, "stroke=\"#bbb\" stroke-dasharray=\"4 3\"");
    axis(out, layout, cx, cy - half - 8, cx, cy + half + 8, "stroke=\"#bbb\" stroke-dasharray=\"4 3\"");
    text(out, layout, cx + half + 8, cy + half + 40, "PC1 (" + percent(a.proportion[0]) + ")", "end");
    text(out, layout, cx - half - 8, cy - half - 22, "PC2 (" + percent(a.proportion[1]) + ")", "start");
    char scale[64];
    // The factor is printed so the arrows can be read back as loadings.
    std::snprintf(scale, sizeof scale, "arrows: loadings x %.3g", arrow);
    text(out, layout, cx - half - 8, cy + half + 40, scale, "start", kSmall, " fill=\"#777\"");

    struct Mark { double x, y; std::string name; bool aside; };
    std::vector<Mark> marks;
    // A row whose scores on PC1 or PC2 are not both finite gets no point and no label.
    for (std::size_t i = 0; i < a.score_rows.size(); ++i) {
        const double s1 = a.score(i, 0), s2 = a.score(i, 1);
        if (!std::isfinite(s1) || !std::isfinite(s2)) continue;
        // Rows without labels are named by their row number counted from 1.
        const std::string name = a.score_labels.empty() ? std::to_string(a.score_rows[i] + 1) : a.score_labels[i];
        const double x = cx + unit * s1, y = cy - unit * s2;
        // Supplementary rows are drawn as hollow circles with greyer labels.
        const bool aside = a.supplementary[i] != 0;
        out += "<circle class=\"" + std::string(aside ? "supplementary" : "point") + "\" cx=\"" + num(x) + "\" cy=\"" +
               num(y) + "\" r=\"2.5\" fill=\"" + (aside ? "white" : kPointColour) + "\" stroke=\"" + kPointColour +
               "\"><title>" + xml_escape(name + ": PC1 " + digits_of(s1) + ", PC2 " + digits_of(s2)) + "</title></circle>\n";
        marks.push_back({x, y, name, aside});
    }
    struct Arrow { double x, y; std::string name; };
    std::vector<Arrow> arrows;
    for (int p = 0; p < a.n; ++p) {
        const float l1 = a.load(p, 0), l2 = a.load(p, 1);
        if (!std::isfinite(l1) || !std::isfinite(l2)) continue;
        const double x = cx + unit * arrow * l1, y = cy - unit * arrow * l2;
        line(out, cx, cy, x, y, std::string("class=\"biarrow\" stroke=\"") + kArrowColour +
                                    "\" stroke-width=\"1.4\" marker-end=\"url(#head)\"");
        arrows.push_back({x, y, a.names[static_cast<std::size_t>(p)]});
    }
    // Points and tips are reserved before any label, so no label covers them.
    for (const Mark& m : marks) layout.add({m.x - 3, m.y - 3, m.x + 3, m.y + 3});
    for (const Arrow& w : arrows) layout.add({w.x - 2, w.y - 2, w.x + 2, w.y + 2});
    // variables first, wherever they fit; then the rows' labels, only right beside their points
    for (const Arrow& w : arrows) label(out, layout, w.x, w.y, w.name, area, 400, kArrowColour);
    // Variables are labelled first, anywhere within reach 400. Rows are labelled only within
    // kBeside of their point, so in a crowded plot a row's label is dropped and only its tooltip
    // remains.
    for (const Mark& m : marks) label(out, layout, m.x, m.y, m.name, area, kBeside, m.aside ? "#888" : "#444");
    out += "</g>\n";
}

}  // namespace

// The estimate is fair because the image uses a monospace font, where each character is about the
// same width.
double text_width(const std::string& s, double size) { return kCharWidth * size * static_cast<double>(code_points(s)); }

std::string xml_escape(const std::string& s) {
    static const char* const kReplacement = "\xEF\xBF\xBD";
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned long cp = 0;
        const std::size_t len = utf8(s, i, &cp);
        // Allowed are the characters XML 1.0 permits: tab, line feed, carriage return and the
        // ranges from 0x20 up. NUL, other control characters, U+FFFE and U+FFFF are not allowed.
        const bool allowed = len > 0 && (cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                                         (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000);
        // An invalid sequence is replaced one byte at a time; a valid but forbidden code point is
        // replaced once for its whole sequence.
        if (!allowed) {
            out += kReplacement;
            i += len > 0 ? len : 1;
            continue;
        }
        // Only single-byte characters can be markup. For a longer sequence s[i] is a lead byte at
        // or above 0x80, so it reaches default and its len bytes are copied.
        switch (s[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.append(s, i, len);
        }
        i += len;
    }
    return out;
}

// The order of the three calls matters: text placed by an earlier panel takes its space first in
// the shared layout.
std::string svg_plot(const Analysis& a) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
           "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) + "\" font-family=\"monospace\" font-size=\"12\">\n";
    // A file name of "-" means the data came from standard input.
    out += "<title>" + xml_escape("Principal components of " + (a.file == "-" ? std::string("standard input") : a.file)) +
           "</title>\n";
    // Defines the arrowhead marker that the loading and biplot arrows use through url(#head).
    out += std::string("<defs><marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" "
                       "markerHeight=\"7\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"") +
           kArrowColour + "\"/></marker></defs>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    Layout layout;
    scree(out, layout, a);
    loadings(out, layout, a);
    biplot(out, layout, a);
    out += "</svg>\n";
    return out;
}

}  // namespace torvex_tool
