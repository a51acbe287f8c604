/*
 * Rasterises a view's layer tree into a straight-alpha BGRA PixelBuffer. renderLayerTree creates a
 * scaled ARGB32 surface, fills a Painter with the context, scale and a layer-to-view map built by
 * addViews, then calls drawLayer on the root layer and unpremultiplies the result. drawLayer
 * recurses through sublayers, drawing for each the shadow, background, contents, shape or
 * gradient, view content through drawViewContent, sublayers, border, and finally any opacity and
 * mask composite. The Painter's stack holds the layers currently being drawn so that a cycle is
 * cut off. writePNGFile then writes a buffer out as a PNG.
 */
#include "platform/ui/renderer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

#include "platform/image/codecs.h"
#include "platform/ui/application.h"
#include "platform/ui/render_painter.h"

namespace tvx::platform {
namespace render {
namespace {

// A pattern colour's image as a repeating cairo pattern.
cairo_pattern_t* patternOf(const UIColor::Pattern& pattern) {
    // The tile is clamped to 1–2048 pixels a side and sampled at pixel centres. A pattern without
    // a sampler is clear.
    int w = std::clamp(static_cast<int>(std::ceil(pattern.size.width)), 1, 2048);
    int h = std::clamp(static_cast<int>(std::ceil(pattern.size.height)), 1, 2048);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            UIColor c = pattern.sample ? pattern.sample(x + 0.5, y + 0.5) : UIColor::clear();
            double a = std::clamp(c.alpha(), 0.0, 1.0);
            // Premultiplies. Example: colour (1, 0.5, 0) at alpha 0.5 gives A 128, R 128, G
            // lround(63.75) = 64, B 0.
            auto byte = [&](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * a * 255)); };
            row[x] = (static_cast<std::uint32_t>(std::lround(a * 255)) << 24) | (byte(c.red()) << 16) |
                     (byte(c.green()) << 8) | byte(c.blue());
        }
    }
    cairo_surface_mark_dirty(s);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    cairo_surface_destroy(s);
    // The tile repeats across whatever is filled, starting from the user-space origin.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    return p;
}

// A pattern colour counts as visible even when its alpha is 0.
bool isClear(const std::optional<UIColor>& c) { return !c || (c->alpha() <= 0 && !c->patternImage()); }

// Cumulative lengths along a flattened path, for partial strokes.
struct FlatPath {
    struct Segment {
        CGPoint from, to;
        // True for the first segment after a move or a close, which lets trimPath begin a new
        // subpath there.
        bool startsSubpath;
    };
    std::vector<Segment> segments;
    double length = 0;
};

FlatPath flatten(cairo_t* cr) {
    FlatPath flat;
    // Flattening turns curves into lines, so the walk below meets only move, line and close
    // records, stepping by each record's header length.
    cairo_path_t* path = cairo_copy_path_flat(cr);
    CGPoint current{}, start{};
    bool fresh = true;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& d = path->data[i];
        switch (d.header.type) {
            case CAIRO_PATH_MOVE_TO:
                current = start = {path->data[i + 1].point.x, path->data[i + 1].point.y};
                fresh = true;
                break;
            case CAIRO_PATH_LINE_TO: {
                CGPoint to{path->data[i + 1].point.x, path->data[i + 1].point.y};
                flat.segments.push_back({current, to, fresh});
                flat.length += (to - current).length();
                current = to;
                fresh = false;
                break;
            }
            case CAIRO_PATH_CLOSE_PATH:
                // A close adds its return segment only when the current point is away from the
                // subpath start.
                if (!(current == start)) {
                    flat.segments.push_back({current, start, fresh});
                    flat.length += (start - current).length();
                }
                current = start;
                fresh = true;
                break;
            default:
                break;
        }
    }
    cairo_path_destroy(path);
    return flat;
}

// Replaces the current path with the part between the fractions `from` and `to` of its length.
void trimPath(cairo_t* cr, double from, double to) {
    FlatPath flat = flatten(cr);
    cairo_new_path(cr);
    // The path is cleared first, so an empty or inverted range leaves nothing to stroke.
    if (flat.length <= 0 || to <= from) return;
    // Example: a 10-sided square has length 40, so the fractions 0.3–0.6 become a = 12 and b = 24.
    // Segment 0–10 is skipped. Segment 10–20 runs from t0 0.2 to 1. Segment 20–30 continues from 0
    // to t1 0.4 with a plain line_to.
    double a = std::clamp(from, 0.0, 1.0) * flat.length, b = std::clamp(to, 0.0, 1.0) * flat.length;
    double walked = 0;
    bool drawing = false;
    for (const auto& s : flat.segments) {
        double len = (s.to - s.from).length();
        double s0 = walked, s1 = walked + len;
        walked = s1;
        if (s1 < a || s0 > b || len <= 0) {
            // A skipped segment that starts a subpath ends any run, so the next drawn piece begins
            // with a move.
            drawing = drawing && !s.startsSubpath;
            continue;
        }
        double t0 = std::max(0.0, (a - s0) / len), t1 = std::min(1.0, (b - s0) / len);
        CGPoint p0 = s.from + (s.to - s.from) * t0, p1 = s.from + (s.to - s.from) * t1;
        // A move is needed at the start of a run, at a new subpath, and wherever the segment's
        // start was trimmed.
        if (!drawing || s.startsSubpath || t0 > 0) cairo_move_to(cr, p0.x, p0.y);
        cairo_line_to(cr, p1.x, p1.y);
        drawing = true;
    }
}

void drawShapeLayer(Painter& p, const CAShapeLayer& shape, UIUserInterfaceStyle style) {
    const std::optional<UIBezierPath> path = shape.presentationPath();
    if (!path || path->isEmpty()) return;
    cairo_t* cr = p.cr;
    cairo_save(cr);
    if (!isClear(shape.fillColor)) {
        cairo_new_path(cr);
        addPath(cr, *path);
        // Even-odd filling is used if either the layer or the path asks for it.
        bool evenOdd = shape.fillRule == CAShapeLayerFillRule::evenOdd || path->usesEvenOddFillRule;
        cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        setSource(cr, *shape.fillColor, style);
        cairo_fill(cr);
    }
    // The presentation values let animated strokeStart and strokeEnd show. The path is trimmed
    // only when they cut off part of it, and an end at or before the start draws no stroke.
    double start = shape.presentationValue("strokeStart"), end = shape.presentationValue("strokeEnd");
    if (!isClear(shape.strokeColor) && shape.lineWidth > 0 && end > start) {
        cairo_new_path(cr);
        addPath(cr, *path);
        if (start > 0 || end < 1) trimPath(cr, start, end);
        cairo_set_line_width(cr, shape.lineWidth);
        switch (shape.lineCap) {
            case CAShapeLayerLineCap::butt: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
            case CAShapeLayerLineCap::round: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
            case CAShapeLayerLineCap::square: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
        }
        switch (shape.lineJoin) {
            case CAShapeLayerLineJoin::miter: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
            case CAShapeLayerLineJoin::round: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
            case CAShapeLayerLineJoin::bevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
        }
        setSource(cr, *shape.strokeColor, style);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void drawGradientLayer(Painter& p, const CAGradientLayer& g, UIUserInterfaceStyle style) {
    if (g.colors.empty()) return;
    CGRect b = g.bounds();
    cairo_t* cr = p.cr;
    // Start and end points are unit coordinates scaled by the bounds size.
    cairo_pattern_t* pat = cairo_pattern_create_linear(g.startPoint.x * b.width(), g.startPoint.y * b.height(),
                                                       g.endPoint.x * b.width(), g.endPoint.y * b.height());
    // Locations are used only when there is one per colour. Otherwise stops are spread evenly:
    // three colours sit at 0, 0.5 and 1, and a single colour at 0.
    bool useLocations = g.locations && g.locations->size() == g.colors.size();
    for (std::size_t i = 0; i < g.colors.size(); ++i) {
        double at = useLocations ? (*g.locations)[i]
                                 : (g.colors.size() == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(g.colors.size() - 1));
        UIColor c = g.colors[i].resolved(style);
        cairo_pattern_add_color_stop_rgba(pat, at, c.red(), c.green(), c.blue(), c.alpha());
    }
    // Pad keeps the end colours beyond the two points. The fill is clipped to the rounded bounds.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_save(cr);
    addRoundedRect(cr, b, g.cornerRadius, g.maskedCorners);
    cairo_set_source(cr, pat);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pat);
}

// Three box blurs of an 8-bit alpha plane (close to a Gaussian of the given radius).
void blurAlpha(std::vector<std::uint8_t>& a, int w, int h, int stride, int radius) {
    if (radius < 1) return;
    std::vector<std::uint8_t> tmp(a.size());
    // Each box spans 2r+1 pixels with r half the radius. Example: radius 6 gives r 3 and a 7-pixel
    // window, while radius 1 still gives r 1.
    int r = std::max(1, radius / 2);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            int sum = 0;
            // A running sum slides the window. Indices beyond the row are clamped to its edge
            // pixels, so the edges are not darkened.
            for (int x = -r; x <= r; ++x) sum += a[static_cast<std::size_t>(y) * stride + std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                tmp[static_cast<std::size_t>(y) * stride + x] = static_cast<std::uint8_t>(sum / (2 * r + 1));
                sum += a[static_cast<std::size_t>(y) * stride + std::min(x + r + 1, w - 1)];
                sum -= a[static_cast<std::size_t>(y) * stride + std::max(x - r, 0)];
            }
        }
        // The vertical pass reads the horizontal result in tmp and writes back into a, so each
        // pass blurs both axes.
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int y = -r; y <= r; ++y) sum += tmp[static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * stride + x];
            for (int y = 0; y < h; ++y) {
                a[static_cast<std::size_t>(y) * stride + x] = static_cast<std::uint8_t>(sum / (2 * r + 1));
                sum += tmp[static_cast<std::size_t>(std::min(y + r + 1, h - 1)) * stride + x];
                sum -= tmp[static_cast<std::size_t>(std::max(y - r, 0)) * stride + x];
            }
        }
    }
}

// The layer's shadow: its shadow path, or its rounded bounds when it paints a background.
void drawShadow(Painter& p, const CALayer& layer, UIUserInterfaceStyle style) {
    // A layer that clips to its bounds casts no shadow here.
    if (layer.shadowOpacity <= 0 || isClear(layer.shadowColor) || layer.masksToBounds) return;
    // Only a shadow path or a visible background gives a shape. Contents or sublayers alone cast
    // nothing.
    bool hasShape = layer.shadowPath.has_value() || !isClear(layer.backgroundColor);
    if (!hasShape) return;
    CGRect b = layer.bounds();
    // The margin leaves room for the blur. Example: radius 5 gives margin 12, and 100×50 bounds at
    // scale 2 give a 248×148 pixel plane.
    CGFloat margin = layer.shadowRadius * 2 + 2;
    double s = p.scale;
    int w = static_cast<int>(std::ceil((b.width() + 2 * margin) * s));
    int h = static_cast<int>(std::ceil((b.height() + 2 * margin) * s));
    // Planes above 40 million pixels are skipped.
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > 40'000'000) return;
    cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* acr = cairo_create(alpha);
    cairo_scale(acr, s, s);
    cairo_translate(acr, margin, margin);
    if (layer.shadowPath) {
        addPath(acr, *layer.shadowPath);
    } else {
        addRoundedRect(acr, b, layer.cornerRadius, layer.maskedCorners);
    }
    cairo_set_source_rgba(acr, 0, 0, 0, 1);
    cairo_fill(acr);
    cairo_destroy(acr);
    cairo_surface_flush(alpha);
    int stride = cairo_image_surface_get_stride(alpha);
    unsigned char* data = cairo_image_surface_get_data(alpha);
    std::vector<std::uint8_t> plane(data, data + static_cast<std::size_t>(stride) * h);
    // The blur radius is converted to device pixels because the plane is at device resolution.
    blurAlpha(plane, w, h, stride, static_cast<int>(std::lround(layer.shadowRadius * s)));
    std::copy(plane.begin(), plane.end(), data);
    cairo_surface_mark_dirty(alpha);

    cairo_t* cr = p.cr;
    cairo_save(cr);
    UIColor c = layer.shadowColor->resolved(style);
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * layer.shadowOpacity);
    // The plane sits at the shadow offset less the margin and is scaled back by 1/s, so one plane
    // pixel covers one device pixel.
    cairo_translate(cr, layer.shadowOffset.width - margin, layer.shadowOffset.height - margin);
    cairo_scale(cr, 1 / s, 1 / s);
    cairo_mask_surface(cr, alpha, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(alpha);
}

void placeLayer(cairo_t* cr, const CALayer& layer) {
    cairo_translate(cr, layer.frame.minX(), layer.frame.minY());
    const CGAffineTransform& t = layer.affineTransform;
    if (!t.isIdentity()) {
        // The affine transform pivots on the frame's centre.
        CGFloat cx = layer.frame.width() / 2, cy = layer.frame.height() / 2;
        cairo_translate(cr, cx, cy);
        cairo_matrix_t m;
        cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
        cairo_transform(cr, &m);
        cairo_translate(cr, -cx, -cy);
    }
}

// A transform whose determinant is within 1e-9 of zero, such as a scale by 0, counts as singular.
bool invertible(const CGAffineTransform& t) { return std::fabs(t.a * t.d - t.b * t.c) > 1e-9; }

}  // namespace

void Painter::addViews(UIView& root) {
    // Maps each layer in the subtree to its view. Mapping the same layer again overwrites the
    // entry.
    views[root.layer().get()] = &root;
    for (const auto& s : root.subviews()) addViews(*s);
}

void setSource(cairo_t* cr, const UIColor& color, UIUserInterfaceStyle style) {
    // Pattern colours are sampled without resolving by style. The pattern is released right after
    // being set, since cairo's source keeps its own reference.
    if (const auto& pattern = color.patternImage()) {
        cairo_pattern_t* p = patternOf(*pattern);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        return;
    }
    UIColor c = color.resolved(style);
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
}

void addRoundedRect(cairo_t* cr, CGRect r, CGFloat radius, unsigned corners) {
    // Example: radius 15 on a 40×20 rect is clamped to 10. A radius of 0 or an empty corner mask
    // gives a plain rectangle.
    radius = std::clamp<CGFloat>(radius, 0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0 || corners == 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    auto rad = [&](unsigned corner) { return (corners & corner) ? radius : 0.0; };
    const double pi = std::numbers::pi;
    // Each corner whose CACornerMask bit is clear stays square. The outline runs clockwise on
    // screen from the top-left corner.
    CGFloat tl = rad(CACornerMask::minXMinY), tr = rad(CACornerMask::maxXMinY), bl = rad(CACornerMask::minXMaxY),
            br = rad(CACornerMask::maxXMaxY);
    // A new subpath keeps the outline from joining any previous current point.
    cairo_new_sub_path(cr);
    cairo_move_to(cr, r.minX() + tl, r.minY());
    cairo_line_to(cr, r.maxX() - tr, r.minY());
    if (tr > 0) cairo_arc(cr, r.maxX() - tr, r.minY() + tr, tr, -pi / 2, 0);
    cairo_line_to(cr, r.maxX(), r.maxY() - br);
    if (br > 0) cairo_arc(cr, r.maxX() - br, r.maxY() - br, br, 0, pi / 2);
    cairo_line_to(cr, r.minX() + bl, r.maxY());
    if (bl > 0) cairo_arc(cr, r.minX() + bl, r.maxY() - bl, bl, pi / 2, pi);
    cairo_line_to(cr, r.minX(), r.minY() + tl);
    if (tl > 0) cairo_arc(cr, r.minX() + tl, r.minY() + tl, tl, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void addPath(cairo_t* cr, const UIBezierPath& path) {
    using K = UIBezierPath::Element::Kind;
    for (const auto& e : path.elements()) {
        switch (e.kind) {
            case K::move: cairo_move_to(cr, e.point.x, e.point.y); break;
            case K::line: cairo_line_to(cr, e.point.x, e.point.y); break;
            case K::curve:
                if (!cairo_has_current_point(cr)) cairo_move_to(cr, e.control1.x, e.control1.y);
                cairo_curve_to(cr, e.control1.x, e.control1.y, e.control2.x, e.control2.y, e.point.x, e.point.y);
                break;
            case K::close: cairo_close_path(cr); break;
            case K::arc:
                // An arc with no radius is dropped. Clockwise maps to cairo_arc because y grows
                // downward.
                if (e.arc.radius <= 0) break;
                if (e.arc.clockwise) cairo_arc(cr, e.arc.center.x, e.arc.center.y, e.arc.radius, e.arc.startAngle, e.arc.endAngle);
                else cairo_arc_negative(cr, e.arc.center.x, e.arc.center.y, e.arc.radius, e.arc.startAngle, e.arc.endAngle);
                break;
            case K::rect: addRoundedRect(cr, e.rect.rect, e.rect.cornerRadius); break;
            case K::oval: {
                const CGRect& r = e.rect.rect;
                if (r.width() <= 0 || r.height() <= 0) break;
                // The save and restore undo only the scale. The arc is already stored in device
                // space, so the ellipse stays in the path.
                cairo_save(cr);
                cairo_new_sub_path(cr);
                cairo_translate(cr, r.midX(), r.midY());
                cairo_scale(cr, r.width() / 2, r.height() / 2);
                cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
                cairo_close_path(cr);
                cairo_restore(cr);
                break;
            }
        }
    }
}

void drawLayer(Painter& p, const CALayer& layer, UIUserInterfaceStyle style, bool root) {
    if (layer.isHidden) return;
    UIView* view = p.viewOf(layer);
    if (view && view->isHidden()) return;
    // A layer already on the stack is being drawn further up, for example as its own mask or an
    // ancestor, so it is skipped to stop endless recursion.
    if (std::find(p.stack.begin(), p.stack.end(), &layer) != p.stack.end()) return;
    double opacity = std::clamp(layer.presentationValue("opacity"), 0.0, 1.0);
    if (opacity <= 0.001) return;
    // A singular transform skips a non-root layer, which keeps the matrix calls in placeLayer
    // valid.
    if (!root && !invertible(layer.affineTransform)) return;
    // A view's own interface style replaces the inherited one for this layer and everything below
    // it.
    if (view) style = view->effectiveUserInterfaceStyle();
    p.stack.push_back(&layer);

    cairo_t* cr = p.cr;
    cairo_save(cr);
    // The root is drawn at the surface origin, ignoring its frame and transform.
    if (!root) placeLayer(cr, layer);
    // Opacity or a mask sends all content to an offscreen group, so overlapping sublayers fade or
    // mask as one image.
    bool group = opacity < 1 || layer.mask;
    if (group) cairo_push_group(cr);
    // The shadow goes down first, beneath the background.
    drawShadow(p, layer, style);

    CGRect b = layer.bounds();
    if (!isClear(layer.backgroundColor)) {
        addRoundedRect(cr, b, layer.cornerRadius, layer.maskedCorners);
        setSource(cr, *layer.backgroundColor, style);
        cairo_fill(cr);
    }
    // This inner save limits the masksToBounds clip to contents, shape, view content and
    // sublayers. The border is drawn after it is restored.
    cairo_save(cr);
    if (layer.masksToBounds) {
        addRoundedRect(cr, b, layer.cornerRadius, layer.maskedCorners);
        cairo_clip(cr);
    }
    if (layer.contents) {
        // Gravities other than the two aspect ones stretch the contents. Contents are clipped to
        // the rounded bounds even without masksToBounds.
        UIViewContentMode mode = layer.contentsGravity == kCAGravityResizeAspect       ? UIViewContentMode::scaleAspectFit
                                 : layer.contentsGravity == kCAGravityResizeAspectFill ? UIViewContentMode::scaleAspectFill
                                                                                       : UIViewContentMode::scaleToFill;
        cairo_save(cr);
        addRoundedRect(cr, b, layer.cornerRadius, layer.maskedCorners);
        cairo_clip(cr);
        drawImage(p, *layer.contents, placeImage(layer.contents->size(), b, mode), std::nullopt, style);
        cairo_restore(cr);
    }
    if (auto* shape = dynamic_cast<const CAShapeLayer*>(&layer)) drawShapeLayer(p, *shape, style);
    if (auto* gradient = dynamic_cast<const CAGradientLayer*>(&layer)) drawGradientLayer(p, *gradient, style);
    if (view) drawViewContent(p, *view, style);
    // Shifting by the bounds origin moves only the sublayers, because the layer's own content is
    // already drawn.
    cairo_translate(cr, -layer.boundsOrigin.x, -layer.boundsOrigin.y);
    auto sublayers = layer.sublayers();
    for (const auto& s : sublayers) drawLayer(p, *s, style);
    cairo_restore(cr);

    // The stroke is centred on a rect inset by half the width, so it lies inside the bounds. The
    // corner radius shrinks by the same half. Example: radius 10 and width 2 give a path radius of
    // 9.
    if (layer.borderWidth > 0 && !isClear(layer.borderColor)) {
        CGFloat w = layer.borderWidth;
        CGRect inner(w / 2, w / 2, b.width() - w, b.height() - w);
        if (inner.width() >= 0 && inner.height() >= 0) {
            addRoundedRect(cr, inner, std::max<CGFloat>(0, layer.cornerRadius - w / 2), layer.maskedCorners);
            setSource(cr, *layer.borderColor, style);
            cairo_set_line_width(cr, w);
            cairo_stroke(cr);
        }
    }

    if (group) {
        cairo_pattern_t* content = cairo_pop_group(cr);
        // The mask layer is drawn into its own group, placed by its frame, and its alpha cuts the
        // content group before opacity is applied.
        if (layer.mask) {
            cairo_push_group(cr);
            drawLayer(p, *layer.mask, style);
            cairo_pattern_t* mask = cairo_pop_group(cr);
            cairo_push_group(cr);
            cairo_set_source(cr, content);
            cairo_mask(cr, mask);
            cairo_pattern_destroy(mask);
            cairo_pattern_destroy(content);
            content = cairo_pop_group(cr);
        }
        cairo_set_source(cr, content);
        cairo_paint_with_alpha(cr, opacity);
        cairo_pattern_destroy(content);
    }
    cairo_restore(cr);
    p.stack.pop_back();
}

}  // namespace render

namespace {

PixelBuffer renderLayerTree(UIView& view, CGFloat scale, const std::optional<UIColor>& background) {
    // A scale of zero or less is treated as 1.
    scale = scale > 0 ? scale : 1;
    CGRect b = view.bounds();
    // Subtracting 1e-6 stops float noise from adding a pixel. Example: 100.5 points at scale 2 is
    // exactly 201 pixels and gives 201, not 202.
    int w = static_cast<int>(std::ceil(b.width() * scale - 1e-6));
    int h = static_cast<int>(std::ceil(b.height() * scale - 1e-6));
    // A zero-sized view or a failed surface yields an empty buffer.
    if (w <= 0 || h <= 0) return {};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    UIUserInterfaceStyle style = view.effectiveUserInterfaceStyle();
    // Without a background the surface starts fully transparent.
    if (background) {
        render::setSource(cr, *background, style);
        cairo_paint(cr);
    }
    render::Painter painter;
    painter.cr = cr;
    painter.scale = scale;
    painter.addViews(view);
    // addViews must run first, so that drawLayer can find the view for each layer.
    render::drawLayer(painter, *view.layer(), style, true);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    // Cairo keeps premultiplied native-endian ARGB; the buffer holds straight BGRA.
    PixelBuffer out(w, h, PixelFormat::bgra32);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::uint8_t* dst = out.row(y);
        for (int x = 0; x < w; ++x) {
            std::uint32_t px = row[x];
            std::uint32_t a = px >> 24;
            auto un = [a](std::uint32_t v) {
                // Unpremultiplies with rounding and caps at 255. Example: value 100 at alpha 128
                // gives (25500 + 64) / 128 = 199. Alpha 0 gives 0.
                return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
            };
            // In the native word the lowest byte is blue, so the buffer receives B, G, R, A.
            dst[x * 4 + 0] = un(px & 0xff);
            dst[x * 4 + 1] = un((px >> 8) & 0xff);
            dst[x * 4 + 2] = un((px >> 16) & 0xff);
            dst[x * 4 + 3] = static_cast<std::uint8_t>(a);
        }
    }
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace

PixelBuffer renderView(const UIView& view, const RenderOptions& options) {
    // renderLayerTree needs a mutable view because the painter keeps non-const view pointers.
    return renderLayerTree(const_cast<UIView&>(view), options.scale, options.background);
}

PixelBuffer renderWindow(const UIWindow& window, CGFloat scale) {
    // A window is always rendered over opaque black.
    return renderLayerTree(const_cast<UIWindow&>(window), scale, UIColor::black());
}

bool writePNGFile(const PixelBuffer& pixels, const std::string& path) {
    auto png = encodePNG(pixels);
    if (!png) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    // Reports false when encoding fails, or when the stream is bad after opening or writing.
    return static_cast<bool>(out);
}

}  // namespace tvx::platform
