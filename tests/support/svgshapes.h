// The shapes of an SVG picture of ringflow-plot, read back for tests of its
// geometry: text boxes (from position, size, anchor and an estimate of the
// text's width), rectangles and lines, with their attributes.
//
// A text's width is estimated from the advance widths of DejaVu Sans, the
// picture's first font and the widest of those it names, taken generously
// per class of character; bold adds a tenth. The estimate is made here on
// its own, not with the program's, so a label the program placed by a
// wrong width shows as a fault. Boxes reach from the ascent (0.76 em above
// the baseline) to the descent (0.24 em below); a text rotated by -90
// degrees about its own anchor point turns its box on its side.
#pragma once

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace svgshapes {

struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool overlaps(const Box& o, double slack = 0.5) const {
        return left < o.right - slack && o.left < right - slack && top < o.bottom - slack && o.top < bottom - slack;
    }
    bool inside(const Box& o, double slack = 0.5) const {
        return left >= o.left - slack && right <= o.right + slack && top >= o.top - slack && bottom <= o.bottom + slack;
    }
};

struct Element {
    std::map<std::string, std::string> attributes;
    std::string content;  // a text's characters, entities read back
    Box box;
    double number(const std::string& name) const {
        auto it = attributes.find(name);
        return it == attributes.end() ? 0 : std::stod(it->second);
    }
    std::string attribute(const std::string& name) const {
        auto it = attributes.find(name);
        return it == attributes.end() ? "" : it->second;
    }
};

inline std::map<std::string, std::string> attributesof(const std::string& tag) {
    std::map<std::string, std::string> attributes;
    static const std::regex pattern("([a-zA-Z0-9_:-]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(tag.begin(), tag.end(), pattern); it != std::sregex_iterator(); ++it)
        attributes[(*it)[1]] = (*it)[2];
    return attributes;
}

inline std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            const std::size_t end = text.find(';', i);
            const std::string entity = text.substr(i + 1, end - i - 1);
            out += entity == "amp" ? "&" : entity == "lt" ? "<" : entity == "gt" ? ">" : entity == "quot" ? "\"" : "'";
            i = end;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Em widths, generous per class of character.
inline double ems(const std::string& text) {
    double total = 0;
    for (unsigned char c : text) {
        if (c >= 0x80 && c < 0xC0) continue;
        if (c >= 0x80) total += 0.75;
        else if (c >= '0' && c <= '9') total += 0.64;
        else if (c == '%') total += 0.95;
        else if (c == '>' || c == '<' || c == '=' || c == '+') total += 0.84;
        else if (c == 'm') total += 0.98;
        else if (c == 'w' || c == 'W' || c == 'M') total += 1.0;
        else if (c >= 'A' && c <= 'Z') total += 0.78;
        else if (c == 'i' || c == 'l' || c == 'j' || c == '.' || c == ',' || c == ':' || c == '\'') total += 0.34;
        else if (c == ' ' || c == '(' || c == ')' || c == '-' || c == 'f' || c == 't' || c == 'r') total += 0.42;
        else total += 0.64;
    }
    return total;
}

inline std::vector<Element> texts(const std::string& svg) {
    std::vector<Element> found;
    static const std::regex pattern("<text ([^>]*)>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), pattern); it != std::sregex_iterator(); ++it) {
        Element e;
        e.attributes = attributesof((*it)[1]);
        e.content = unescaped((*it)[2]);
        const double x = e.number("x"), y = e.number("y"), size = e.number("font-size");
        const double width = ems(e.content) * size * (e.attribute("font-weight") == "bold" ? 1.1 : 1.0);
        const std::string anchor = e.attribute("text-anchor");
        const double start = anchor == "middle" ? x - width / 2 : anchor == "end" ? x - width : x;
        e.box = {start, y - 0.76 * size, start + width, y + 0.24 * size};
        if (e.attribute("transform").rfind("rotate(-90", 0) == 0) {
            // Turned about (x, y): along the text becomes upwards.
            const Box b = e.box;
            e.box = {x + (b.top - y), y - (b.right - x), x + (b.bottom - y), y - (b.left - x)};
        }
        found.push_back(std::move(e));
    }
    return found;
}

// Every element of a kind (rect, line, circle) with its attributes; a
// rectangle's box is its own.
inline std::vector<Element> shapes(const std::string& svg, const std::string& kind) {
    std::vector<Element> found;
    const std::regex pattern("<" + kind + " ([^>]*)/>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), pattern); it != std::sregex_iterator(); ++it) {
        Element e;
        e.attributes = attributesof((*it)[1]);
        if (kind == "rect")
            e.box = {e.number("x"), e.number("y"), e.number("x") + e.number("width"), e.number("y") + e.number("height")};
        if (kind == "line")
            e.box = {std::min(e.number("x1"), e.number("x2")), std::min(e.number("y1"), e.number("y2")),
                     std::max(e.number("x1"), e.number("x2")), std::max(e.number("y1"), e.number("y2"))};
        found.push_back(std::move(e));
    }
    return found;
}

// The picture's own size, from its <svg> element.
inline Box bounds(const std::string& svg) {
    const std::size_t start = svg.find("<svg ");
    const std::map<std::string, std::string> a = attributesof(svg.substr(start, svg.find('>', start) - start));
    return {0, 0, std::stod(a.at("width")), std::stod(a.at("height"))};
}

}  // namespace svgshapes
