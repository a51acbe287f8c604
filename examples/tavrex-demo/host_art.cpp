/*
 * Makes the pictures and animations a host hands the framework. Static pictures are painted with
 * cairo in points at three pixels per point and turned into straight-alpha BGRA images; HostImages
 * draws them all once. The chip-position picture is written out as PNG bytes instead. Two card
 * animations are built as JSON documents from shape groups and eased keyframes. HostAnimations
 * writes them into a folder and opens that folder as the bundle its configurations point to.
 * ScratchFolder makes a temporary folder for this and removes it with everything in it.
 */
#include "host_art.h"

#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/json/json.h"

namespace demo {

using tvx::Json;
using tvx::UIColor;
using tvx::platform::Bitmap;
using tvx::platform::UIImage;

namespace {

constexpr double pi = 3.14159265358979323846;
// Pixels per point: the pictures stay sharp on the demo's 2x snapshots.
constexpr int scale = 3;

// These colours serve both the cairo drawings and the animated card, so the card looks the same in
// both.
const UIColor cardPaper{0.97, 0.96, 0.93};
const UIColor cardLine{0.30, 0.32, 0.36};
const UIColor photoTone{0.74, 0.80, 0.90};
const UIColor white{1, 1, 1};

// The colour's own alpha is multiplied by `alpha`, which lets a whole card be faded, as the
// blurred picture does.
void source(cairo_t* cr, const UIColor& c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * alpha);
}

// Four quarter arcs clockwise from the top right; a new sub-path keeps cairo from joining the
// shape to the current point.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

// An identity card with its top band, photo and lines of text, `w` points wide (ID-1 proportions).
void drawCard(cairo_t* cr, double x, double y, double w, double alpha = 1) {
    // The height follows the card's 1.586 ratio and `u` is a hundredth of the width, so every size
    // below is a share of the width. Example: w = 100 gives h ≈ 63 and u = 1.
    const double h = w / 1.586, u = w / 100;
    roundedRect(cr, x, y, w, h, 5 * u);
    source(cr, cardPaper, alpha);
    cairo_fill_preserve(cr);
    source(cr, cardLine, 0.35 * alpha);
    cairo_set_line_width(cr, std::max(0.5, 0.8 * u));
    cairo_stroke(cr);
    cairo_save(cr);
    roundedRect(cr, x, y, w, h, 5 * u);
    // The band is clipped to the card's outline so its top corners follow the card's rounding;
    // save and restore then lift the clip again.
    cairo_clip(cr);
    cairo_rectangle(cr, x, y, w, 13 * u);
    source(cr, palette::brand, alpha);
    cairo_fill(cr);
    cairo_restore(cr);
    roundedRect(cr, x + 7 * u, y + 20 * u, 23 * u, 29 * u, 2 * u);
    source(cr, photoTone, alpha);
    cairo_fill(cr);
    cairo_arc(cr, x + 18.5 * u, y + 30 * u, 5.5 * u, 0, 2 * pi);  // the holder's head
    source(cr, white, 0.9 * alpha);
    cairo_fill(cr);
    // Each pair is {left edge, length} in u, one line every 8 u from 22 u down. The fifth line, at
    // 54 u, starts at 7 u under the photo, which ends at 49 u, and so spans 86 u.
    const double lines[][2] = {{36, 48}, {36, 40}, {36, 52}, {36, 30}, {7, 86}};
    double ly = y + 22 * u;
    for (const auto& line : lines) {
        roundedRect(cr, x + line[0] * u, ly, line[1] * u, 3.6 * u, 1.8 * u);
        source(cr, cardLine, 0.8 * alpha);
        cairo_fill(cr);
        ly += 8 * u;
    }
}

// The camera's frame: four corner marks around the rectangle.
void drawFrameCorners(cairo_t* cr, double x, double y, double w, double h, double arm) {
    source(cr, palette::brand);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Each corner is chosen by i (left or right) and j (top or bottom); the arms point inward, and
    // one stroke draws all four.
    const double xs[] = {x, x + w}, ys[] = {y, y + h};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            double dx = i == 0 ? arm : -arm, dy = j == 0 ? arm : -arm;
            cairo_move_to(cr, xs[i] + dx, ys[j]);
            cairo_line_to(cr, xs[i], ys[j]);
            cairo_line_to(cr, xs[i], ys[j] + dy);
        }
    cairo_stroke(cr);
}

// A round badge: a cross on the error colour, or a tick on the success colour.
void drawBadge(cairo_t* cr, double cx, double cy, double r, bool good) {
    cairo_arc(cr, cx, cy, r, 0, 2 * pi);
    source(cr, good ? palette::success : palette::error);
    cairo_fill(cr);
    source(cr, white);
    cairo_set_line_width(cr, r * 0.28);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // k sets how far the tick or cross reaches from the centre: 42% of the radius.
    const double k = r * 0.42;
    if (good) {
        cairo_move_to(cr, cx - k, cy + 0.05 * r);
        cairo_line_to(cr, cx - 0.12 * r, cy + k);
        cairo_line_to(cr, cx + k, cy - 0.4 * r);
    } else {
        cairo_move_to(cr, cx - k, cy - k);
        cairo_line_to(cr, cx + k, cy + k);
        cairo_move_to(cr, cx + k, cy - k);
        cairo_line_to(cr, cx - k, cy + k);
    }
    cairo_stroke(cr);
}

// Draws `w` × `h` points with `paint` and turns the pixels into an image.
std::shared_ptr<UIImage> drawn(int w, int h, const std::function<void(cairo_t*)>& paint) {
    // The surface is `scale` times the size in pixels, and cairo_scale lets the paint callback
    // work in points.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    paint(cr);
    cairo_destroy(cr);
    // Pending drawing is flushed before the pixels are read directly.
    cairo_surface_flush(surface);
    Bitmap bitmap;
    bitmap.width = w * scale;
    bitmap.height = h * scale;
    bitmap.bgra.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < bitmap.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < bitmap.width; ++x) {
            // Cairo keeps premultiplied colour; the bitmap holds straight colour.
            const std::uint32_t p = row[x], a = p >> 24;
            auto straight = [a](std::uint32_t v) -> std::uint8_t {
                // Rounded division by alpha, capped at 255. Example: a = 128, v = 64 gives (16320
                // + 64) / 128 = 128. Fully transparent pixels become black, which avoids dividing
                // by zero.
                return a == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
            };
            std::uint8_t* out = bitmap.pixel(x, y);
            out[0] = straight(p & 0xff);
            out[1] = straight((p >> 8) & 0xff);
            out[2] = straight((p >> 16) & 0xff);
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
    cairo_surface_destroy(surface);
    // The image is given `scale` so its size in points stays w × h.
    return UIImage::fromBitmap(std::move(bitmap), scale);
}

// The three mistakes share one scene: the camera's frame on a dark table, a card in it.
constexpr int mistakeW = 120, mistakeH = 90;

// The card is drawn clipped to the dark background, and the corner marks and the cross badge come
// after it, so they stay on top.
void mistakeScene(cairo_t* cr, const std::function<void()>& card) {
    roundedRect(cr, 0, 0, mistakeW, mistakeH, 10);
    source(cr, UIColor(0.20, 0.22, 0.26));
    cairo_fill(cr);
    cairo_save(cr);
    roundedRect(cr, 0, 0, mistakeW, mistakeH, 10);
    cairo_clip(cr);
    card();
    cairo_restore(cr);
    drawFrameCorners(cr, 12, 14, mistakeW - 24, mistakeH - 28, 12);
    drawBadge(cr, mistakeW - 12, 12, 9, false);
}

std::shared_ptr<UIImage> tooSmallCard() {
    // A 30-point card inside a 96-point frame: far too small.
    return drawn(mistakeW, mistakeH, [](cairo_t* cr) { mistakeScene(cr, [cr] { drawCard(cr, 46, 38, 30); }); });
}

std::shared_ptr<UIImage> cutOffCard() {
    return drawn(mistakeW, mistakeH, [](cairo_t* cr) {
        mistakeScene(cr, [cr] {
            cairo_save(cr);
            // A 100-point card placed at x 40 reaches 140, past the scene's 120, so the clip cuts
            // its right side off.
            cairo_translate(cr, 40, 30);
            cairo_rotate(cr, 0.12);
            drawCard(cr, 0, 0, 100);
            cairo_restore(cr);
        });
    });
}

// Blur, the way a shaking hand gives it: the card many times over, each slightly moved and faint.
std::shared_ptr<UIImage> blurredCard() {
    return drawn(mistakeW, mistakeH, [](cairo_t* cr) {
        mistakeScene(cr, [cr] {
            // A fixed seed gives the same blurred picture on every run.
            std::mt19937 shake(7);
            std::uniform_real_distribution<double> offset(-3.5, 3.5);
            for (int i = 0; i < 14; ++i) drawCard(cr, 17 + offset(shake), 19 + offset(shake), 86, 0.16);
        });
    });
}

// The selfie guide: a face inside the oval frame, in good light, no glasses.
std::shared_ptr<UIImage> selfieGuide() {
    constexpr int w = 360, h = 220;
    return drawn(w, h, [](cairo_t* cr) {
        const double cx = w / 2.0, cy = 108;
        // The shoulders and the head.
        source(cr, UIColor(0.42, 0.52, 0.68));
        cairo_move_to(cr, cx - 74, h);
        cairo_curve_to(cr, cx - 70, 160, cx - 40, 150, cx, 150);
        cairo_curve_to(cr, cx + 40, 150, cx + 70, 160, cx + 74, h);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_save(cr);
        // The ellipse path is built under a scaled matrix and the matrix is restored before
        // filling; the same pattern later keeps the dashed oval's line width unscaled.
        cairo_translate(cr, cx, cy - 8);
        cairo_scale(cr, 36, 46);
        cairo_arc(cr, 0, 0, 1, 0, 2 * pi);
        cairo_restore(cr);
        source(cr, UIColor(0.96, 0.82, 0.70));
        cairo_fill(cr);
        // Hair, eyes and a smile.
        cairo_save(cr);
        cairo_translate(cr, cx, cy - 30);
        cairo_scale(cr, 38, 26);
        cairo_arc(cr, 0, 0, 1, pi, 2 * pi);
        cairo_restore(cr);
        source(cr, UIColor(0.30, 0.22, 0.16));
        cairo_fill(cr);
        source(cr, palette::ink);
        for (double ex : {cx - 13, cx + 13}) {
            cairo_arc(cr, ex, cy - 10, 3, 0, 2 * pi);
            cairo_fill(cr);
        }
        cairo_set_line_width(cr, 2.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_arc(cr, cx, cy + 8, 13, 0.2 * pi, 0.8 * pi);
        cairo_stroke(cr);
        // The oval frame the face belongs in.
        cairo_save(cr);
        cairo_translate(cr, cx, cy - 4);
        cairo_scale(cr, 62, 84);
        cairo_arc(cr, 0, 0, 1, 0, 2 * pi);
        cairo_restore(cr);
        const double dash[] = {10, 7};
        cairo_set_dash(cr, dash, 2, 0);
        cairo_set_line_width(cr, 4);
        source(cr, palette::brand);
        cairo_stroke(cr);
        // The dash is cleared so the badge and the later strokes come out solid.
        cairo_set_dash(cr, nullptr, 0, 0);
        drawBadge(cr, cx + 58, cy + 62, 15, true);
        // Good light: a sun on the left.
        const double sx = 62, sy = 62;
        source(cr, UIColor(0.98, 0.74, 0.12));
        cairo_arc(cr, sx, sy, 16, 0, 2 * pi);
        cairo_fill(cr);
        cairo_set_line_width(cr, 3.5);
        for (int i = 0; i < 8; ++i) {
            double a = i * pi / 4;
            cairo_move_to(cr, sx + 22 * std::cos(a), sy + 22 * std::sin(a));
            cairo_line_to(cr, sx + 30 * std::cos(a), sy + 30 * std::sin(a));
        }
        cairo_stroke(cr);
        // No glasses: crossed-out glasses on the right.
        const double gx = w - 66, gy = 62;
        source(cr, palette::ink);
        cairo_set_line_width(cr, 3.5);
        cairo_arc(cr, gx - 14, gy, 10, 0, 2 * pi);
        cairo_stroke(cr);
        cairo_arc(cr, gx + 14, gy, 10, 0, 2 * pi);
        cairo_stroke(cr);
        cairo_move_to(cr, gx - 4, gy - 2);
        cairo_curve_to(cr, gx - 2, gy - 6, gx + 2, gy - 6, gx + 4, gy - 2);
        cairo_stroke(cr);
        source(cr, palette::error);
        cairo_set_line_width(cr, 4);
        cairo_move_to(cr, gx - 30, gy + 22);
        cairo_line_to(cr, gx + 30, gy - 22);
        cairo_stroke(cr);
    });
}

// The chip step's icons are shown as templates (in the card's own colour): shapes in one colour.
std::shared_ptr<UIImage> chipIcon() {
    return drawn(48, 48, [](cairo_t* cr) {
        source(cr, palette::ink);
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        roundedRect(cr, 4, 14, 30, 22, 3);
        cairo_stroke(cr);
        roundedRect(cr, 9, 20, 9, 8, 1.5);  // the chip
        cairo_fill(cr);
        // Three arcs about the same centre, each spanning ±0.28π, open to the right of the card.
        for (double r : {8.0, 14.0, 20.0}) {  // the field of the reader
            cairo_arc(cr, 26, 25, r, -0.28 * pi, 0.28 * pi);
            cairo_stroke(cr);
        }
    });
}

std::shared_ptr<UIImage> scanIcon() {
    return drawn(48, 48, [](cairo_t* cr) {
        source(cr, palette::ink);
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // The same four inward corner marks as the camera frame, drawn 9 points long.
        const double xs[] = {5, 43}, ys[] = {9, 39};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                cairo_move_to(cr, xs[i] + (i == 0 ? 9 : -9), ys[j]);
                cairo_line_to(cr, xs[i], ys[j]);
                cairo_line_to(cr, xs[i], ys[j] + (j == 0 ? 9 : -9));
            }
        cairo_stroke(cr);
        for (double y : {19.0, 25.0, 31.0}) {  // the zone's lines
            cairo_move_to(cr, 13, y);
            cairo_line_to(cr, 35, y);
        }
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    });
}

std::shared_ptr<UIImage> checkedMark() {
    return drawn(24, 24, [](cairo_t* cr) { drawBadge(cr, 12, 12, 11, true); });
}

std::shared_ptr<UIImage> uncheckedMark() {
    return drawn(24, 24, [](cairo_t* cr) {
        cairo_arc(cr, 12, 12, 10, 0, 2 * pi);
        source(cr, UIColor(0.62, 0.65, 0.70));
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    });
}

// Where the chip sits: a phone held over the card's chip, its field reaching the chip.
void paintChipPosition(cairo_t* cr) {
    // The card, lying on the table at a slant.
    cairo_save(cr);
    // Drawn in order card, field, phone, so the phone covers part of the field and of the card.
    cairo_translate(cr, 70, 118);
    cairo_rotate(cr, -0.08);
    drawCard(cr, 0, 0, 230);
    cairo_restore(cr);
    // The field between the phone and the chip.
    source(cr, palette::brand);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (double r : {14.0, 26.0, 38.0}) {
        cairo_arc(cr, 122, 150, r, 1.15 * pi, 1.85 * pi);
        cairo_stroke(cr);
    }
    // The phone, over the card's left half.
    cairo_save(cr);
    cairo_translate(cr, 150, 30);
    cairo_rotate(cr, 0.35);
    roundedRect(cr, 0, 0, 92, 176, 16);
    source(cr, palette::ink);
    cairo_fill(cr);
    roundedRect(cr, 6, 12, 80, 150, 10);
    source(cr, palette::paleBrand);
    cairo_fill(cr);
    // On its screen, the chip symbol.
    roundedRect(cr, 28, 62, 36, 28, 5);
    source(cr, UIColor(0.86, 0.71, 0.35));
    cairo_fill(cr);
    cairo_restore(cr);
    drawBadge(cr, 300, 60, 18, true);
}

// ---- the document guide's animation ----------------------------------------------------------

Json still(Json value) { return Json{{"a", 0}, {"k", std::move(value)}}; }

// The colour always carries full opacity; c's own alpha is dropped.
Json colour(const UIColor& c) { return Json::array({c.red(), c.green(), c.blue(), 1}); }

// Keyframes eased in and out: {frame, value} pairs, the last one held. Each keyframe names its
// start and end values; the last one only its frame (the form every player reads).
Json moving(std::initializer_list<std::pair<int, Json>> keys) {
    // A keyframe's value is always a list, of one number for a plain value.
    auto listed = [](const Json& value) { return value.is_array() ? value : Json::array({value}); };
    // At least one key is needed, since the last one is read unconditionally.
    const std::vector<std::pair<int, Json>> frames(keys);
    Json out = Json::array();
    // n keys give n − 1 segments. Example: {{44, 0}, {50, 100}, {82, 100}, {88, 0}} gives 44:
    // 0→100, 50: 100→100, 82: 100→0, and then a bare {t: 88}.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        out.push_back(Json{{"t", frames[i].first},
                           {"s", listed(frames[i].second)},
                           {"e", listed(frames[i + 1].second)},
                           {"i", Json{{"x", Json::array({0.4})}, {"y", Json::array({1})}}},
                           {"o", Json{{"x", Json::array({0.6})}, {"y", Json::array({0})}}}});
    }
    out.push_back(Json{{"t", frames.back().first}});
    return Json{{"a", 1}, {"k", std::move(out)}};
}

// The identity transform that closes every shape group.
Json groupTransform() {
    return Json{{"ty", "tr"},          {"p", still({0, 0})},   {"a", still({0, 0})},
                {"s", still({100, 100})}, {"r", still(0)}, {"o", still(100)}};
}

// The rectangle is placed by its centre, hence x + w / 2 and y + h / 2.
Json filledRect(double x, double y, double w, double h, double r, const UIColor& c) {
    return Json{{"ty", "gr"},
                {"it", Json::array({Json{{"ty", "rc"}, {"d", 1}, {"s", still({w, h})}, {"p", still({x + w / 2, y + h / 2})},
                                         {"r", still(r)}},
                                    Json{{"ty", "fl"}, {"c", still(colour(c))}, {"o", still(100)}, {"r", 1}},
                                    groupTransform()})}};
}

Json filledEllipse(double cx, double cy, double d, const UIColor& c) {
    return Json{{"ty", "gr"},
                {"it", Json::array({Json{{"ty", "el"}, {"d", 1}, {"s", still({d, d})}, {"p", still({cx, cy})}},
                                    Json{{"ty", "fl"}, {"c", still(colour(c))}, {"o", still(100)}, {"r", 1}},
                                    groupTransform()})}};
}

// All tangents are zero, so the path is made of straight segments, and it is left open.
Json strokedPath(const std::vector<std::array<double, 2>>& points, double width, const UIColor& c) {
    Json v = Json::array(), zero = Json::array();
    for (const auto& p : points) {
        v.push_back({p[0], p[1]});
        zero.push_back({0, 0});
    }
    return Json{{"ty", "gr"},
                {"it", Json::array({Json{{"ty", "sh"}, {"ks", still(Json{{"i", zero}, {"o", zero}, {"v", v}, {"c", false}})}},
                                    Json{{"ty", "st"}, {"c", still(colour(c))}, {"o", still(100)}, {"w", still(width)},
                                         {"lc", 2}, {"lj", 2}},
                                    groupTransform()})}};
}

// Each layer shows from frame 0 up to `frames`.
Json layer(int index, const std::string& name, Json transform, Json shapes, int frames) {
    return Json{{"ddd", 0}, {"ind", index}, {"ty", 4},       {"nm", name},   {"sr", 1}, {"ks", std::move(transform)},
                {"ao", 0},  {"shapes", std::move(shapes)}, {"ip", 0}, {"op", frames}, {"st", 0}, {"bm", 0}};
}

Json layerTransform(Json position, Json scalePercent, Json rotation, Json opacity) {
    return Json{{"o", std::move(opacity)},   {"r", std::move(rotation)}, {"p", std::move(position)},
                {"a", still({0, 0, 0})}, {"s", std::move(scalePercent)}};
}

// The card's front, `cardW` wide and drawn about its centre (the first shape is on top).
Json cardFront(double cardW) {
    Json card = Json::array();
    // Shapes are pushed top first: lines, head, photo, band, and the paper last, at the bottom.
    // The same u-based layout as drawCard places the lines at 22 + 8i u.
    const double cardH = cardW / 1.586, x0 = -cardW / 2, y0 = -cardH / 2, u = cardW / 100;
    const double lines[][2] = {{36, 48}, {36, 40}, {36, 52}, {36, 30}, {7, 86}};
    for (int i = 0; i < 5; ++i)
        card.push_back(filledRect(x0 + lines[i][0] * u, y0 + (22 + 8 * i) * u, lines[i][1] * u, 3.6 * u, 1.8 * u, cardLine));
    card.push_back(filledEllipse(x0 + 18.5 * u, y0 + 30 * u, 11 * u, white));
    card.push_back(filledRect(x0 + 7 * u, y0 + 20 * u, 23 * u, 29 * u, 2 * u, photoTone));
    // Unlike drawCard, the band is a rounded rectangle of its own, 13 u high, not a clipped one.
    card.push_back(filledRect(x0, y0, cardW, 13 * u, 5 * u, palette::brand));
    card.push_back(filledRect(x0, y0, cardW, cardH, 5 * u, cardPaper));
    return card;
}

// The card's back: the chip, the QR code's square and the three lines of the machine-readable zone.
Json cardBack(double cardW) {
    Json card = Json::array();
    const double cardH = cardW / 1.586, x0 = -cardW / 2, y0 = -cardH / 2, u = cardW / 100;
    // The machine-readable zone's three lines at 42, 48.5 and 55 u, above the square at the top
    // right and the chip at the top left.
    for (int i = 0; i < 3; ++i) card.push_back(filledRect(x0 + 6 * u, y0 + (42 + 6.5 * i) * u, 88 * u, 3.6 * u, 0.8 * u, cardLine));
    card.push_back(filledRect(x0 + 74 * u, y0 + 7 * u, 19 * u, 19 * u, 1 * u, cardLine));
    card.push_back(filledRect(x0 + 8 * u, y0 + 10 * u, 16 * u, 13 * u, 2.5 * u, UIColor(0.86, 0.71, 0.35)));
    card.push_back(filledRect(x0, y0, cardW, cardH, 5 * u, cardPaper));
    return card;
}

Json documentGuide() {
    constexpr int w = 360, h = 240, frames = 90;
    constexpr double cardW = 200, cardH = cardW / 1.586;
    Json card = cardFront(cardW);

    // The frame's corners, fixed.
    Json corners = Json::array();
    // The frame sits 12 points outside the centred card: with a 200 × 126.1 card in 360 × 240, fx
    // = 68, fy ≈ 44.9, fw = 224 and fh ≈ 150.1.
    const double fx = w / 2.0 - cardW / 2 - 12, fy = h / 2.0 - cardH / 2 - 12, fw = cardW + 24, fh = cardH + 24, arm = 22;
    for (double cx : {fx, fx + fw})
        for (double cy : {fy, fy + fh}) {
            double dx = cx == fx ? arm : -arm, dy = cy == fy ? arm : -arm;
            corners.push_back(strokedPath({{{cx + dx, cy}}, {{cx, cy}}, {{cx, cy + dy}}}, 5, palette::brand));
        }

    // The tick stroke comes before the green disc, so it is drawn on top of it.
    Json tick = Json::array({strokedPath({{{-8, 1}}, {{-2, 8}}, {{9, -6}}}, 4.5, white), filledEllipse(0, 0, 34, palette::success)});

    Json layers = Json::array();
    // The tick sits 6 points inside the frame's top-right corner. It grows from 40% to 100% over
    // frames 44–52, fades in by frame 50, holds until 82 and is gone by 88.
    layers.push_back(layer(1, "tick",
                           layerTransform(still({fx + fw - 6, fy + 6, 0}), moving({{44, {40, 40, 100}}, {52, {100, 100, 100}}}),
                                          still(0), moving({{44, 0}, {50, 100}, {82, 100}, {88, 0}})),
                           std::move(tick), frames));
    // The card slides from (259.2, 168) to the centre over frames 0–38, growing from 55% to 100%
    // and turning from 18 to 0, then fades out over frames 84–90.
    layers.push_back(layer(2, "card",
                           layerTransform(moving({{0, {w * 0.72, h * 0.70, 0}}, {38, {w / 2.0, h / 2.0, 0}}}),
                                          moving({{0, {55, 55, 100}}, {38, {100, 100, 100}}}), moving({{0, 18}, {38, 0}}),
                                          moving({{0, 100}, {84, 100}, {90, 0}})),
                           std::move(card), frames));
    layers.push_back(layer(3, "frame", layerTransform(still({0, 0, 0}), still({100, 100, 100}), still(0), still(100)),
                           std::move(corners), frames));
    return Json{{"v", "5.7.4"}, {"fr", 30}, {"ip", 0},           {"op", frames},           {"w", w},
                {"h", h},       {"nm", "document guide"}, {"ddd", 0}, {"assets", Json::array()}, {"layers", std::move(layers)}};
}

// The side switch: the card turns over from its front to its back under a turning arrow.
Json cardFlip() {
    constexpr int w = 280, h = 248, frames = 90;
    constexpr double cardW = 210;
    // Front and back share one centre, so the turn-over appears to happen in place.
    const Json centre = still({w / 2.0, h / 2.0 + 22, 0});
    Json arrow = Json::array({strokedPath({{{w / 2.0 + 52, 44}}, {{w / 2.0 + 62, 34}}, {{w / 2.0 + 52, 24}}}, 5, palette::brand)});
    // The arrow's curve: two points whose 30-point tangents bow the stroke into an arc under the
    // chevron.
    Json arc = Json{{"ty", "gr"},
                    {"it", Json::array({Json{{"ty", "sh"},
                                             {"ks", still(Json{{"i", Json::array({{0, 0}, {-30, 0}})},
                                                               {"o", Json::array({{30, 0}, {0, 0}})},
                                                               {"v", Json::array({{w / 2.0 - 60, 50}, {w / 2.0 + 60, 34}})},
                                                               {"c", false}})}},
                                        Json{{"ty", "st"}, {"c", still(colour(palette::brand))}, {"o", still(100)},
                                             {"w", still(5)}, {"lc", 2}, {"lj", 2}},
                                        groupTransform()})}};
    arrow.push_back(std::move(arc));
    Json layers = Json::array();
    layers.push_back(layer(1, "arrow", layerTransform(still({0, 0, 0}), still({100, 100, 100}), still(0), still(100)),
                           std::move(arrow), frames));
    // The front narrows to zero width over frames 10–32 and vanishes at 33.
    layers.push_back(layer(2, "front",
                           layerTransform(centre, moving({{10, {100, 100, 100}}, {32, {0, 100, 100}}}), still(0),
                                          moving({{0, 100}, {32, 100}, {33, 0}})),
                           cardFront(cardW), frames));
    // The back is hidden until frame 32, shows from 33 as it widens from zero to full over frames
    // 32–54, and fades out over frames 84–90.
    layers.push_back(layer(3, "back",
                           layerTransform(centre, moving({{32, {0, 100, 100}}, {54, {100, 100, 100}}}), still(0),
                                          moving({{0, 0}, {32, 0}, {33, 100}, {84, 100}, {90, 0}})),
                           cardBack(cardW), frames));
    return Json{{"v", "5.7.4"}, {"fr", 30}, {"ip", 0},       {"op", frames},           {"w", w},
                {"h", h},       {"nm", "card flip"}, {"ddd", 0}, {"assets", Json::array()}, {"layers", std::move(layers)}};
}

// Cairo's PNG stream callback: each chunk is appended to the string passed as the closure, and
// success is always reported.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string chipPositionPNG() {
    constexpr int w = 360, h = 300, pixelsPerPoint = 2;
    // At 2 pixels per point this gives a 720 × 600 pixel PNG.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * pixelsPerPoint, h * pixelsPerPoint);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, pixelsPerPoint, pixelsPerPoint);
    paintChipPosition(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(surface, appendBytes, &png);
    cairo_surface_destroy(surface);
    return png;
}

// Every picture is drawn once, here, and shared from then on.
HostImages::HostImages()
    : tooSmall_(tooSmallCard()),
      cutOff_(cutOffCard()),
      blurred_(blurredCard()),
      selfieGuide_(selfieGuide()),
      chipIcon_(chipIcon()),
      scanIcon_(scanIcon()),
      checked_(checkedMark()),
      unchecked_(uncheckedMark()) {}

HostAnimations::HostAnimations(const std::filesystem::path& folder) {
    // An empty folder writes nothing and leaves bundle_ unset, so named then gives no
    // configuration.
    if (folder.empty()) return;
    std::ofstream(folder / (std::string(documentGuideName) + ".json")) << documentGuide().dump();
    std::ofstream(folder / (std::string(cardFlipName) + ".json")) << cardFlip().dump();
    // The bundle is opened only after both files are written, so it finds them.
    bundle_ = tvx::platform::Bundle::open(folder);
}

std::optional<tvx::TVXJsonConfiguration> HostAnimations::named(const char* name) const {
    // Without a bundle there is nowhere to load the animation from.
    if (!bundle_) return std::nullopt;
    tvx::TVXJsonConfiguration config;
    config.jsonName = name;
    config.bundle = bundle_;
    return config;
}

ScratchFolder::ScratchFolder() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "tavrex-demo-XXXXXX").string();
    // mkdtemp replaces the XXXXXX and creates the folder; when it fails, path_ stays empty.
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // Removes the folder with everything in it; errors are kept in ec rather than thrown from the
    // destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace demo
