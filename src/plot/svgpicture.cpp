// The picture: one standalone SVG, 1200 pixels wide, for a laptop screen.
//
// A heading names the file, the network's size, the mode and the K values.
// Each drawn cluster gets one row of three panels over the same K values in
// the file's order:
//   1. the distribution over its sources of the mean flow to the other
//      agents of the cluster: a box per K (middle half, median, whiskers to
//      the lowest and highest source) with one dot per source;
//   2. the share of partners reached with a positive flow, a bar per K
//      (all sources together) with a line from the lowest to the highest
//      source;
//   3. how many source-partner pairs have each flow value, at the largest K
//      (dark bars) and at a middle K (light hatched bars), flows above 50 in
//      a bar of their own.
// Below the clusters: a table of the largest cluster's top sources at each
// K; for a bilateral file, the mean flow by hop distance and the flow
// against the smaller degree, and the heat map of who reaches whom.
// Labels are placed by the width of their text in the first font named
// (textwidth), inside the picture and clear of one another.
// The colours are one blue at clearly different lightness, with a hatch for
// the second series, so the picture reads the same printed in grey. Every
// mark carries a <title> with its numbers, shown by a browser on hover, and
// a class (kbox, kshare, flowbar) that names what it is.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plot/plot.h"

namespace ringflow {

namespace {

constexpr double WIDTH = 1200;
constexpr double MARGIN = 24;
// A cluster row is 62 px of heading, 44 px of panel title, the plot, and 40 px down to the axis
// title, so with a plot of 220 the last text sits at 366 and 34 px stay free. Making PLOTHEIGHT
// larger without this one would push a row's axis titles into the next row.
constexpr double SECTIONHEIGHT = 400;
constexpr double PLOTHEIGHT = 220;
constexpr std::int64_t MAXDOTS = 400;  // sources of a box drawn as dots
// Named here because the footer of the picture works out its K limit from the same width that
// meanflowpanel draws with: 360 / 16 = 22.5, so dots fit for up to 22 K values.
constexpr double MEANPANELWIDTH = 360, SHAREPANELWIDTH = 238;
constexpr double DOTSLOT = 16;         // the narrowest K slot whose dots are drawn

// The width of one K value's slot in a panel.
double kslot(double width, std::size_t numks) { return width / static_cast<double>(std::max<std::size_t>(numks, 1)); }

// Lines of a mark: full width where a K value has room, thinner where many
// share the panel.
double markline(double slot) { return slot >= 12 ? 1.5 : std::max(0.4, slot / 8); }

// Asked both by meanflowpanel, before it draws dots, and by svgpicture, when it words the footer,
// so that the note and the drawing can't disagree. At 22 K values a slot is 16.4 px and the dots
// are drawn; at 23 it is 15.7 px and they are not.
bool dotsdrawn(const ClusterFigure& figure, std::size_t numks) {
    return figure.numsources <= MAXDOTS && kslot(MEANPANELWIDTH, numks) >= DOTSLOT;
}

// heatcolour repeats the three channels of DARK as numbers, and the heat map's scale ends in DARK
// itself, so a change of this colour has to be made in both places or the scale no longer matches
// the cells.
constexpr const char* DARK = "#0b2e59";
constexpr const char* MID = "#4a7ab0";
constexpr const char* LIGHT = "#c9dcef";
constexpr const char* GRID = "#e2e2e2";
constexpr const char* INK = "#1a1a1a";
constexpr const char* MUTED = "#555555";

// A coordinate: one decimal, no trailing ".0".
std::string num(double v) {
    char buffer[32];
    // One decimal also holds for stroke widths: a width under 0.05 would print as 0 and the line
    // would vanish, which the floor of 0.4 in markline prevents.
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    std::string s = buffer;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    // A small negative such as -0.04 prints as "-0.0" and is cut to "-0" above; the sign is
    // dropped here.
    if (s == "-0") s = "0";
    return s;
}

// A whole number with thousands separated by commas.
std::string count(std::uint64_t v) {
    std::string digits = std::to_string(v), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the number of digits still to come is a multiple of three, but
        // not in front of the first digit: for 1234567 that is before the digits at index 1 and 4,
        // giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// A value with `decimals` decimals, trailing zeros dropped.
std::string decimal(double v, int decimals) {
    // Whole numbers from 1000 on go through count for their commas. The sign is put in front by
    // hand because count takes an unsigned value. The tolerance lets a sum that is off by a
    // rounding error still pass as whole.
    if (std::fabs(v) >= 1000 && std::fabs(v - std::round(v)) < 1e-9)
        return (v < 0 ? "-" : "") + count(static_cast<std::uint64_t>(std::llround(std::fabs(v))));
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    std::string s = buffer;
    // Zeros may be stripped only behind a decimal point; without this test "100" would shrink to
    // "1".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

// A value for a reader: two significant decimals at most.
std::string value(double v) {
    // The larger the value, the fewer decimals: 1.234 gives 1.23, 12.34 gives 12.3 and 123.4 gives
    // 123.
    const double a = std::fabs(v);
    return decimal(v, a >= 100 ? 0 : a >= 10 ? 1 : 2);
}

// The width a text takes in DejaVu Sans (the first font asked for, and the
// widest of them), from its advance widths in ems taken generously per
// class of character; bold about a tenth wider. Used to wrap the notes and
// to place labels where they fit and clear of one another.
double textwidth(const std::string& text, double size, bool bold) {
    // The sum is in ems and is scaled at the end. "K = 5" is 0.78 + 0.42 + 0.84 + 0.42 + 0.64 =
    // 3.1 ems, so 38.75 px at size 12.5. Too low a figure here would let labels overlap and notes
    // run past the margin, as nothing else measures text.
    double ems = 0;
    for (unsigned char c : text) {
        // A character of several bytes is counted once, at its lead byte, so an accented letter is
        // not taken for two or three letters.
        if (c >= 0x80 && c < 0xC0) continue;  // a UTF-8 continuation byte
        if (c >= 0x80) ems += 0.75;
        else if (c >= '0' && c <= '9') ems += 0.64;
        else if (c == '%') ems += 0.95;
        else if (c == '>' || c == '<' || c == '=' || c == '+') ems += 0.84;
        else if (c == 'm') ems += 0.98;
        else if (c == 'w' || c == 'W' || c == 'M') ems += 1.0;
        else if (c >= 'A' && c <= 'Z') ems += 0.78;
        else if (c == 'i' || c == 'l' || c == 'j' || c == '.' || c == ',' || c == ':' || c == '\'') ems += 0.34;
        else if (c == ' ' || c == '(' || c == ')' || c == '-' || c == 'f' || c == 't' || c == 'r') ems += 0.42;
        else ems += 0.64;
    }
    return ems * size * (bold ? 1.1 : 1.0);
}

// One decimal below ten percent, none from there on: 0.056 gives 5.6% and 0.56 gives 56%. A share
// of exactly 0 gives 0%, and 0.05 gives 5% because decimal drops the trailing zero.
std::string percent(double share) { return decimal(share * 100, share * 100 < 10 && share > 0 ? 1 : 0) + "%"; }

// Axis ticks from 0: a step of 1, 2, 2.5 or 5 times a power of ten giving
// four to six ticks, and the top tick at or above `top`.
struct Ticks {
    // Both are in the unit of the axis, not in raw values: on an axis in thousands a top of 250
    // stands for 250,000. The defaults keep top above zero, which Area::at needs as a divisor.
    double step = 1, top = 1;
    // The decimals a tick label needs to show the step exactly.
    int decimals = 0;
};

// With `whole` the step is a whole number of at least 1, for axes that count things. For a top of
// 7.3 the raw step is 1.46, the next nice one is 2, and the axis ends at 8 with ticks at 0, 2, 4,
// 6 and 8.
Ticks niceticks(double top, bool whole) {
    Ticks t;
    // Written as a negation so that a NaN is caught along with zero and negative values; the
    // logarithm below needs a positive number.
    if (!(top > 0)) top = whole ? 4 : 1;
    const double raw = top / 5;
    // The power of ten at or below the raw step, so that raw / power lies from 1 up to 10 and one
    // of the factors tried below reaches it.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (f * power >= raw) {
            step = f * power;
            break;
        }
    // Rounding can leave the 1, 2, 2.5, 5 pattern: a top of 12 gives a step of 2.5, which becomes
    // 3, and the axis ends at 12. For a top of 1 the step would round to 0, and the floor of 1
    // keeps the tick loop moving.
    if (whole) step = std::max(1.0, std::round(step));
    t.step = step;
    // The small subtraction keeps a top that is already a multiple of the step from gaining one
    // more step through rounding error.
    t.top = std::ceil(top / step - 1e-9) * step;
    t.decimals = 0;
    // Multiplies by ten until the step is whole: 0.25, 2.5, 25 takes two turns, so two decimals.
    // The cap of 6 ends the loop for a step that never comes out whole.
    for (double s = step; s - std::floor(s + 1e-9) > 1e-6 && t.decimals < 6; s *= 10) ++t.decimals;
    return t;
}

// Appends elements to one string in the order of the calls, and SVG paints in that order, so what
// is written later lies on top. Text content is escaped here; colours and `extra` go into the tag
// as they are, so `extra` has to be well-formed attributes starting with a space.
class Svg {
public:
    // Public because the panels write groups, circles and cells straight into it. A caller that
    // opens a <g> must close it itself; nothing here keeps track of open tags.
    std::string out;

    // y is the baseline of the text, not its top. `extra` may point into a temporary string, as
    // many callers do with c_str(), because it is copied into `out` before the call returns.
    void text(double x, double y, const std::string& content, double size, const char* anchor = "start",
              const char* extra = "") {
        out += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" font-size=\"" + num(size) + "\"";
        // Compared as a string, since comparing two char pointers would compare addresses and not
        // the words.
        if (std::string(anchor) != "start") out += std::string(" text-anchor=\"") + anchor + "\"";
        out += extra;
        out += ">" + xmltext(content) + "</text>\n";
    }
    void line(double x1, double y1, double x2, double y2, const char* stroke, double width, const char* extra = "") {
        out += "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) +
               "\" stroke=\"" + stroke + "\" stroke-width=\"" + num(width) + "\"" + extra + "/>\n";
    }
    void rect(double x, double y, double w, double h, const std::string& fill, const char* extra = "") {
        // SVG does not allow a negative width or height, so a difference that rounding takes just
        // below zero is drawn as 0.
        out += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(std::max(0.0, w)) + "\" height=\"" +
               num(std::max(0.0, h)) + "\" fill=\"" + fill + "\"" + extra + "/>\n";
    }
    // Callers write it straight after opening a group, so that the numbers belong to all the marks
    // in that group.
    void title(const std::string& content) { out += "<title>" + xmltext(content) + "</title>\n"; }
};

// A plot area with a value axis from 0 to ticks.top on its left; the ticks
// count in units of `unit` (1, a thousand or a million).
struct Area {
    // The corner is the top left one, with y growing downward as in SVG, so the zero line is at y
    // + h.
    double x = 0, y = 0, w = 0, h = 0;
    // To be set before valueaxis or at() is used; a plot without a value axis, as in degreepanel,
    // can leave the default.
    Ticks ticks;
    double unit = 1;
    // Takes a raw value and gives its height on the page. With y = 100, h = 220, a top of 8 and a
    // unit of 1, the value 2 lands at 320 - 55 = 265. Values outside the axis are pinned to its
    // edge and so never leave the plot.
    double at(double v) const { return y + h - h * std::clamp(v / unit / ticks.top, 0.0, 1.0); }
};

// Draws the grid across the plot, so a panel calls it before its marks or the grid lines would
// cross them. With `aspercent` the ticks are shares, and 0.25 is labelled 25%.
void valueaxis(Svg& svg, const Area& a, const std::string& label, bool aspercent) {
    // Repeated adding of a step such as 0.2 drifts a little; the margin keeps the top tick from
    // being lost when the sum lands just above it.
    for (double v = 0; v <= a.ticks.top + a.ticks.step * 1e-6; v += a.ticks.step) {
        // The tick is in axis units while at() divides by the unit, so it is multiplied back
        // first.
        const double y = a.at(v * a.unit);
        svg.line(a.x, y, a.x + a.w, y, GRID, 1);
        svg.text(a.x - 7, y + 4.5, aspercent ? decimal(v * 100, 0) + "%" : decimal(v, a.ticks.decimals), 12.5, "end",
                 " fill=\"#333333\"");
    }
    svg.line(a.x, a.y + a.h, a.x + a.w, a.y + a.h, "#777777", 1.2);
    // The label is turned around its own anchor point. It stands 48 px left of the axis, inside
    // the 62 px that the panels leave for it and the tick numbers.
    const double cx = a.x - 48, cy = a.y + a.h / 2;
    svg.text(cx, cy, label, 13, "middle",
             (" transform=\"rotate(-90 " + num(cx) + " " + num(cy) + ")\" fill=\"#333333\"").c_str());
}

// Labels under categories of width `slot`, thinned out where they would
// touch one another, and left out where they would reach `end` (a label
// of its own there).
void categorylabels(Svg& svg, const Area& a, const std::vector<std::string>& labels, double slot, double first,
                    double end = 1e9) {
    std::size_t longest = 1;
    for (const std::string& l : labels) longest = std::max(longest, l.size());
    // A rough 7.5 px per character plus 8 px of air. Length is counted in bytes, which fits the
    // digits, "+" and ">" that the callers pass.
    const double needed = 7.5 * static_cast<double>(longest) + 8;
    // The distance between two labels drawn. Labels of three characters need 30.5 px, so in slots
    // of 14 px one in three is drawn. At least 1, or the loop below would not advance.
    const std::size_t every = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(needed / slot)));
    for (std::size_t i = 0; i < labels.size(); i += every) {
        const double centre = first + slot * (static_cast<double>(i) + 0.5);
        // The centres move right with i, so the first label that would reach `end` stops the loop.
        // The default `end` is far outside the picture and means no limit.
        if (centre + textwidth(labels[i], 12.5, false) / 2 + 4 > end) break;
        svg.text(centre, a.y + a.h + 18, labels[i], 12.5, "middle", " fill=\"#333333\"");
    }
}

// One label per block of results, in the file's order, so a K value listed twice has two labels
// and the labels stay in step with the boxes and bars.
std::vector<std::string> klabels(const ResultSummary& summary) {
    std::vector<std::string> labels;
    for (std::int32_t k : summary.kvalues) labels.push_back(std::to_string(k));
    return labels;
}

void paneltitle(Svg& svg, double x, double y, const std::string& title, const std::string& subtitle) {
    // The subtitle's baseline is 19 px below the title's, and the panels start their plots 44 px
    // below it; larger text here would run into the plot.
    svg.text(x, y, title, 15.5, "start", " font-weight=\"bold\"");
    svg.text(x, y + 19, subtitle, 12.5, "start", " fill=\"#555555\"");
}

// A spread of the dots of one box, the same on every drawing: the golden
// ratio's fractional steps.
double jitter(std::size_t i) {
    // The result runs from -0.5 up to, but not including, 0.5: source 0 gives -0.5, source 1 gives
    // 0.118 and source 2 gives -0.264. Following fractions fall far apart, so neighbours in the
    // list do not pile up.
    const double f = std::fmod(static_cast<double>(i) * 0.6180339887498949, 1.0);
    return f - 0.5;
}

// meanflowbox and meanflows are read by block index, the same index as summary.kvalues, so they
// need an entry for each block. In each group the order is whiskers, box, median, dots: the box is
// filled and would hide a median or dots drawn before it.
void meanflowpanel(Svg& svg, const ResultSummary& summary, const ClusterFigure& figure, double x, double y) {
    paneltitle(svg, x, y, "Mean flow to the other agents of the cluster",
               "a dot per source: its total flow divided by its partners");
    Area a{x + 62, y + 44, MEANPANELWIDTH, PLOTHEIGHT, {}};
    double top = 0;
    // One scale for all K values, taken from the highest whisker, so boxes can be compared across
    // the panel and none is cut off.
    for (const BoxStats& box : figure.meanflowbox) top = std::max(top, box.max);
    a.ticks = niceticks(top, false);
    valueaxis(svg, a, "mean flow (paths per partner)", false);
    const std::size_t numks = summary.kvalues.size();
    const double slot = kslot(a.w, numks);
    // Half the box's width: 18 px at most, else 30% of the slot, which leaves two fifths of the
    // slot free between boxes. With 30 K values the slot is 12 px and the half width 3.6 px.
    const double half = std::min(18.0, slot * 0.3);
    const double lw = markline(slot);
    const bool dots = dotsdrawn(figure, numks);
    for (std::size_t r = 0; r < numks; ++r) {
        const BoxStats& box = figure.meanflowbox[r];
        const double cx = a.x + slot * (static_cast<double>(r) + 0.5);
        const std::string k = std::to_string(summary.kvalues[r]);
        svg.out += "<g class=\"kbox\" data-k=\"" + k + "\">\n";
        svg.title("K = " + k + ": mean flow per partner of the " + count(static_cast<std::uint64_t>(figure.numsources)) +
                  " sources: median " + value(box.median) + ", middle half " + value(box.q1) + " to " +
                  value(box.q3) + ", lowest " + value(box.min) + ", highest " + value(box.max));
        svg.line(cx, a.at(box.min), cx, a.at(box.max), DARK, lw);
        svg.line(cx - half * 0.5, a.at(box.min), cx + half * 0.5, a.at(box.min), DARK, lw);
        svg.line(cx - half * 0.5, a.at(box.max), cx + half * 0.5, a.at(box.max), DARK, lw);
        // The upper quartile has the smaller y. When both quartiles are equal the box would have
        // no height, so it gets 1.5 px and stays visible.
        const double boxtop = a.at(box.q3), boxheight = std::max(1.5, a.at(box.q1) - boxtop);
        svg.rect(cx - half, boxtop, 2 * half, boxheight, LIGHT,
                 (std::string(" stroke=\"") + DARK + "\" stroke-width=\"" + num(lw) + "\"").c_str());
        // Thicker than the other lines so that the median stands out, but at most 3.5 px.
        svg.line(cx - half, a.at(box.median), cx + half, a.at(box.median), DARK, std::min(3.5, lw * 2.4));
        if (dots) {
            const std::vector<double>& means = figure.meanflows[r];
            for (std::size_t i = 0; i < means.size(); ++i)
                svg.out += "<circle cx=\"" + num(cx + jitter(i) * half * 1.6) + "\" cy=\"" + num(a.at(means[i])) +
                           "\" r=\"2.3\" fill=\"" + MID + "\" fill-opacity=\"0.6\"/>\n";
        }
        svg.out += "</g>\n";
    }
    categorylabels(svg, a, klabels(summary), slot, a.x);
    svg.text(a.x + a.w / 2, a.y + a.h + 40, "K value (a larger K opens more links around the source)", 13, "middle",
             " fill=\"#333333\"");
}

// Declared ahead because sharepanel calls it and its definition follows below.
void sharelabels(Svg& svg, const Area& a, const ClusterFigure& figure, const std::vector<double>& centres, double half);

void sharepanel(Svg& svg, const ResultSummary& summary, const ClusterFigure& figure, double x, double y) {
    paneltitle(svg, x, y, "Share of partners reached", "bar: all sources; line: lowest to highest");
    Area a{x + 62, y + 44, SHAREPANELWIDTH, PLOTHEIGHT, {}};
    // Fixed at 0 to 100% in quarters, unlike the other panels, so the share panels of different
    // clusters can be compared directly.
    a.ticks = Ticks{0.25, 1, 2};
    valueaxis(svg, a, "partners with a flow above 0", true);
    const std::size_t numks = summary.kvalues.size();
    const double slot = kslot(a.w, numks);
    const double half = std::min(16.0, slot * 0.32);
    const double lw = markline(slot);
    // The middle of each bar, in block order, handed to sharelabels so that labels and bars share
    // the same positions.
    std::vector<double> centres;
    for (std::size_t r = 0; r < numks; ++r) {
        const double cx = a.x + slot * (static_cast<double>(r) + 0.5);
        centres.push_back(cx);
        const std::string k = std::to_string(summary.kvalues[r]);
        svg.out += "<g class=\"kshare\" data-k=\"" + k + "\">\n";
        svg.title("K = " + k + ": " + percent(figure.share[r]) + " of the partners reached (lowest source " +
                  percent(figure.shareleast[r]) + ", highest " + percent(figure.sharemost[r]) + ")");
        // A bar hangs down from its value to the zero line, so its height is the bottom edge minus
        // the top; a share of 0 gives a bar of no height.
        svg.rect(cx - half, a.at(figure.share[r]), 2 * half, a.y + a.h - a.at(figure.share[r]), MID,
                 (std::string(" stroke=\"") + DARK + "\" stroke-width=\"" + num(lw * 2 / 3) + "\"").c_str());
        // The end strokes are 4 px to each side but never wider than the bar, which matters when
        // many K values share the panel.
        const double cap = std::min(4.0, half);
        svg.line(cx, a.at(figure.shareleast[r]), cx, a.at(figure.sharemost[r]), DARK, lw);
        svg.line(cx - cap, a.at(figure.shareleast[r]), cx + cap, a.at(figure.shareleast[r]), DARK, lw);
        svg.line(cx - cap, a.at(figure.sharemost[r]), cx + cap, a.at(figure.sharemost[r]), DARK, lw);
        svg.out += "</g>\n";
    }
    // Called after the loop so that no bar is painted over a label of the bar before it.
    sharelabels(svg, a, figure, centres, half);
    categorylabels(svg, a, klabels(summary), slot, a.x);
    svg.text(a.x + a.w / 2, a.y + a.h + 40, "K value", 13, "middle", " fill=\"#333333\"");
}

// A bar's value label: inside the bar's top, in white, where it fits in the
// bar's width and the line from the lowest to the highest source stays
// above it; otherwise above that line's top (above the panel when the line
// reaches it), in the text colour. A label that would touch its left
// neighbour's is left out (the bar's title still holds the value).
void sharelabels(Svg& svg, const Area& a, const ClusterFigure& figure, const std::vector<double>& centres, double half) {
    constexpr double SIZE = 12, ASCENT = 9, GAP = 3;
    // The box of the last label drawn. The start value lies far to the left, so the first label
    // can't touch anything.
    double previousright = -1e9, previoustop = 0, previousbottom = 0;
    for (std::size_t r = 0; r < centres.size(); ++r) {
        const std::string label = percent(figure.share[r]);
        const double bartop = a.at(figure.share[r]), barbottom = a.y + a.h;
        const double insidewidth = textwidth(label, SIZE, true);
        // All three must hold: the text fits with 3 px at each side, the lowest source is at most
        // 1 px below the bar's top, so the range line does not cross the text, and the bar is at
        // least 18 px high. A bar of 32 px takes a bold label of up to 26 px.
        const bool inside = insidewidth + 2 * GAP <= 2 * half && a.at(figure.shareleast[r]) <= bartop + 1 &&
                            barbottom - bartop >= ASCENT + 2 * GAP + 3;
        const double width = inside ? insidewidth : textwidth(label, SIZE, false);
        const double baseline = inside ? bartop + GAP + ASCENT : std::min(a.at(figure.sharemost[r]), a.y) - 5;
        const double left = centres[r] - width / 2, right = centres[r] + width / 2;
        const double top = baseline - ASCENT, bottom = baseline + 3;
        // Labels collide when they overlap both sideways and in height, so one inside a bar and
        // one above the plot can stand side by side.
        const bool touches = left < previousright + GAP && top < previousbottom && bottom > previoustop;
        if (touches) continue;
        svg.text(centres[r], baseline, label, SIZE, "middle",
                 inside ? " fill=\"#ffffff\" font-weight=\"bold\" class=\"sharelabel\""
                        : " fill=\"#1a1a1a\" class=\"sharelabel\"");
        // Updated for drawn labels alone: a label left out takes no room, so the next one is
        // checked against the last one really on the page.
        previousright = right;
        previoustop = top;
        previousbottom = bottom;
    }
}

void countspanel(Svg& svg, const ResultSummary& summary, const PictureFigures& figures, const ClusterFigure& figure,
                 double x, double y) {
    // largestk and middlek are positions in summary.kvalues, not K values themselves, hence the
    // lookup. The middle one is looked up when hasmiddlek says there is one.
    const std::string largek = std::to_string(summary.kvalues[figures.largestk]);
    const std::string middlek = figures.hasmiddlek ? std::to_string(summary.kvalues[figures.middlek]) : "";
    svg.text(x, y, "How many pairs have each flow value", 15.5, "start", " font-weight=\"bold\"");
    // Legend in place of a subtitle.
    double lx = x;
    svg.rect(lx, y + 9, 13, 13, DARK);
    svg.text(lx + 18, y + 20, "K = " + largek + " (largest)", 12.5, "start", " fill=\"#333333\"");
    lx += 150;
    if (figures.hasmiddlek) {
        svg.rect(lx, y + 9, 13, 13, "url(#hatch)", (std::string(" stroke=\"") + DARK + "\" stroke-width=\"0.8\"").c_str());
        svg.text(lx + 18, y + 20, "K = " + middlek + " (middle)", 12.5, "start", " fill=\"#333333\"");
    }
    // The plot ends at 24 + 768 + 62 + 318 = 1172 px for the offset svgpicture uses, 4 px inside
    // the right margin.
    Area a{x + 62, y + 44, 318, PLOTHEIGHT, {}};
    int highest = 1;  // the highest flow value up to 50 that occurs
    std::uint64_t top = 0;
    // Bin d counts the pairs with flow d + 1, and the last bin holds the flows above 50. The last
    // bin counts for the height of the axis but not for `highest`, since its bars stand apart at
    // the right.
    for (int d = 0; d < FLOWBINS; ++d) {
        top = std::max({top, figure.countslargest[d], figure.countsmiddle[d]});
        if (d < FLOWBINS - 1 && (figure.countslargest[d] > 0 || figure.countsmiddle[d] > 0)) highest = d + 1;
    }
    std::string label = "number of pairs";
    // Large counts get a smaller unit so that tick labels stay short: with a top of 250,000 the
    // axis runs to 250 in steps of 50 and its label says thousands.
    if (top >= 1000000) {
        a.unit = 1e6;
        label += " (millions)";
    } else if (top >= 10000) {
        a.unit = 1e3;
        label += " (thousands)";
    }
    // Whole steps are forced for plain counts, as half a pair means nothing; in thousands or
    // millions a fractional step is still a real count.
    a.ticks = niceticks(static_cast<double>(top) / a.unit, a.unit == 1);
    valueaxis(svg, a, label, false);
    // Groups 1 .. highest, a gap, then "over 50".
    const double slot = a.w / (static_cast<double>(highest) + 1.6);
    const bool two = figures.hasmiddlek;
    // Two bars of 0.4 slots leave a fifth of the slot as space between groups; a single series
    // gets one wider bar. The cap of 26 px keeps a few values from turning into slabs.
    const double barw = std::min(two ? slot * 0.4 : slot * 0.7, 26.0);
    // Draws the bars of one bin, with `left` as the left edge of its slot. The parameter `label`
    // hides the axis label of the same name. A bin with no pairs still gets its group and title,
    // with a bar of no height.
    auto group = [&](int bin, double left, const std::string& label) {
        const double cx = left + slot / 2;
        struct Series {
            const FlowTotals* counts;
            const std::string* k;
            const char* fill;
            // From the middle of the slot to the bar's left edge: the middle K ends at the centre,
            // the largest K starts there, and a single bar is centred.
            double offset;
        };
        std::vector<Series> series;
        if (two) {
            series.push_back({&figure.countsmiddle, &middlek, "url(#hatch)", -barw});
            series.push_back({&figure.countslargest, &largek, DARK, 0});
        } else {
            series.push_back({&figure.countslargest, &largek, DARK, -barw / 2});
        }
        for (const Series& s : series) {
            const std::uint64_t c = (*s.counts)[bin];
            svg.out += "<g class=\"flowbar\" data-k=\"" + *s.k + "\" data-flow=\"" + label + "\">\n";
            svg.title("flow " + label + " at K = " + *s.k + ": " + count(c) + (c == 1 ? " pair" : " pairs"));
            const double yt = a.at(static_cast<double>(c));
            svg.rect(cx + s.offset, yt, barw, a.y + a.h - yt, s.fill,
                     (std::string(" stroke=\"") + DARK + "\" stroke-width=\"0.8\"").c_str());
            svg.out += "</g>\n";
        }
    };
    std::vector<std::string> labels;
    // Flows that no pair has are kept as empty slots, so the distance along the axis stays true to
    // the value.
    for (int d = 1; d <= highest; ++d) {
        group(d - 1, a.x + slot * (d - 1), std::to_string(d));
        labels.push_back(std::to_string(d));
    }
    const double overleft = a.x + slot * (static_cast<double>(highest) + 0.6);
    // The limit is the left edge of the ">50" label, drawn separately below, so the last flow
    // number can't run into it.
    categorylabels(svg, a, labels, slot, a.x, overleft + slot / 2 - textwidth(">50", 12.5, false) / 2);
    group(FLOWBINS - 1, overleft, "over 50");
    svg.text(overleft + slot / 2, a.y + a.h + 18, ">50", 12.5, "middle", " fill=\"#333333\"");
    svg.text(a.x + a.w / 2, a.y + a.h + 40, "flow (number of paths with no link in common)", 13, "middle",
             " fill=\"#333333\"");
}

std::string ksummary(const std::vector<std::int32_t>& kvalues) {
    std::string text;
    const std::size_t n = kvalues.size();
    for (std::size_t i = 0; i < n; ++i) {
        // More than twelve values are shortened to the first five, an ellipsis and the last three.
        // Jumping to n - 3 here lets the line below add that value and the loop go on with the
        // final two: of 20 values, those at index 0 to 4 and 17 to 19 are shown.
        if (n > 12 && i == 5) {
            text += ", ...";
            i = n - 3;
        }
        text += (i == 0 ? "" : ", ") + std::to_string(kvalues[i]);
    }
    return text;
}

// Splits a text into lines of at most `width` pixels at a font size of
// `size` pixels, at spaces.
std::vector<std::string> wrap(const std::string& text, double width, double size) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    // The end of the text counts as the end of a word. After the last word start becomes size + 1,
    // which stops the loop; an empty text makes one empty word and returns no lines.
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The test for an empty line lets a word wider than `width` stand on a line of its own,
        // running over, instead of looping or being cut. Width is measured for regular type, not
        // bold.
        if (!line.empty() && textwidth(line + " " + word, size, false) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The count is turned into an unsigned number, so n must not be negative. Zero takes the plural.
std::string plural(std::int64_t n, const std::string& one, const std::string& many) {
    return count(static_cast<std::uint64_t>(n)) + " " + (n == 1 ? one : many);
}

// --- the top agents --------------------------------------------------------

constexpr std::size_t MAXTOPROWS = 16;  // K values in the table at most
// Row height of the table, used by topagentsheight to reserve the space and by topagentssection to
// step down; both must use the same value.
constexpr double TOPROW = 19;

// The first block of each K value, in the file's order, at most `most` of
// them spread evenly (the first and the last kept).
std::vector<std::size_t> firstblocks(const ResultSummary& summary, std::size_t most) {
    // A block is kept when the search finds no equal K before it, so for 5, 10, 5, 15 the result
    // is 0, 1, 3.
    std::vector<std::size_t> blocks;
    for (std::size_t r = 0; r < summary.kvalues.size(); ++r)
        if (std::find(summary.kvalues.begin(), summary.kvalues.begin() + static_cast<std::ptrdiff_t>(r),
                      summary.kvalues[r]) == summary.kvalues.begin() + static_cast<std::ptrdiff_t>(r))
            blocks.push_back(r);
    if (blocks.size() <= most) return blocks;
    std::vector<std::size_t> spread;
    // Integer steps from the first to the last block: of 30 blocks with `most` at 16, i = 1 gives
    // 1 and i = 15 gives 29. There are more blocks than places here, so no block is picked twice.
    // `most` must be at least 2, or the division is by zero.
    for (std::size_t i = 0; i < most; ++i) spread.push_back(blocks[i * (blocks.size() - 1) / (most - 1)]);
    return spread;
}

// A text cut to `width` pixels, an ellipsis marking the cut.
std::string fitted(const std::string& text, double width, double size) {
    // A text that fits is returned untouched, so the ellipsis marks a real cut.
    if (textwidth(text, size, false) <= width) return text;
    std::string cut = text;
    // Shortens from the end until the rest and the ellipsis fit. If not even one character fits,
    // the ellipsis alone is returned, so a narrow or negative width still ends the loop.
    while (!cut.empty() && textwidth(cut + "\u2026", size, false) > width) {
        cut.pop_back();
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
        // Together with the loop above this removes a multi-byte character as a whole; half a
        // UTF-8 sequence left at the end would later be turned into a replacement character by
        // xmltext.
        if (!cut.empty() && static_cast<unsigned char>(cut.back()) >= 0xC0) cut.pop_back();
    }
    return cut + "\u2026";
}

double topagentsheight(const ResultSummary& summary) {
    // The heading, one row for the column titles plus one per K value shown, and space below. It
    // has to follow the steps in topagentssection, because svgpicture fixes the picture's height
    // from it before anything is drawn.
    return 44 + TOPROW * static_cast<double>(firstblocks(summary, MAXTOPROWS).size() + 1) + 16;
}

// A table of the largest cluster's sources with the highest mean flow at
// each K, named by label where the file has labels.
void topagentssection(Svg& svg, const ResultSummary& summary, const ClusterFigure& figure, double y) {
    svg.out += "<g class=\"topagents\" data-cluster=\"" + std::to_string(figure.id) + "\">\n";
    svg.line(MARGIN, y + 4, WIDTH - MARGIN, y + 4, "#bbbbbb", 1);
    svg.text(MARGIN, y + 30, "Sources with the highest mean flow in cluster " + std::to_string(figure.id), 15.5,
             "start", " font-weight=\"bold\"");
    // The space right of the K column is shared evenly by the ranks. The names in `ranks` below
    // are read up to TOPAGENTS, so raising that constant calls for more names.
    const double kwidth = 70, column = (WIDTH - 2 * MARGIN - kwidth) / static_cast<double>(TOPAGENTS);
    double ty = y + 44 + TOPROW - 4;
    const char* ranks[] = {"highest", "second", "third"};
    svg.text(MARGIN, ty, "K", 12.5, "start", " fill=\"#555555\"");
    for (std::size_t i = 0; i < TOPAGENTS; ++i)
        svg.text(MARGIN + kwidth + column * static_cast<double>(i), ty, ranks[i], 12.5, "start", " fill=\"#555555\"");
    // An agent is not its own partner, hence one less than the cluster's size. The division below
    // needs a cluster of at least two agents.
    const auto partners = static_cast<double>(figure.size - 1);
    for (std::size_t r : firstblocks(summary, MAXTOPROWS)) {
        ty += TOPROW;
        svg.text(MARGIN, ty, std::to_string(summary.kvalues[r]), 12.5, "start", " fill=\"#333333\"");
        // Holds positions in summary.sources, best first, and not agent numbers; they serve both
        // for the flow sum and for finding the agent. It may hold fewer entries than there are
        // columns, which leaves cells blank.
        const std::vector<std::size_t>& top = figure.topsources[r];
        for (std::size_t i = 0; i < top.size(); ++i) {
            const std::string flow = " (" + value(static_cast<double>(summary.at(r, top[i]).flowsum) / partners) + ")";
            // The flow is measured first and gets its space in full, so a long name is cut and the
            // number never is.
            const double room = column - 12 - textwidth(flow, 12.5, false);
            svg.text(MARGIN + kwidth + column * static_cast<double>(i), ty,
                     fitted(agentname(summary, summary.sources[top[i]]), room, 12.5) + flow, 12.5, "start",
                     " class=\"topagent\"");
        }
    }
    svg.out += "</g>\n";
}

// A cell's colour: white for no flow to the dark blue for the highest.
std::string heatcolour(double share) {
    // Clamping keeps each channel between 0 and 255, so it prints as two digits and the result
    // fits the buffer of 8 with its end mark. A share of 0.5 gives 133, 151 and 172, which is
    // #8597ac.
    const double t = std::clamp(share, 0.0, 1.0);
    auto channel = [&](int dark) { return static_cast<int>(std::lround(255 + (dark - 255) * t)); };
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", channel(0x0b), channel(0x2e), channel(0x59));
    return buffer;
}

// --- flows by distance and by degree ---------------------------------------

constexpr double VIEWSHEIGHT = 400;
// Eight lines are as many as stay apart in shade, and the legend's eight rows of 18 px fit beside
// the plot.
constexpr std::size_t MAXDISTANCELINES = 8;

// A shade of the picture's blue for line i of `count`: light to dark.
std::string shade(std::size_t i, std::size_t count) {
    // Starts at a quarter and not at 0, which would be white on white. Three lines get 0.25, 0.625
    // and 1; a single line gets the full dark blue. The parameter `count` hides the function of
    // that name.
    const double t = count <= 1 ? 1 : 0.25 + 0.75 * static_cast<double>(i) / static_cast<double>(count - 1);
    return heatcolour(t);
}

void distancepanel(Svg& svg, const ResultSummary& summary, double x, double y) {
    const PairViews& views = summary.views;
    paneltitle(svg, x, y, "Mean flow by hop distance", "a line per K: pairs that many links apart");
    int farthest = 1;
    double top = 0;
    const std::vector<std::size_t> blocks = firstblocks(summary, MAXDISTANCELINES);
    // A first pass over the same blocks and distances that are drawn later, to find the axis
    // limits. Distances without pairs are skipped here and below, as their mean would divide by
    // zero.
    for (std::size_t r : blocks)
        for (int d = 1; d <= MAXHOPS; ++d)
            if (views.pairsbydistance[r][d] > 0) {
                farthest = std::max(farthest, d);
                top = std::max(top, static_cast<double>(views.flowbydistance[r][d]) /
                                        static_cast<double>(views.pairsbydistance[r][d]));
            }
    Area a{x + 62, y + 44, 330, PLOTHEIGHT, {}};
    a.ticks = niceticks(top, false);
    valueaxis(svg, a, "mean flow (paths per pair)", false);
    const double slot = a.w / static_cast<double>(farthest);
    std::vector<std::string> labels;
    for (int d = 1; d <= farthest; ++d) {
        labels.push_back(std::to_string(d));
        // The last distance bin is marked as open-ended.
        if (d == MAXHOPS) labels.back() += '+';
    }
    categorylabels(svg, a, labels, slot, a.x);
    svg.text(a.x + a.w / 2, a.y + a.h + 40, "hop distance between source and partner", 13, "middle",
             " fill=\"#333333\"");
    // i picks the shade and r the data: they differ as soon as a K value repeats or firstblocks
    // thins the list.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t r = blocks[i];
        const std::string k = std::to_string(summary.kvalues[r]), colour = shade(i, blocks.size());
        svg.out += "<g class=\"distanceline\" data-k=\"" + k + "\">\n";
        svg.title("K = " + k + ": mean flow by hop distance");
        std::string points;
        for (int d = 1; d <= farthest; ++d) {
            // Such a distance gets no dot, and the line runs straight on to the next distance that
            // has pairs.
            if (views.pairsbydistance[r][d] == 0) continue;
            const double mean =
                static_cast<double>(views.flowbydistance[r][d]) / static_cast<double>(views.pairsbydistance[r][d]);
            // d - 0.5 slots is the middle of slot d counted from 1, the same spot where
            // categorylabels centres the number d.
            const double px = a.x + slot * (d - 0.5), py = a.at(mean);
            if (!points.empty()) points += ' ';
            points += num(px);
            points += ',';
            points += num(py);
            svg.out += "<circle cx=\"" + num(px) + "\" cy=\"" + num(py) + "\" r=\"2.6\" fill=\"" + colour +
                       "\" data-distance=\"" + std::to_string(d) + "\" data-flow=\"" + decimal(mean, 4) + "\"/>\n";
        }
        svg.out += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.6\"/>\n";
        svg.out += "</g>\n";
    }
    // The legend, right of the lines.
    double ly = a.y + 4;
    // Uses the same index and block count as the lines, so the shades agree.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::string colour = shade(i, blocks.size());
        svg.line(a.x + a.w + 12, ly, a.x + a.w + 30, ly, colour.c_str(), 2.5);
        svg.text(a.x + a.w + 35, ly + 4, "K = " + std::to_string(summary.kvalues[blocks[i]]), 12, "start",
                 " fill=\"#333333\"");
        ly += 18;
    }
}

// Draws a grid with one column per degree and one row per flow, cut to the part that holds pairs:
// a first pass finds the extent and the fullest cell, a second draws. `block` is a position in
// summary.kvalues.
void degreepanel(Svg& svg, const ResultSummary& summary, std::size_t block, double x, double y) {
    const PairViews& views = summary.views;
    const std::string k = std::to_string(summary.kvalues[block]);
    paneltitle(svg, x, y, "Flow against the smaller degree, K = " + k,
               "pairs by the lower degree of the two (the flow's bound), shade by count");
    const std::vector<std::uint64_t>& counts = views.degreeflow[block];
    int degrees = 1, flows = 1;
    std::uint64_t most = 0;
    for (int d = 0; d < DEGREEBINS; ++d)
        for (int f = 0; f < FLOWROWS; ++f) {
            // The table is flat, all flows of one degree after another. Column d stands for degree
            // d + 1, while row f stands for flow f itself and starts at 0.
            const std::uint64_t c = counts[static_cast<std::size_t>(d) * FLOWROWS + static_cast<std::size_t>(f)];
            if (c == 0) continue;
            degrees = std::max(degrees, d + 1);
            flows = std::max(flows, f + 1);
            most = std::max(most, c);
        }
    const double left = x + 62, top = y + 44, width = 330, height = PLOTHEIGHT;
    const double cw = width / degrees, ch = height / flows;
    svg.rect(left, top, width, height, "#ffffff", " stroke=\"#777777\" stroke-width=\"1\"");
    // Turns smoothing off for the cells, so that no faint lines show where two of them meet.
    svg.out += "<g shape-rendering=\"crispEdges\">\n";
    for (int d = 0; d < degrees; ++d)
        for (int f = 0; f < flows; ++f) {
            const std::uint64_t c = counts[static_cast<std::size_t>(d) * FLOWROWS + static_cast<std::size_t>(f)];
            if (c == 0) continue;
            // Shade follows the logarithm of the count, or a few crowded cells would leave the
            // rest nearly white. With 1000 pairs in the fullest cell, a cell of 10 gets 0.35 and a
            // shade of 0.45. The offset of 0.15 keeps a single pair visible.
            const double t = std::log1p(static_cast<double>(c)) / std::log1p(static_cast<double>(most));
            svg.out += "<rect class=\"degreecell\" x=\"" + num(left + cw * d) + "\" y=\"" +
                       num(top + height - ch * (f + 1)) + "\" width=\"" + num(cw) + "\" height=\"" + num(ch) +
                       "\" fill=\"" + heatcolour(0.15 + 0.85 * t) + "\" data-degree=\"" + std::to_string(d + 1) +
                       "\" data-flow=\"" + std::to_string(f) + "\" data-pairs=\"" + std::to_string(c) + "\"/>\n";
        }
    svg.out += "</g>\n";
    // The bound: a flow never exceeds the smaller degree.
    const int reach = std::min(degrees, flows - 1);
    // Joins cell centres: degree d is centred at d - 0.5 columns and flow f at f + 0.5 rows, so
    // the line starts where degree and flow are both 1 and ends where both equal `reach`.
    svg.line(left + cw * 0.5, top + height - ch * 1.5, left + cw * (reach - 0.5), top + height - ch * (reach + 0.5), MUTED,
             1, " stroke-dasharray=\"4 3\" class=\"degreebound\"");
    // Axes: degree under, flow at the left, each thinned to fit.
    std::vector<std::string> degreelabels, flowlabels;
    for (int d = 1; d <= degrees; ++d) degreelabels.push_back(std::to_string(d));
    // The last column gathers the higher degrees, so when it is in use its number is replaced.
    if (degrees == DEGREEBINS) degreelabels.back() = ">40";
    // Made just to pass a position to categorylabels, which reads no ticks.
    Area a{left, top, width, height, {}};
    categorylabels(svg, a, degreelabels, cw, left);
    // Each row label needs 14 px. With 51 rows a cell is 4.3 px high and one label in four is
    // drawn.
    const int every = std::max(1, static_cast<int>(std::ceil(14.0 / ch)));
    for (int f = 0; f < flows; f += every)
        svg.text(left - 7, top + height - ch * (f + 0.5) + 4.5, f == FLOWROWS - 1 ? ">50" : std::to_string(f), 12.5,
                 "end", " fill=\"#333333\"");
    svg.text(left + width / 2, top + height + 40, "smaller degree of the two agents", 13, "middle", " fill=\"#333333\"");
    const double cx = left - 48, cy = top + height / 2;
    svg.text(cx, cy, "flow", 13, "middle",
             (" transform=\"rotate(-90 " + num(cx) + " " + num(cy) + ")\" fill=\"#333333\"").c_str());
}

void viewssection(Svg& svg, const ResultSummary& summary, const PictureFigures& figures, double y) {
    svg.out += "<g class=\"pairviews\">\n";
    svg.line(MARGIN, y + 4, WIDTH - MARGIN, y + 4, "#bbbbbb", 1);
    svg.text(MARGIN, y + 30, "Flows by distance and by degree, over every pair of a cluster", 18, "start",
             " font-weight=\"bold\" class=\"clusterheading\"");
    distancepanel(svg, summary, MARGIN, y + 62);
    // largestk is a position, so 0 means that the first K of the file is also the largest; a line
    // of text then takes the place of the second panel.
    if (figures.largestk > 0) {
        degreepanel(svg, summary, figures.largestk, MARGIN + 620, y + 62);
    } else {
        svg.text(MARGIN + 620, y + 80, "(the flow against degree needs a K above the first)", 12.5, "start",
                 " fill=\"#555555\"");
    }
    svg.out += "</g>\n";
}

// --- the heat map ----------------------------------------------------------

constexpr double HEATSIZE = 640;       // the map's side
// Wider than the longest row label by 36 px, which holds the gap to the map and the upright title
// of the rows at the left edge.
constexpr double HEATLEFT = 176;       // from the margin to the map, for the row labels
constexpr double HEATLABELWIDTH = 140; // the widest row label
// Leaves room for the names of the clusters or groups, which stand 7 px above the map.
constexpr double HEATTOP = 40;         // from the subtitle's last line to the map
// 640 / 58 is 11.03 px, just enough for text of size 10.
constexpr std::size_t MAXNAMEDAGENTS = 58;  // agents named along the sides, a cell of 11 px or more each
constexpr double AGENTLABELSIZE = 10;

// Whether the map names each agent along its sides: one cell per agent,
// and cells tall enough for a name.
bool agentsnamed(const HeatmapFigure& map) {
    // The two comparisons of cells with agents rule out pooling: a cell that stands for several
    // agents could not carry one name.
    return map.columns.size() <= MAXNAMEDAGENTS && map.numcolumncells() == map.columns.size() &&
           map.numrowcells() == map.rows.size();
}

std::string heatagentname(const ResultSummary& summary, std::int32_t agent) {
    // The bare number where agentname would write "agent 7", as there is little space along the
    // sides. An agent's number is its index in the labels.
    return summary.labels.empty() ? std::to_string(agent) : summary.labels[static_cast<std::size_t>(agent)];
}

// The depth of the agents' names under the map, turned upright.
double agentlabeldepth(const ResultSummary& summary, const HeatmapFigure& map) {
    // The longest column name, capped at the width to which heatsection cuts it, plus a 6 px gap;
    // 0 when no names are drawn. Drawing and height reckoning both call this.
    if (!agentsnamed(map)) return 0;
    double depth = 0;
    for (std::int32_t a : map.columns)
        depth = std::max(depth, std::min(HEATLABELWIDTH, textwidth(heatagentname(summary, a), AGENTLABELSIZE, false)));
    return depth + 6;
}

std::vector<std::string> heatsubtitle(const ResultSummary& summary, const HeatmapFigure& map, bool chosen) {
    const std::string k = std::to_string(map.k);
    // A K given by the user is reported first; otherwise the text depends on whether the map's K
    // already reaches everyone.
    std::string why = chosen ? "K = " + k + " as chosen with --k."
                      : map.reacheseveryone
                          ? "At every K of the file each source reaches its whole cluster; the smallest, K = " + k +
                                ", is shown (another with --k)."
                          : "K = " + k + " is the largest K of the file at which not every source reaches its "
                                         "whole cluster yet (another with --k).";
    const std::string order =
        map.grouped ? "Agents are ordered by the groups of the grouping file, in its order."
                    : "Agents are ordered by cluster, largest first, and within a cluster from its lowest agent on, "
                      "each next agent the one with the most flow to those before it, so that tightly joined agents "
                      "sit together.";
    const std::size_t n = map.columns.size();
    // Sizes are rounded up: 1000 sources in 300 rows of cells are told as about 4. If one side is
    // not pooled its number comes out as 1.
    const std::string cells =
        map.numcolumncells() == n && map.numrowcells() == map.rows.size()
            ? "Each cell is one source (row) and partner (column)."
            : "Each cell pools about " + std::to_string((map.rows.size() + map.numrowcells() - 1) / map.numrowcells()) +
                  " sources by " + std::to_string((n + map.numcolumncells() - 1) / map.numcolumncells()) +
                  " partners and shows their mean flow.";
    std::vector<std::string> lines;
    // Called once to draw and once to reckon the height, so the wrapped text must depend on the
    // arguments alone; a different number of lines would shift everything below.
    for (std::string& line :
         wrap("Rows: the " + plural(static_cast<std::int64_t>(summary.sources.size()), "source", "sources") +
                  "; columns: the " + plural(static_cast<std::int64_t>(n), "agent", "agents") + ". " + cells + " " +
                  order + " " + why,
              WIDTH - 2 * MARGIN, 13.5))
        lines.push_back(std::move(line));
    return lines;
}

// Names of the spans along one side: `place` draws a span's name where it
// fits along the span (from, to: pixels along the side) and clear of the
// last one drawn, which ended at `previousend`, and tells whether it did.
template <typename Place>
void spanlabels(const std::vector<HeatSpan>& spans, std::size_t count, Place place) {
    // `place` gets the end of the last span whose name was drawn, not of the last span; a skipped
    // name therefore doesn't block the next. `count` is the number of agents along the side, not
    // of cells.
    double previousend = -1e9;
    for (const HeatSpan& span : spans) {
        const double from = HEATSIZE * static_cast<double>(span.first) / static_cast<double>(count);
        const double to = HEATSIZE * static_cast<double>(span.last) / static_cast<double>(count);
        if (place(span, from, to, previousend)) previousend = to;
    }
}

// Draws the map from y downward and returns the height it took. heatsectionheight reckons the same
// sum without drawing, so a change to a distance here must be repeated there.
double heatsection(Svg& svg, const ResultSummary& summary, const HeatmapFigure& map, bool chosen, double y) {
    const std::vector<std::string> subtitle = heatsubtitle(summary, map, chosen);
    svg.out += "<g class=\"heatmap\" data-k=\"" + std::to_string(map.k) + "\" data-columns=\"";
    for (std::size_t p = 0; p < map.columns.size(); ++p) svg.out += (p == 0 ? "" : " ") + std::to_string(map.columns[p]);
    svg.out += "\" data-rows=\"";
    // Rows are positions in summary.sources and are turned into agent numbers here, while columns
    // hold agent numbers already.
    for (std::size_t p = 0; p < map.rows.size(); ++p)
        svg.out += (p == 0 ? "" : " ") + std::to_string(summary.sources[map.rows[p]]);
    svg.out += "\">\n";
    svg.line(MARGIN, y + 4, WIDTH - MARGIN, y + 4, "#bbbbbb", 1);
    svg.text(MARGIN, y + 30, "Who reaches whom: the flows at K = " + std::to_string(map.k), 18, "start",
             " font-weight=\"bold\" class=\"clusterheading\"");
    double ty = y + 52;
    for (const std::string& line : subtitle) {
        svg.text(MARGIN, ty, line, 13.5, "start", " fill=\"#555555\"");
        ty += 19;
    }
    // The loop has gone one line height past the last subtitle line, so 19 is taken off again to
    // measure HEATTOP from that line.
    const double mx = MARGIN + HEATLEFT, my = ty + HEATTOP - 19;
    const std::size_t rowcells = map.numrowcells(), columncells = map.numcolumncells();
    const double nrows = static_cast<double>(map.rows.size()), ncolumns = static_cast<double>(map.columns.size());
    svg.rect(mx, my, HEATSIZE, HEATSIZE, "#ffffff", " stroke=\"#777777\" stroke-width=\"1\"");
    svg.out += "<g shape-rendering=\"crispEdges\">\n";
    for (std::size_t r = 0; r < rowcells; ++r) {
        // Edges are counted in agents, not in cells, and there is one more edge than there are
        // cells. A cell that pools fewer agents is therefore drawn smaller, and cluster lines,
        // which use the same scale, fall in the right place.
        const double top = my + HEATSIZE * static_cast<double>(map.rowedges[r]) / nrows;
        const double bottom = my + HEATSIZE * static_cast<double>(map.rowedges[r + 1]) / nrows;
        for (std::size_t c = 0; c < columncells; ++c) {
            const double mean = map.means[r * columncells + c];
            // Cells without flow are left to the white background, which keeps the file small. A
            // NaN fails the test as well.
            if (!(mean > 0)) continue;
            const double left = mx + HEATSIZE * static_cast<double>(map.columnedges[c]) / ncolumns;
            const double right = mx + HEATSIZE * static_cast<double>(map.columnedges[c + 1]) / ncolumns;
            svg.out += "<rect class=\"heatcell\" x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" +
                       num(right - left) + "\" height=\"" + num(bottom - top) + "\" fill=\"" +
                       heatcolour(mean / map.top) + "\" data-row=\"" + std::to_string(r) + "\" data-col=\"" +
                       std::to_string(c) + "\" data-flow=\"" + decimal(mean, 3) + "\"/>\n";
        }
    }
    svg.out += "</g>\n";
    // Clusters or groups: lines between them, their names along the sides.
    const char* kind = map.grouped ? "group" : "cluster";
    // Starts at 1 because the first span begins at the map's own border.
    for (std::size_t i = 1; i < map.columnspans.size(); ++i) {
        const double x = mx + HEATSIZE * static_cast<double>(map.columnspans[i].first) / ncolumns;
        svg.line(x, my, x, my + HEATSIZE, "#888888", 0.6, (std::string(" class=\"") + kind + "line\"").c_str());
    }
    for (std::size_t i = 1; i < map.rowspans.size(); ++i) {
        const double yy = my + HEATSIZE * static_cast<double>(map.rowspans[i].first) / nrows;
        svg.line(mx, yy, mx + HEATSIZE, yy, "#888888", 0.6, (std::string(" class=\"") + kind + "line\"").c_str());
    }
    spanlabels(map.columnspans, map.columns.size(), [&](const HeatSpan& span, double from, double to, double previousend) {
                   const double width = textwidth(span.name, 12, false);
                   const double centre = (from + to) / 2;
                   // A name needs 3 px to spare at each end of its span and 4 px after the last
                   // named span; names that don't fit are left out and not shortened.
                   if (width + 6 > to - from || centre - width / 2 < previousend + 4) return false;
                   svg.text(mx + centre, my - 7, span.name, 12, "middle", " fill=\"#333333\" class=\"spanlabel\"");
                   return true;
               });
    const double depth = agentlabeldepth(summary, map);
    // Names of single agents take the place of the span names at the left. The span names above
    // the map are drawn in both cases.
    if (agentsnamed(map)) {
        // Each agent's name: left of its row, and upright under its column.
        const double cell = HEATSIZE / ncolumns, row = HEATSIZE / nrows;
        for (std::size_t p = 0; p < map.rows.size(); ++p)
            svg.text(mx - 6, my + row * (static_cast<double>(p) + 0.5) + 3.5,
                     fitted(heatagentname(summary, summary.sources[map.rows[p]]), HEATLABELWIDTH, AGENTLABELSIZE),
                     AGENTLABELSIZE, "end", " fill=\"#333333\" class=\"agentlabel\"");
        for (std::size_t p = 0; p < map.columns.size(); ++p) {
            // This y hides the function's parameter inside the loop. The text is turned around its
            // end, so the name finishes just under the map and hangs down from there; 3.5 px
            // brings the middle of the letters under the column.
            const double x = mx + cell * (static_cast<double>(p) + 0.5) + 3.5, y = my + HEATSIZE + 6;
            svg.text(x, y, fitted(heatagentname(summary, map.columns[p]), HEATLABELWIDTH, AGENTLABELSIZE),
                     AGENTLABELSIZE, "end",
                     (" transform=\"rotate(-90 " + num(x) + " " + num(y) + ")\" fill=\"#333333\" class=\"agentlabel\"")
                         .c_str());
        }
    } else {
        spanlabels(map.rowspans, map.rows.size(), [&](const HeatSpan& span, double from, double to, double previousend) {
                       const double width = textwidth(span.name, 12, false);
                       const double centre = (from + to) / 2;
                       // Text here runs across the rows' direction, so the span must be 15 px high
                       // whatever the name's length, and the name itself must fit the space at the
                       // left.
                       if (width > HEATLABELWIDTH || to - from < 15 || centre - 7 < previousend + 2) return false;
                       svg.text(mx - 8, my + centre + 4, span.name, 12, "end", " fill=\"#333333\" class=\"spanlabel\"");
                       return true;
                   });
    }
    svg.text(mx + HEATSIZE / 2, my + HEATSIZE + depth + 22, "partners (columns)", 13, "middle", " fill=\"#333333\"");
    const double cx = MARGIN + 8, cy = my + HEATSIZE / 2;
    svg.text(cx, cy, "sources (rows)", 13, "middle",
             (" transform=\"rotate(-90 " + num(cx) + " " + num(cy) + ")\" fill=\"#333333\"").c_str());
    // The colour scale.
    const double lx = mx + HEATSIZE + 34, ly = my + 24, lh = 220;
    // The gradient runs from white at the bottom to DARK at the top, the same straight blend as
    // heatcolour, so the scale can be read against the cells.
    svg.out += std::string("<defs><linearGradient id=\"heatscale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">"
                           "<stop offset=\"0\" stop-color=\"#ffffff\"/><stop offset=\"1\" stop-color=\"") +
               DARK + "\"/></linearGradient></defs>\n";
    svg.text(lx, my + 10, map.numcolumncells() == map.columns.size() ? "flow" : "mean flow", 12.5, "start",
             " fill=\"#333333\"");
    svg.rect(lx, ly, 16, lh, "url(#heatscale)", " stroke=\"#777777\" stroke-width=\"0.8\"");
    svg.text(lx + 22, ly + 9, value(map.top), 12, "start", " fill=\"#333333\"");
    svg.text(lx + 22, ly + lh, "0", 12, "start", " fill=\"#333333\"");
    svg.out += "</g>\n";
    // The row below the map's names and the "partners" title is included, and the starting y is
    // taken off to leave a height.
    return my + HEATSIZE + depth + 40 - y;
}

// The height heatsection takes.
double heatsectionheight(const ResultSummary& summary, const HeatmapFigure& map, bool chosen) {
    // Wraps the subtitle once more just to count its lines, because their number depends on the
    // text.
    const double lines = static_cast<double>(heatsubtitle(summary, map, chosen).size());
    return 52 + 19 * lines + HEATTOP - 19 + HEATSIZE + agentlabeldepth(summary, map) + 40;
}

}  // namespace

// Makes any bytes fit for XML text and for quoted attributes. Markup characters become entities;
// control characters other than tab, line breaks included, and broken UTF-8 become U+FFFD, since a
// single such byte can make a reader refuse the whole picture.
std::string xmltext(const std::string& text) {
    std::string out;
    // Read as unsigned, because char may be signed and bytes from 0x80 on would then compare as
    // negative.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else if (c == '>') out += "&gt;";
            else if (c == '"') out += "&quot;";
            else if (c == '\'') out += "&apos;";
            else if (c < 0x20 && c != '\t') out += "\xEF\xBF\xBD";
            else if (c == 0x7f) out += "\xEF\xBF\xBD";
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence is kept; anything else becomes U+FFFD.
        std::size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        // Lead bytes above 0xF4 passed the test for three-byte sequences and are ruled out here.
        if (c > 0xF4) len = 0;
        // Checked before the following bytes are read, so a sequence cut off at the end of the
        // text is never read past it.
        bool ok = len > 0 && i + len <= n;
        // The payload bits of the lead byte; the loop adds six more from each following byte. E2
        // 82 AC gives 2, then 0x82, then 0x20AC, the euro sign.
        std::uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t j = 1; ok && j < len; ++j) {
            if ((s[i + j] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        // Refuses characters written with more bytes than needed, surrogates, the two code points
        // that XML forbids, and values beyond Unicode. Two-byte forms need no check, as lead bytes
        // C0 and C1 are refused already.
        if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)) ||
                   (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Steps one byte and not the supposed length, so a good character right after a broken
            // one is kept.
            ++i;
        }
    }
    return out;
}

// Without labels the number is written with the word "agent" before it. With labels, the agent's
// number must be a valid index into them.
std::string agentname(const ResultSummary& summary, std::int32_t agent) {
    return summary.labels.empty() ? "agent " + std::to_string(agent) : summary.labels[static_cast<std::size_t>(agent)];
}

// Works in two passes: it first wraps all text and adds up the height, since the opening tag has
// to state it, then draws the parts in the same order. Conditions and heights in the first pass
// must match the second, or parts overlap or are cut off.
std::string svgpicture(const ResultSummary& summary, const PictureFigures& figures, const std::string& title,
                       const HeatmapFigure* heatmap, bool heatkchosen) {
    const std::size_t drawn = figures.clusters.size();
    const RestSummary& rest = figures.rest;
    const bool bilateral = summary.mode == ResultMode::bilateral;
    const auto numsources = static_cast<std::int64_t>(summary.sources.size());

    std::string network = (summary.networkexact ? "" : "at least ") + plural(summary.numagents, "agent", "agents");
    const std::string heading = "Flows in " + title + " (" + network + ", " +
                                plural(static_cast<std::int64_t>(summary.kvalues.size()), "K value", "K values") + ")";
    std::string sourcestext;
    if (summary.everyagentsource) {
        sourcestext = "every agent is a source";
    } else if (!summary.labels.empty()) {
        // Taking the first and last source needs a list that is not empty.
        const std::string first = agentname(summary, summary.sources.front());
        sourcestext = numsources == 1 ? "1 source (" + first + ")"
                                      : plural(numsources, "source", "sources") + " (" + first + " to " +
                                            agentname(summary, summary.sources.back()) + " in the file's order)";
    } else {
        const std::string first = std::to_string(summary.sources.front());
        sourcestext = numsources == 1 ? "1 source (agent " + first + ")"
                                      : plural(numsources, "source", "sources") + " (agents " + first + " to " +
                                            std::to_string(summary.sources.back()) + ")";
    }
    std::vector<std::string> notes = {
        std::string(bilateral ? "Bilateral" : "Average") + " result file of ringflow: " +
            plural(summary.numlines, "result line", "result lines") + ", " + sourcestext + "; K = " +
            ksummary(summary.kvalues) + ".",
        "At K a source may use only the links near it: K = 5 opens its own links, each further 5 the next ring "
        "around it. A flow is the number of paths from the source to a partner with no link in common. So K = 10 "
        "reaches the same partners as K = 5, K = 20 as K = 15 and K = 30 as K = 25: every second step opens the links "
        "between agents as far from the source as each other, which can raise a flow but reaches no one new."};
    if (bilateral) {
        notes.push_back(
            std::string("Clusters are read from the flows: agents joined by a positive flow at some K are in one "
                        "cluster") +
            (summary.clustersexact
                 ? " (exact here: every agent is a source and K = 5 or more opens each source's own links)."
                 : " (this file does not show that for certain: a cluster may look smaller than it is where not "
                   "every agent is a source, or no K is 5 or more)."));
    } else if (!summary.everyagentsource) {
        notes.push_back("The file holds part of the network's agents as sources; each cluster's numbers are over "
                        "the sources the file holds.");
    }

    // Hides the function of the same name in the rest of this function; text is measured through
    // wrap here.
    const double textwidth = WIDTH - 2 * MARGIN;
    std::vector<std::string> notelines, footerlines;
    for (const std::string& note : notes)
        for (std::string& line : wrap(note, textwidth, 14)) notelines.push_back(std::move(line));
    // Room for the heading, 21 px per note line and 16 px below. Notes start at 64 px, so the last
    // one stands 27 px above the first cluster.
    double height = 54 + 21.0 * static_cast<double>(notelines.size()) + 16;
    const double sectionstop = height;
    height += SECTIONHEIGHT * static_cast<double>(drawn);
    if (drawn > 0) height += topagentsheight(summary);
    const bool viewsdrawn = bilateral && drawn > 0 && summary.views.kept;
    if (viewsdrawn) height += VIEWSHEIGHT;
    // The map may be absent altogether, so the pointer is tested before its fields; the later uses
    // rely on this flag.
    const bool heatdrawn = heatmap != nullptr && heatmap->drawn && drawn > 0;
    const double heatheight = heatdrawn ? heatsectionheight(summary, *heatmap, heatkchosen) : 0;
    height += heatheight;
    std::vector<std::string> footer;
    if (drawn == 0)
        footer.push_back("No cluster has more than one agent among this file's sources, so there is no flow "
                         "between agents to show.");
    // Clusters without a row of their own are summed up in one sentence; when smallest and largest
    // have the same size, that size is named once.
    if (rest.numclusters > 0) {
        footer.push_back(
            "Not drawn: " + plural(rest.numclusters, "further cluster", "further clusters") + " of " +
            (rest.smallest == rest.largest ? std::to_string(rest.smallest)
                                           : std::to_string(rest.smallest) + " to " + std::to_string(rest.largest)) +
            " agents (" + plural(rest.numagents, "agent", "agents") + ", " +
            plural(rest.numsources, "source", "sources") + " in this file); their sources' mean flow at K = " +
            std::to_string(summary.kvalues[figures.largestk]) + ": median " + value(rest.meanflowlargestk.median) +
            ", from " + value(rest.meanflowlargestk.min) + " to " + value(rest.meanflowlargestk.max) + ".");
    }
    if (bilateral && drawn > 0 && !summary.views.kept && !summary.views.missing.empty())
        footer.push_back("Not drawn: " + summary.views.missing + ".");
    if (heatmap != nullptr && !heatmap->drawn && !heatmap->missing.empty())
        footer.push_back("No heat map of who reaches whom: " + heatmap->missing + ".");
    if (rest.numalone > 0)
        footer.push_back(plural(rest.numalone, "source is", "sources are") +
                         " alone in their cluster (no partner to reach) and not drawn.");
    if (drawn > 0) {
        const std::size_t numks = summary.kvalues.size();
        // One drawn cluster without dots is enough to add the limits to the note; when all have
        // dots the limits are left out.
        const bool undotted = std::any_of(figures.clusters.begin(), figures.clusters.end(),
                                          [&](const ClusterFigure& c) { return !dotsdrawn(c, numks); });
        footer.push_back("How to read the boxes: the box holds the middle half of the sources, the thick line is "
                         "their median, the whiskers reach the lowest and the highest source, and each dot is one "
                         "source" +
                         (undotted ? " (drawn for clusters of up to " + std::to_string(MAXDOTS) + " sources and up to " +
                                         std::to_string(static_cast<int>(MEANPANELWIDTH / DOTSLOT)) + " K values)"
                                   : "") +
                         ". Hover over a mark for its numbers.");
    }
    for (const std::string& note : footer)
        for (std::string& line : wrap(note, textwidth, 13.5)) footerlines.push_back(std::move(line));
    // Mirrors the drawing at the end: 18 px down to the first footer line, 20 px per line, and 12
    // px of margin.
    height += 18 + 20.0 * static_cast<double>(footerlines.size()) + 12;

    Svg svg;
    svg.out.reserve(1 << 16);
    svg.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg.out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(WIDTH) + "\" height=\"" + num(height) +
               "\" viewBox=\"0 0 " + num(WIDTH) + " " + num(height) +
               "\" font-family=\"DejaVu Sans, Verdana, Arial, Helvetica, sans-serif\" fill=\"" + INK + "\">\n";
    svg.title(heading);
    svg.out += "<desc>" + xmltext(notes[0]) + "</desc>\n";
    // Defined once for the whole picture; the bars of the middle K and their legend refer to it by
    // its id.
    svg.out += std::string("<defs><pattern id=\"hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
                           "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"") +
               LIGHT + "\"/><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"" + MID +
               "\" stroke-width=\"2.5\"/></pattern></defs>\n";
    // An SVG has no background of its own, so without this the page behind would show through.
    svg.rect(0, 0, WIDTH, height, "#ffffff");
    svg.text(MARGIN, 38, heading, 23, "start", " font-weight=\"bold\" class=\"heading\"");
    double y = 64;
    for (const std::string& note : notelines) {
        svg.text(MARGIN, y, note, 14, "start", " fill=\"#333333\"");
        y += 21;
    }
    // Set from the reckoned height rather than from where the notes ended, so the sections start
    // exactly where the first pass put them.
    y = sectionstop;
    for (const ClusterFigure& figure : figures.clusters) {
        svg.out += "<g class=\"cluster\" data-cluster=\"" + std::to_string(figure.id) + "\">\n";
        svg.line(MARGIN, y + 4, WIDTH - MARGIN, y + 4, "#bbbbbb", 1);
        std::string sourcesof = figure.numsources == figure.size
                                    ? "every one a source in this file"
                                    : plural(figure.numsources, "source", "sources") + " in this file";
        svg.text(MARGIN, y + 30, "Cluster " + std::to_string(figure.id) + ": " + plural(figure.size, "agent", "agents") +
                                     ", " + sourcesof,
                 18, "start", " font-weight=\"bold\" class=\"clusterheading\"");
        const double py = y + 62;
        // The three offsets place the plots from 86 to 446, 534 to 772 and 854 to 1172 px, each
        // with 62 px of axis labels to its left. A wider panel needs the ones to its right moved.
        meanflowpanel(svg, summary, figure, MARGIN, py);
        sharepanel(svg, summary, figure, MARGIN + 448, py);
        countspanel(svg, summary, figures, figure, MARGIN + 768, py);
        svg.out += "</g>\n";
        y += SECTIONHEIGHT;
    }
    if (drawn > 0) {
        // Takes the first drawn cluster, which the condition above guarantees to exist.
        topagentssection(svg, summary, figures.clusters.front(), y);
        y += topagentsheight(summary);
    }
    if (viewsdrawn) {
        viewssection(svg, summary, figures, y);
        y += VIEWSHEIGHT;
    }
    // Moves on by the height really drawn, which is the same sum that was reserved as heatheight.
    if (heatdrawn) y += heatsection(svg, summary, *heatmap, heatkchosen, y);
    y += 18;
    for (const std::string& line : footerlines) {
        svg.text(MARGIN, y, line, 13.5, "start", (std::string(" fill=\"") + MUTED + "\"").c_str());
        y += 20;
    }
    svg.out += "</svg>\n";
    return svg.out;
}

}  // namespace ringflow
