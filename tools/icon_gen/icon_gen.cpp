// Writes the program's icon file (.ico) from the brand image, an SVG of the few forms it
// uses: rectangles with rounded corners and stroked paths of straight lines with round caps
// and joins, in groups that pass their paint on. Anything else in the image is refused, so
// a changed image cannot come out wrong in silence.
//   icon_gen <image.svg> <out.ico>
// Each size is drawn from the shapes themselves with 16 x 16 samples a pixel, as 32-bit
// colour with alpha and a mask that leaves out the fully transparent pixels.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Turns SVG text into an icon built in memory and writes it out at the end. The text is split into
// tags, each tag starts from the paint of its enclosing groups, and rectangles and paths become
// shapes in document order, which is also painting order. Each size is then sampled afresh from
// those shapes, packed as a bitmap with its mask, and listed in a directory ahead of the image
// data. A refused image throws before the output file is opened, and main turns that into status
// 1.
constexpr std::array<int, 9> kSizes = {16, 20, 24, 32, 40, 48, 64, 128, 256};
// Samples along one side of a pixel, so the cost grows with the square: the 256 size takes 65536 x
// 256 samples, each tested against the shapes.
constexpr int kSamples = 16;

// Handed down by copy: a child starts with its group's values and replaces those its own
// attributes name, except opacity, which is multiplied in.
struct Paint {
    std::optional<std::array<double, 3>> fill, stroke;  // none when absent or "none"
    double fill_opacity = 1, stroke_opacity = 1, opacity = 1, stroke_width = 1;
    std::string linecap = "butt", linejoin = "miter";
};

struct Point {
    double x, y;
};

// The kind decides which geometry fields count. Lengths are in viewBox units, and alpha already
// combines the fill or stroke opacity with the general one.
struct Shape {
    enum Kind { RoundRect, Stroke } kind = RoundRect;
    double x = 0, y = 0, w = 0, h = 0, rx = 0;  // RoundRect
    std::vector<std::vector<Point>> lines;      // Stroke: polylines
    double half_width = 0;                      // Stroke
    // Channels run from 0 to 255, not 0 to 1; render writes them out as bytes on that assumption.
    std::array<double, 3> colour{};
    double alpha = 1;
};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::array<double, 3> parse_colour(const std::string& v) {
    std::string hex = v.substr(1);
    if (v.empty() || v[0] != '#' || (hex.size() != 3 && hex.size() != 6)) fail("unsupported colour: " + v);
    // Short form doubles each digit: "#f80" becomes ff8800, which gives 255, 136, 0.
    if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    std::array<double, 3> c{};
    for (int i = 0; i < 3; ++i) c[static_cast<std::size_t>(i)] = std::stoi(hex.substr(static_cast<std::size_t>(i) * 2, 2), nullptr, 16);
    return c;
}

// The whole text must be used up, so "10px" or "50%" is refused instead of being read as 10 or 50.
double parse_number(const std::string& v) {
    std::size_t used = 0;
    const double d = std::stod(v, &used);
    if (used != v.size()) fail("unsupported number: " + v);
    return d;
}

// Names such as x or d fall through untouched, since read_image reads the geometry itself. An
// opacity of 0.5 inside a group of 0.5 yields 0.25, whereas fill-opacity simply replaces the
// inherited value.
void apply(Paint& p, const std::string& name, const std::string& value) {
    if (name == "fill") p.fill = value == "none" ? std::nullopt : std::optional(parse_colour(value));
    else if (name == "stroke") p.stroke = value == "none" ? std::nullopt : std::optional(parse_colour(value));
    else if (name == "fill-opacity") p.fill_opacity = parse_number(value);
    else if (name == "stroke-opacity") p.stroke_opacity = parse_number(value);
    else if (name == "opacity") p.opacity *= parse_number(value);
    else if (name == "stroke-width") p.stroke_width = parse_number(value);
    else if (name == "stroke-linecap") p.linecap = value;
    else if (name == "stroke-linejoin") p.linejoin = value;
}

struct Tag {
    std::string name;
    std::map<std::string, std::string> attrs;
    bool closing = false, self_closing = false;
};

// Hops from one '<' to the next, so text between tags is dropped, as are tags opening with '?' or
// '!'. Attributes end up sorted by name, not in written order.
std::vector<Tag> tags(const std::string& text) {
    std::vector<Tag> out;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        const std::size_t end = text.find('>', i);
        if (end == std::string::npos) fail("unterminated tag");
        std::string body = text.substr(i + 1, end - i - 1);
        i = end + 1;
        if (body.empty() || body[0] == '?' || body[0] == '!') continue;
        Tag t;
        if (body[0] == '/') {
            t.closing = true;
            body.erase(0, 1);
        }
        // The slash has to go before the name is cut, or "<g/>" would yield an element called
        // "g/".
        if (!body.empty() && body.back() == '/') {
            t.self_closing = true;
            body.pop_back();
        }
        std::size_t p = 0;
        while (p < body.size() && !std::isspace(static_cast<unsigned char>(body[p]))) ++p;
        t.name = body.substr(0, p);
        while (p < body.size()) {
            while (p < body.size() && std::isspace(static_cast<unsigned char>(body[p]))) ++p;
            const std::size_t eq = body.find('=', p);
            if (eq == std::string::npos) break;
            const std::string key = body.substr(p, eq - p);
            // If '=' is the last character, this reads the string's terminating null, which is no
            // quote and so is refused below.
            const char quote = body[eq + 1];
            const std::size_t close = body.find(quote, eq + 2);
            if ((quote != '"' && quote != '\'') || close == std::string::npos) fail("malformed attribute " + key);
            t.attrs[key] = body.substr(eq + 2, close - eq - 2);
            p = close + 1;
        }
        out.push_back(std::move(t));
    }
    return out;
}

// Straight-line path data: M, L, H, V, Z, absolute or relative.
std::vector<std::vector<Point>> parse_path(const std::string& d) {
    // Each M opens a new polyline, and the other commands extend the latest one.
    std::vector<std::vector<Point>> lines;
    std::size_t i = 0;
    char command = 0;
    Point at{0, 0}, start{0, 0};
    auto skip = [&] {
        while (i < d.size() && (std::isspace(static_cast<unsigned char>(d[i])) || d[i] == ',')) ++i;
    };
    // stod stops at the first character that cannot belong to the number, so "10-5" reads as 10
    // and then -5. It throws when no number is left.
    auto number = [&] {
        skip();
        std::size_t used = 0;
        const double v = std::stod(d.substr(i), &used);
        i += used;
        return v;
    };
    // The command outlives a round, so coordinates without a letter repeat it: "M0 0 10 0 10 10"
    // is a move and two lines. Data starting with a number leaves it at 0 and ends in the default
    // case.
    for (skip(); i < d.size(); skip()) {
        if (std::isalpha(static_cast<unsigned char>(d[i]))) command = d[i++];
        const bool rel = std::islower(static_cast<unsigned char>(command));
        const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
        switch (kind) {
            case 'M': {
                // Declarators are evaluated left to right, so x is read before y; as arguments of
                // a function call the two reads would have no fixed order.
                const double x = number(), y = number();
                at = rel ? Point{at.x + x, at.y + y} : Point{x, y};
                start = at;
                lines.push_back({at});
                command = rel ? 'l' : 'L';  // further pairs are lines
                break;
            }
            case 'L': {
                const double x = number(), y = number();
                at = rel ? Point{at.x + x, at.y + y} : Point{x, y};
                break;
            }
            case 'H': {
                const double x = number();
                at.x = rel ? at.x + x : x;
                break;
            }
            case 'V': {
                const double y = number();
                at.y = rel ? at.y + y : y;
                break;
            }
            case 'Z':
                // The start point is appended below as the closing segment: "M0 0H10V10Z" yields
                // (0,0), (10,0), (10,10), (0,0). Relative commands after it count from there.
                at = start;
                break;
            default: fail(std::string("unsupported path command ") + command);
        }
        if (lines.empty()) fail("path data must begin with M");
        if (kind != 'M') lines.back().push_back(at);
    }
    return lines;
}

std::vector<Shape> read_image(const std::string& text, double& view) {
    std::vector<Shape> shapes;
    // The bottom entry is never popped, which keeps back() valid even after a stray closing group
    // tag.
    std::vector<Paint> stack{Paint{}};
    // Black is SVG's initial fill, so a path must get fill="none" from itself or a group to be
    // accepted.
    stack.back().fill = std::array<double, 3>{0, 0, 0};
    bool seen_svg = false;
    for (const Tag& t : tags(text)) {
        if (t.closing) {
            if (t.name == "g" && stack.size() > 1) stack.pop_back();
            continue;
        }
        Paint p = stack.back();
        for (const auto& [k, v] : t.attrs) apply(p, k, v);
        if (t.name == "svg") {
            std::istringstream box(t.attrs.count("viewBox") ? t.attrs.at("viewBox") : "");
            double x = 0, y = 0, w = 0, h = 0;
            // render applies one scale and no offset, which holds only for a square that starts at
            // the origin. Numbers separated by commas fail the extraction and are refused too.
            if (!(box >> x >> y >> w >> h) || x != 0 || y != 0 || w != h || w <= 0) fail("the image needs a square viewBox from 0 0");
            view = w;
            seen_svg = true;
        } else if (t.name == "g") {
            // A self-closing group has no closing tag to pop its entry, so pushing it would leak
            // its paint to later elements.
            if (!t.self_closing) stack.push_back(p);
        } else if (t.name == "rect") {
            if (!p.fill || p.stroke) fail("a rectangle is drawn by its fill alone");
            auto num = [&](const char* k) { return t.attrs.count(k) ? parse_number(t.attrs.at(k)) : 0.0; };
            Shape s;
            s.kind = Shape::RoundRect;
            s.x = num("x");
            s.y = num("y");
            s.w = num("width");
            s.h = num("height");
            // A radius is capped at half of each side: a 10 x 4 rectangle with rx 5 gets 2.
            // inside() needs this so that its clamp bounds do not cross.
            s.rx = std::min({t.attrs.count("rx") ? num("rx") : num("ry"), s.w / 2, s.h / 2});
            s.colour = *p.fill;
            s.alpha = p.fill_opacity * p.opacity;
            shapes.push_back(s);
        } else if (t.name == "path") {
            if (!p.stroke || p.fill) fail("a path is drawn by its stroke alone (fill=\"none\")");
            Shape s;
            s.kind = Shape::Stroke;
            s.lines = parse_path(t.attrs.count("d") ? t.attrs.at("d") : "");
            // inside() tests only the distance to the line, which draws round ends and corners and
            // nothing else. A line of two points has no corner, so its join is not checked.
            if (p.linecap != "round") fail("only round line caps are supported");
            for (const auto& line : s.lines)
                if (line.size() > 2 && p.linejoin != "round") fail("only round line joins are supported");
            s.half_width = p.stroke_width / 2;
            s.colour = *p.stroke;
            s.alpha = p.stroke_opacity * p.opacity;
            shapes.push_back(s);
        } else if (t.name != "title" && t.name != "desc") {
            fail("unsupported element <" + t.name + ">");
        }
    }
    if (!seen_svg) fail("no <svg> element");
    return shapes;
}

// Squared distance from p to the nearest point of the segment; clamping t to its ends is what
// makes caps round. For (0,0)-(10,0) and p (13,4), t falls from 1.3 to 1 and the result is 9 + 16
// = 25. A segment of zero length counts as a point.
double segment_distance2(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
    return ex * ex + ey * ey;
}

bool inside(const Shape& s, Point p) {
    if (s.kind == Shape::RoundRect) {
        // Right and bottom edges are excluded, so a sample on the border of two abutting
        // rectangles belongs to one of them.
        if (p.x < s.x || p.y < s.y || p.x >= s.x + s.w || p.y >= s.y + s.h) return false;
        // Finds the nearest point of the rectangle shrunk by rx; only in the corners can it be
        // further away than rx. With a 10 x 10 square at 0 and rx 2, (1,1) gives 2 <= 4 and is in,
        // while (0.25,0.25) gives 6.125 and is out.
        const double cx = std::clamp(p.x, s.x + s.rx, s.x + s.w - s.rx), cy = std::clamp(p.y, s.y + s.rx, s.y + s.h - s.rx);
        return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= s.rx * s.rx;
    }
    // The first hit settles it, so a translucent stroke is not painted twice where it crosses
    // itself.
    for (const auto& line : s.lines) {
        // A lone M has no segment for the loop below and is drawn as a dot.
        if (line.size() == 1 && segment_distance2(p, line[0], line[0]) <= s.half_width * s.half_width) return true;
        for (std::size_t i = 1; i < line.size(); ++i)
            if (segment_distance2(p, line[i - 1], line[i]) <= s.half_width * s.half_width) return true;
    }
    return false;
}

// RGBA, rows from the top, straight alpha.
std::vector<std::uint8_t> render(const std::vector<Shape>& shapes, double view, int size) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
    const double scale = view / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Premultiplied sums of the samples, each composited over the ones before.
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit in the middle of their cells: with a view of 32 at size 16, the
                    // first lies at 0.5 / 16 * 2 = 0.0625.
                    const Point p{(x + (sx + 0.5) / kSamples) * scale, (y + (sy + 0.5) / kSamples) * scale};
                    double pr = 0, pg = 0, pb = 0, pa = 0;
                    for (const Shape& s : shapes) {
                        if (!inside(s, p)) continue;
                        const double k = s.alpha;
                        // Half-transparent white over opaque black gives 127.5 + 0 * 0.5 = 127.5,
                        // and alpha 0.5 + 1 * 0.5 = 1.
                        pr = s.colour[0] * k + pr * (1 - k);
                        pg = s.colour[1] * k + pg * (1 - k);
                        pb = s.colour[2] * k + pb * (1 - k);
                        pa = k + pa * (1 - k);
                    }
                    r += pr;
                    g += pg;
                    b += pb;
                    a += pa;
                }
            const double n = kSamples * kSamples;
            std::uint8_t* q = out.data() + (static_cast<std::size_t>(y) * size + x) * 4;
            const auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
            q[3] = byte(a / n * 255);
            // Dividing by the alpha sum undoes the premultiplication. With 128 of 256 samples in
            // opaque red, r is 32640 and a is 128, so red stays 255 and only alpha drops to 128.
            // Untouched pixels keep their zeros and avoid a division by zero.
            if (a > 0) {
                q[0] = byte(r / a);
                q[1] = byte(g / a);
                q[2] = byte(b / a);
            }
        }
    return out;
}

// Low byte first whatever the host's byte order, as the icon format requires.
void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// One icon image: a BITMAPINFOHEADER of twice the height, BGRA rows from the bottom, then
// the 1-bit mask rows (padded to 32 bits) from the bottom.
std::string icon_image(const std::vector<std::uint8_t>& rgba, int size) {
    // Mask bytes per row, rounded up to whole 32-bit words: 48 pixels need 6 bytes but take 8.
    const std::size_t stride = ((static_cast<std::size_t>(size) + 31) / 32) * 4;
    std::string s;
    put32(s, 40);
    put32(s, static_cast<std::uint32_t>(size));
    put32(s, static_cast<std::uint32_t>(size * 2));
    put16(s, 1);
    put16(s, 32);
    put32(s, 0);
    // Colour and mask bytes without the header: 1024 + 64 = 1088 for size 16.
    put32(s, static_cast<std::uint32_t>(size * size * 4 + stride * size));
    for (int i = 0; i < 4; ++i) put32(s, 0);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * size + x) * 4;
            s += static_cast<char>(p[2]);
            s += static_cast<char>(p[1]);
            s += static_cast<char>(p[0]);
            s += static_cast<char>(p[3]);
        }
    // A set bit leaves the pixel out, with the leftmost pixel in the highest bit: x = 10 sets 0x20
    // in byte 1. The test uses the rounded alpha, so coverage too faint to reach 1 is masked as
    // well.
    for (int y = size - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < size; ++x)
            if (rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0)
                row[static_cast<std::size_t>(x) / 8] = static_cast<char>(row[static_cast<std::size_t>(x) / 8] | (0x80 >> (x % 8)));
        s += row;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: icon_gen <image.svg> <out.ico>\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        std::stringstream text;
        text << in.rdbuf();
        double view = 0;
        const auto shapes = read_image(text.str(), view);
        std::vector<std::string> images;
        for (int size : kSizes) images.push_back(icon_image(render(shapes, view, size), size));
        std::string ico;
        put16(ico, 0);
        put16(ico, 1);  // an icon
        put16(ico, static_cast<unsigned>(images.size()));
        // The directory comes first, 6 bytes plus 16 per image, so with nine sizes the first image
        // starts at byte 150.
        std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            // Relies on the images having been made in the order of kSizes.
            const int size = kSizes[i];
            ico += static_cast<char>(size >= 256 ? 0 : size);  // 0 stands for 256
            ico += static_cast<char>(size >= 256 ? 0 : size);
            ico += '\0';  // no palette
            ico += '\0';
            put16(ico, 1);
            put16(ico, 32);
            put32(ico, static_cast<std::uint32_t>(images[i].size()));
            put32(ico, offset);
            // The 16 pixel image takes 40 + 1088 = 1128 bytes, which puts the second at 1278. The
            // loop below must append in this same order for the offsets to hold.
            offset += static_cast<std::uint32_t>(images[i].size());
        }
        for (const auto& img : images) ico += img;
        std::ofstream out(argv[2], std::ios::binary);
        out << ico;
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "icon_gen: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
