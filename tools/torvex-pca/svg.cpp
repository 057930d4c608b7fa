#include "svg.h"

#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace torvex_tool {

namespace {

// Canvas, and the two panels on it.
constexpr double kWidth = 960, kHeight = 460;
constexpr double kScreeLeft = 70, kScreeRight = 410, kScreeTop = 70, kScreeBottom = 390;
constexpr double kCircleX = 715, kCircleY = 240, kRadius = 150;

const char* const kBarColour = "#4878a8";
const char* const kLineColour = "#d0602a";
const char* const kArrowColour = "#2f6f4f";

std::string num(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// A step of 1, 2, 2.5 or 5 times a power of ten giving about five intervals up to top.
double nice_step(double top) {
    const double raw = top / 5.0;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 2.5, 5.0})
        if (f * mag >= raw) return f * mag;
    return 10.0 * mag;
}

std::string tick_label(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

std::string percent(float p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * static_cast<double>(p));
    return buf;
}

void text(std::string& out, double x, double y, const std::string& s, const char* anchor = "middle",
          const std::string& extra = "") {
    out += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
           xml_escape(s) + "</text>\n";
}

void line(std::string& out, double x1, double y1, double x2, double y2, const std::string& style) {
    out += "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) + "\" " +
           style + "/>\n";
}

void scree(std::string& out, const Analysis& a) {
    const int n = a.n;
    double top = 1.0;
    for (float e : a.eigenvalue)
        if (std::isfinite(e)) top = std::max(top, static_cast<double>(e));
    const double step = nice_step(top);
    top = std::ceil(top / step - 1e-9) * step;
    const double h = kScreeBottom - kScreeTop, w = kScreeRight - kScreeLeft;
    auto y_of = [&](double e) { return kScreeBottom - h * e / top; };
    auto y_cum = [&](double c) { return kScreeBottom - h * c; };

    out += "<g id=\"scree\">\n";
    text(out, (kScreeLeft + kScreeRight) / 2, 30, "Scree plot", "middle", " font-size=\"15\" font-weight=\"bold\"");
    for (int i = 0; i * step <= top + 1e-9; ++i) {
        const double e = i * step, y = y_of(e);
        line(out, kScreeLeft, y, kScreeRight, y, "stroke=\"#e4e4e4\"");
        text(out, kScreeLeft - 6, y + 4, tick_label(e), "end");
    }
    for (int i = 0; i <= 4; ++i) {
        const double y = y_cum(i / 4.0);
        line(out, kScreeRight, y, kScreeRight + 5, y, "stroke=\"#444\"");
        text(out, kScreeRight + 8, y + 4, std::to_string(25 * i) + "%", "start");
    }
    if (top >= 1.0) {  // components above this line explain more than one variable's worth
        line(out, kScreeLeft, y_of(1.0), kScreeRight, y_of(1.0), "stroke=\"#999\" stroke-dasharray=\"4 3\"");
    }

    const double slot = w / n;
    std::string points;
    for (int k = 0; k < n; ++k) {
        const double cx = kScreeLeft + slot * (k + 0.5);
        const float e = a.eigenvalue[static_cast<std::size_t>(k)];
        const double he = std::isfinite(e) && e > 0 ? h * e / top : 0.0;
        out += "<rect class=\"bar\" x=\"" + num(cx - 0.3 * slot) + "\" y=\"" + num(kScreeBottom - he) +
               "\" width=\"" + num(0.6 * slot) + "\" height=\"" + num(he) + "\" fill=\"" + kBarColour + "\">" +
               "<title>" + xml_escape("PC" + std::to_string(k + 1) + ": eigenvalue " + seven_digits(e) +
                                      ", proportion " + seven_digits(a.proportion[static_cast<std::size_t>(k)])) +
               "</title></rect>\n";
        text(out, cx, kScreeBottom + 16, "PC" + std::to_string(k + 1));
        const float c = a.cumulative[static_cast<std::size_t>(k)];
        if (std::isfinite(c)) points += (points.empty() ? "" : " ") + num(cx) + "," + num(y_cum(c));
    }
    out += "<polyline class=\"cumulative\" points=\"" + points + "\" fill=\"none\" stroke=\"" + kLineColour +
           "\" stroke-width=\"2\"/>\n";
    for (int k = 0; k < n; ++k) {
        const float c = a.cumulative[static_cast<std::size_t>(k)];
        if (!std::isfinite(c)) continue;
        out += "<circle cx=\"" + num(kScreeLeft + slot * (k + 0.5)) + "\" cy=\"" + num(y_cum(c)) +
               "\" r=\"3.5\" fill=\"" + kLineColour + "\"><title>" +
               xml_escape("PC1 to PC" + std::to_string(k + 1) + ": " + percent(c)) + "</title></circle>\n";
    }
    line(out, kScreeLeft, kScreeBottom, kScreeRight, kScreeBottom, "stroke=\"#444\"");
    line(out, kScreeLeft, kScreeTop, kScreeLeft, kScreeBottom, "stroke=\"#444\"");
    line(out, kScreeRight, kScreeTop, kScreeRight, kScreeBottom, "stroke=\"#444\"");
    const double mid = (kScreeTop + kScreeBottom) / 2;
    text(out, 22, mid, "eigenvalue", "middle", " transform=\"rotate(-90 22 " + num(mid) + ")\"");
    text(out, kScreeRight + 48, mid, "cumulative proportion", "middle",
         " transform=\"rotate(90 " + num(kScreeRight + 48) + " " + num(mid) + ")\"");
    // legend
    out += "<rect x=\"" + num(kScreeLeft + 10) + "\" y=\"46\" width=\"12\" height=\"10\" fill=\"" + kBarColour +
           "\"/>\n";
    text(out, kScreeLeft + 27, 55, "eigenvalue", "start");
    line(out, kScreeLeft + 120, 51, kScreeLeft + 142, 51, std::string("stroke=\"") + kLineColour + "\" stroke-width=\"2\"");
    text(out, kScreeLeft + 147, 55, "cumulative proportion", "start");
    out += "</g>\n";
}

void loadings(std::string& out, const Analysis& a) {
    const double cx = kCircleX, cy = kCircleY, r = kRadius;
    out += "<g id=\"loadings\">\n";
    text(out, cx, 30, "Loadings on PC1 and PC2", "middle", " font-size=\"15\" font-weight=\"bold\"");
    out += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(r) +
           "\" fill=\"none\" stroke=\"#999\"/>\n";
    line(out, cx - r - 12, cy, cx + r + 12, cy, "stroke=\"#bbb\" stroke-dasharray=\"4 3\"");
    line(out, cx, cy - r - 12, cx, cy + r + 12, "stroke=\"#bbb\" stroke-dasharray=\"4 3\"");
    text(out, cx, cy + r + 34, "PC1 (" + percent(a.proportion[0]) + ")");
    text(out, cx, cy + r + 50, "circle of radius 1", "middle", " fill=\"#777\" font-size=\"10\"");
    const double lx = cx - r - 40;
    text(out, lx, cy, "PC2 (" + percent(a.proportion[1]) + ")", "middle",
         " transform=\"rotate(-90 " + num(lx) + " " + num(cy) + ")\"");

    int notes = 0;
    for (int p = 0; p < a.n; ++p) {
        const std::string& name = a.names[static_cast<std::size_t>(p)];
        const float l1 = a.load(p, 0), l2 = a.load(p, 1);
        if (!std::isfinite(l1) || !std::isfinite(l2)) {
            text(out, cx - r, kHeight - 12 - 14 * notes++, name + ": loadings not finite, no arrow", "start",
                 " fill=\"#a33\"");
            continue;
        }
        const double x = cx + r * l1, y = cy - r * l2;
        const double len = std::hypot(static_cast<double>(l1), static_cast<double>(l2));
        const double ux = len > 0 ? l1 / len : 1.0, uy = len > 0 ? -l2 / len : 0.0;
        const char* anchor = ux > 0.3 ? "start" : (ux < -0.3 ? "end" : "middle");
        out += "<g class=\"arrow\"><title>" +
               xml_escape(name + ": PC1 " + seven_digits(l1) + ", PC2 " + seven_digits(l2)) + "</title>\n";
        line(out, cx, cy, x, y,
             std::string("stroke=\"") + kArrowColour + "\" stroke-width=\"1.6\" marker-end=\"url(#head)\"");
        text(out, x + 9 * ux, y + 9 * uy + 4 + (uy > 0.3 ? 6 : 0), name, anchor, " fill=\"#222\"");
        out += "</g>\n";
    }
    out += "</g>\n";
}

// Length of a valid UTF-8 sequence at s[i] and its code point, or 0 when it is not valid.
std::size_t utf8(const std::string& s, std::size_t i, unsigned long* cp) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    unsigned long v, min;
    if (c < 0x80) { *cp = c; return 1; }
    if ((c & 0xE0) == 0xC0) { len = 2; v = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; v = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; v = c & 0x07; min = 0x10000; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t j = 1; j < len; ++j) {
        const unsigned char d = static_cast<unsigned char>(s[i + j]);
        if ((d & 0xC0) != 0x80) return 0;
        v = (v << 6) | (d & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return len;
}

}  // namespace

std::string xml_escape(const std::string& s) {
    static const char* const kReplacement = "\xEF\xBF\xBD";
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned long cp = 0;
        const std::size_t len = utf8(s, i, &cp);
        const bool allowed = len > 0 && (cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                                         (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000);
        if (!allowed) {
            out += kReplacement;
            i += len > 0 ? len : 1;
            continue;
        }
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

std::string svg_plot(const Analysis& a) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
           "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out += "<title>" + xml_escape("Principal components of " + (a.file == "-" ? std::string("standard input") : a.file)) +
           "</title>\n";
    out += std::string("<defs><marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" "
                       "markerHeight=\"7\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"") +
           kArrowColour + "\"/></marker></defs>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    scree(out, a);
    loadings(out, a);
    out += "</svg>\n";
    return out;
}

}  // namespace torvex_tool
