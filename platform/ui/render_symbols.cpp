// System symbols drawn as simple vector shapes in a 24 × 24 box, in the source colour.

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "platform/ui/render_painter.h"

namespace tvx::platform::render {
namespace {

constexpr double pi = std::numbers::pi;

// A new sub-path keeps the arc from being joined by a line to the previous current point.
void circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * pi);
    cairo_close_path(cr);
}

// The first point starts a sub-path and the rest extend it; the shape is always closed back to its
// start.
void poly(cairo_t* cr, std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (auto [x, y] : points) {
        if (first) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
        first = false;
    }
    cairo_close_path(cr);
}

// Rounds all four corners, the default of addRoundedRect.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) { addRoundedRect(cr, {x, y, w, h}, r); }

// Round caps and joins; cairo_stroke also clears the path, so each shape begins from an empty
// path.
void stroke(cairo_t* cr, double width = 2) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// Even-odd makes shapes nested inside another shape fill as holes; the rule is then reset to
// winding, cairo's default, so later fills in the same symbol are unaffected.
void fillEvenOdd(cairo_t* cr) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

// A landscape: a frame with a sun and two hills.
void photo(cairo_t* cr, bool filled) {
    // One path of frame, sun and hills filled even-odd, so the sun and hills appear as cut-outs in
    // a solid frame.
    if (filled) {
        roundRect(cr, 2, 4, 20, 16, 3);
        circle(cr, 8, 9, 2);
        poly(cr, {{4, 18}, {10, 11}, {14, 15}, {16, 13}, {20, 18}});
        fillEvenOdd(cr);
        return;
    }
    // The outline sits half a unit inside the filled frame's box, so the 1.6-wide stroke stays
    // close to the same outer edge.
    roundRect(cr, 2.5, 4.5, 19, 15, 3);
    stroke(cr, 1.6);
    circle(cr, 8, 9, 1.8);
    cairo_fill(cr);
    poly(cr, {{4.5, 17.5}, {10, 11}, {14, 15}, {16, 13}, {19.5, 17.5}});
    cairo_fill(cr);
}

void document(cairo_t* cr) {
    cairo_move_to(cr, 5, 2.5);
    cairo_line_to(cr, 14, 2.5);
    cairo_line_to(cr, 19, 7.5);
    cairo_line_to(cr, 19, 21.5);
    cairo_line_to(cr, 5, 21.5);
    cairo_close_path(cr);
    // The second sub-path draws the folded corner and is stroked together with the outline.
    cairo_move_to(cr, 14, 2.5);
    cairo_line_to(cr, 14, 7.5);
    cairo_line_to(cr, 19, 7.5);
    stroke(cr, 1.6);
}

void bolt(cairo_t* cr) {
    poly(cr, {{14, 1}, {4, 14}, {11, 14}, {9, 23}, {20, 9}, {13, 9}});
    cairo_fill(cr);
}

const std::map<std::string, std::function<void(cairo_t*)>>& symbols() {
    // Built once on first use; names are matched exactly, and a name not in the map is reported
    // back as unknown.
    static const std::map<std::string, std::function<void(cairo_t*)>> table{
        {"info.circle",
         [](cairo_t* cr) {
             circle(cr, 12, 12, 10);
             stroke(cr, 1.8);
             circle(cr, 12, 7.5, 1.4);
             cairo_fill(cr);
             cairo_move_to(cr, 12, 11);
             cairo_line_to(cr, 12, 17.5);
             stroke(cr, 2.2);
         }},
        {"photo", [](cairo_t* cr) { photo(cr, false); }},
        {"photo.fill", [](cairo_t* cr) { photo(cr, true); }},
        {"play.circle.fill",
         [](cairo_t* cr) {
             circle(cr, 12, 12, 11);
             // Even-odd fill cuts the triangle out of the disc.
             poly(cr, {{9.5, 7}, {17.5, 12}, {9.5, 17}});
             fillEvenOdd(cr);
         }},
        {"video.fill",
         [](cairo_t* cr) {
             roundRect(cr, 1, 6, 15, 12, 3);
             cairo_fill(cr);
             poly(cr, {{17, 10.5}, {23, 6.5}, {23, 17.5}, {17, 13.5}});
             cairo_fill(cr);
         }},
        {"bolt.fill", bolt},
        {"bolt.slash.fill",
         [](cairo_t* cr) {
             bolt(cr);
             // Clears a wide band along the slash so that a gap separates the bolt from the thin
             // slash drawn next; save/restore returns the operator to its previous setting before
             // that slash is drawn.
             cairo_save(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             cairo_move_to(cr, 3, 2);
             cairo_line_to(cr, 22, 22);
             stroke(cr, 4);
             cairo_restore(cr);
             cairo_move_to(cr, 3, 2);
             cairo_line_to(cr, 22, 22);
             stroke(cr, 2);
         }},
        {"doc.questionmark",
         [](cairo_t* cr) {
             document(cr);
             // With y pointing down, the arc starts at the left (9.4, 11), passes over the top and
             // ends at pi/3, near (13.3, 13.25); the line then drops to (12, 15) to finish the
             // question mark's hook.
             cairo_arc(cr, 12, 11, 2.6, -pi, pi / 3);
             cairo_line_to(cr, 12, 15);
             stroke(cr, 1.6);
             circle(cr, 12, 18, 1.1);
             cairo_fill(cr);
         }},
        {"doc.text.viewfinder",
         [](cairo_t* cr) {
             // Each entry is a corner with (dx, dy) pointing inwards; for (22, 2, −1, 1) the
             // bracket runs (22, 7) → (22, 2) → (17, 2).
             for (auto [x, y, dx, dy] : {std::array<double, 4>{2, 2, 1, 1}, {22, 2, -1, 1}, {2, 22, 1, -1}, {22, 22, -1, -1}}) {
                 cairo_move_to(cr, x, y + 5 * dy);
                 cairo_line_to(cr, x, y);
                 cairo_line_to(cr, x + 5 * dx, y);
             }
             stroke(cr, 1.8);
             roundRect(cr, 7, 6, 10, 12, 1.5);
             stroke(cr, 1.4);
             for (double y : {9.5, 12.0, 14.5}) {
                 cairo_move_to(cr, 9.5, y);
                 cairo_line_to(cr, 14.5, y);
             }
             stroke(cr, 1.2);
         }},
        {"person.badge.key",
         [](cairo_t* cr) {
             circle(cr, 9, 7, 4);
             cairo_fill(cr);
             cairo_move_to(cr, 1, 21);
             // The head's shoulders: a curve bulging upward between (1, 21) and (17, 21), closed
             // along the bottom.
             cairo_curve_to(cr, 1, 14, 17, 14, 17, 21);
             cairo_close_path(cr);
             cairo_fill(cr);
             // The key's ring at the right; the stem below it starts at the ring's bottom edge, y
             // = 12 + 2.6.
             circle(cr, 19, 12, 2.6);
             stroke(cr, 1.5);
             cairo_move_to(cr, 19, 14.6);
             cairo_line_to(cr, 19, 22);
             cairo_move_to(cr, 19, 19);
             cairo_line_to(cr, 21.5, 19);
             stroke(cr, 1.5);
         }},
        {"face.smiling",
         [](cairo_t* cr) {
             circle(cr, 12, 12, 10);
             stroke(cr, 1.8);
             circle(cr, 8.5, 9.5, 1.3);
             circle(cr, 15.5, 9.5, 1.3);
             cairo_fill(cr);
             // Angles grow clockwise with y down, so 0.15pi to 0.85pi traces the lower half of the
             // circle, the smile.
             cairo_arc(cr, 12, 12.5, 5, pi * 0.15, pi * 0.85);
             stroke(cr, 1.8);
         }},
        {"wave.3.right",
         [](cairo_t* cr) {
             circle(cr, 4, 12, 1.6);
             cairo_fill(cr);
             for (double r : {5.0, 10.0, 15.0}) {
                 // Each arc starts its own sub-path so the three arcs are not joined to each
                 // other.
                 cairo_new_sub_path(cr);
                 cairo_arc(cr, 4, 12, r, -pi / 4, pi / 4);
             }
             stroke(cr, 1.8);
         }},
        {"square.stack.3d.up",
         [](cairo_t* cr) {
             // Three diamonds from the bottom layer (dy = 8) up to the top one, each stroked
             // before the next is built.
             for (double dy : {8.0, 4.0, 0.0}) {
                 poly(cr, {{12, 2 + dy}, {21, 7 + dy}, {12, 12 + dy}, {3, 7 + dy}});
                 stroke(cr, 1.5);
             }
         }},
        {"chevron.left",
         [](cairo_t* cr) {
             cairo_move_to(cr, 15, 4);
             cairo_line_to(cr, 7, 12);
             cairo_line_to(cr, 15, 20);
             stroke(cr, 2.4);
         }},
        {"chevron.right",
         [](cairo_t* cr) {
             cairo_move_to(cr, 9, 4);
             cairo_line_to(cr, 17, 12);
             cairo_line_to(cr, 9, 20);
             stroke(cr, 2.4);
         }},
        {"xmark",
         [](cairo_t* cr) {
             cairo_move_to(cr, 5, 5);
             cairo_line_to(cr, 19, 19);
             cairo_move_to(cr, 19, 5);
             cairo_line_to(cr, 5, 19);
             stroke(cr, 2.4);
         }},
        {"checkmark",
         [](cairo_t* cr) {
             cairo_move_to(cr, 4, 12.5);
             cairo_line_to(cr, 9.5, 18);
             cairo_line_to(cr, 20, 6);
             stroke(cr, 2.4);
         }},
        {"checkmark.circle.fill",
         [](cairo_t* cr) {
             circle(cr, 12, 12, 11);
             cairo_fill(cr);
             cairo_save(cr);
             // Clear erases the check from the filled disc inside the symbol's group, leaving a
             // see-through mark.
             cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             cairo_move_to(cr, 7, 12.5);
             cairo_line_to(cr, 10.5, 16);
             cairo_line_to(cr, 17, 8.5);
             stroke(cr, 2.2);
             cairo_restore(cr);
         }},
        {"xmark.circle.fill",
         [](cairo_t* cr) {
             circle(cr, 12, 12, 11);
             cairo_fill(cr);
             cairo_save(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             cairo_move_to(cr, 8, 8);
             cairo_line_to(cr, 16, 16);
             cairo_move_to(cr, 16, 8);
             cairo_line_to(cr, 8, 16);
             stroke(cr, 2.2);
             cairo_restore(cr);
         }},
        {"exclamationmark.triangle.fill",
         [](cairo_t* cr) {
             poly(cr, {{12, 2}, {23, 21}, {1, 21}});
             cairo_fill(cr);
             cairo_save(cr);
             // Both the bar and the dot are cleared from the triangle before restore returns the
             // operator.
             cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             cairo_move_to(cr, 12, 8.5);
             cairo_line_to(cr, 12, 14);
             stroke(cr, 2.2);
             circle(cr, 12, 17.5, 1.3);
             cairo_fill(cr);
             cairo_restore(cr);
         }},
        {"camera.fill",
         [](cairo_t* cr) {
             roundRect(cr, 1, 6, 22, 15, 3);
             poly(cr, {{8, 6}, {9.5, 3}, {14.5, 3}, {16, 6}});
             circle(cr, 12, 13.5, 4.5);
             // The bump on the body's top edge only touches it, so it fills solid; the lens inside
             // the body becomes a hole.
             fillEvenOdd(cr);
         }},
    };
    return table;
}

}  // namespace

bool drawSymbol(cairo_t* cr, const std::string& name, CGRect rect) {
    const auto& table = symbols();
    auto it = table.find(name);
    if (it == table.end()) return false;
    // Uniform scale from the 24-unit box to the shorter side: a 48 × 30 rect gives k = 1.25, a 30
    // × 30 symbol centred in it.
    double k = std::min(rect.width(), rect.height()) / 24;
    // A known name with an empty rect draws nothing but still returns true, so the caller does not
    // draw a placeholder.
    if (k <= 0) return true;
    cairo_save(cr);
    // Translates so the box's centre (12, 12) lands on the rect's centre once scaled.
    cairo_translate(cr, rect.midX() - 12 * k, rect.midY() - 12 * k);
    cairo_scale(cr, k, k);
    // Symbols with cut-outs clear inside their own group, not what lies under them.
    cairo_push_group(cr);
    it->second(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    // pop_group_to_source replaced the caller's source; restore brings that source back together
    // with the transform.
    cairo_restore(cr);
    return true;
}

}  // namespace tvx::platform::render
