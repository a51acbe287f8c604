// What the standard views draw between their layer's background and their sublayers: the text of
// labels, buttons and text fields, images in their content modes and tints, the spokes of an
// activity indicator and the veil of a blur view.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/controls.h"
#include "platform/ui/render_painter.h"
#include "platform/ui/text_layout_pango.h"

namespace tvx::platform::render {
namespace {

// Paints the content of each standard view kind onto the Painter's cairo context, in that view's
// own layer coordinates. drawViewContent picks one drawer by the view's dynamic type, and each
// drawer reads the view's properties. Text from any drawer goes through drawText, which lays it
// out with Pango. Images go through placeImage for their rectangle and then drawImage, which turns
// a BGRA bitmap into a premultiplied cairo surface and either paints it or masks a tint colour
// with it. A button's title or image, and a text field's left view, are drawn here only while that
// subview is not in a superview.
struct TextStyle {
    UIFont font = UIFont::systemFont(17);
    UIColor color = UIColor::black();
    NSTextAlignment alignment = NSTextAlignment::natural;
    // Zero makes drawText pass the rect's height to createTextLayout as a limit; any other count
    // passes 0.
    int numberOfLines = 1;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::byTruncatingTail;
    bool adjustsFontSizeToFitWidth = false;
    // A floor on the shrink factor, used only when adjustsFontSizeToFitWidth is set and
    // numberOfLines is 1.
    CGFloat minimumScaleFactor = 0;
};

// Draws a text in `rect`, vertically centred as labels do.
void drawText(Painter& p, const std::string& text, const TextStyle& style, CGRect rect, UIUserInterfaceStyle ui) {
    // Empty text or a zero-width rect returns before any Pango context is created.
    if (text.empty() || rect.width() <= 0) return;
    TextLayoutSpec spec;
    spec.text = text;
    spec.font = style.font;
    spec.numberOfLines = style.numberOfLines;
    spec.lineBreakMode = style.lineBreakMode;
    spec.alignment = style.alignment;
    // Example: text measuring 200 wide in a 150 rect with minimumScaleFactor 0.5 gives factor
    // max(0.5, 0.75) = 0.75, so a 17 pt font becomes 12.75 pt. With a floor of 0.9 it becomes 15.3
    // pt and still overflows, leaving the rest to the line break mode. min(1, factor) keeps a
    // floor above 1 from enlarging the font.
    if (style.adjustsFontSizeToFitWidth && style.numberOfLines == 1) {
        CGFloat oneLine = measureText(spec).width;
        if (oneLine > rect.width()) {
            CGFloat factor = std::max(style.minimumScaleFactor, rect.width() / oneLine);
            spec.font = style.font.withSize(style.font.pointSize() * std::min<CGFloat>(1, factor));
        }
    }
    // The width is set only after the measurement above, so that measurement sees the spec without
    // it.
    spec.width = rect.width();

    cairo_t* cr = p.cr;
    // The save pairs with the restore at the end, so the clip and the source colour set below do
    // not reach the caller.
    cairo_save(cr);
    PangoContext* ctx = createTextContext(cr);
    PangoLayout* layout = createTextLayout(ctx, spec, style.numberOfLines == 0 ? rect.height() : 0);
    PangoRectangle logical;
    // Logical extents come in Pango units and are divided by PANGO_SCALE to get points.
    pango_layout_get_extents(layout, nullptr, &logical);
    CGFloat w = logical.width / static_cast<CGFloat>(PANGO_SCALE);
    CGFloat h = logical.height / static_cast<CGFloat>(PANGO_SCALE);
    CGFloat x = rect.minX();
    // Example: a centred 60-wide line in a 100-wide rect moves x by 20. The clip is the rect
    // widened by h above and below, so horizontal overflow is cut at the rect's edges while glyphs
    // above or below the rect stay visible.
    if (pango_layout_get_width(layout) < 0) {
        // An unwrapped line places itself.
        if (style.alignment == NSTextAlignment::center) x += (rect.width() - w) / 2;
        else if (style.alignment == NSTextAlignment::right) x += rect.width() - w;
        cairo_rectangle(cr, rect.minX(), rect.minY() - h, rect.width(), rect.height() + 2 * h);
        cairo_clip(cr);
    }
    // Example: a 20-high layout in a 44-high rect starts 12 below minY. A layout taller than the
    // rect spills equally above and below.
    CGFloat y = rect.minY() + (rect.height() - h) / 2;
    cairo_move_to(cr, x, y);
    setSource(cr, style.color, ui);
    pango_cairo_show_layout(cr, layout);
    // Both objects were created above and are released before the restore.
    g_object_unref(layout);
    g_object_unref(ctx);
    cairo_restore(cr);
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives code points
// rather than bytes. A two-byte "é" counts as 1, and a base letter plus a combining mark counts as
// 2.
std::size_t glyphCount(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void drawLabel(Painter& p, UILabel& label, UIUserInterfaceStyle ui) {
    if (!label.text || label.text->empty()) return;
    // lastTextRect is read only after label.draw() has run.
    label.draw();
    TextStyle s;
    s.font = label.font;
    // With no textColor set, the label colour is used.
    s.color = label.textColor.value_or(UIColor::label());
    s.alignment = label.textAlignment;
    s.numberOfLines = label.numberOfLines;
    s.lineBreakMode = label.lineBreakMode;
    s.adjustsFontSizeToFitWidth = label.adjustsFontSizeToFitWidth;
    s.minimumScaleFactor = label.minimumScaleFactor;
    drawText(p, *label.text, s, label.lastTextRect, ui);
}

// Disabled outranks selected, so a disabled and selected control yields disabled. No other state
// is ever returned.
UIControlState stateOf(const UIControl& c) {
    if (!c.isEnabled) return UIControlState::disabled;
    if (c.isSelected) return UIControlState::selected;
    return UIControlState::normal;
}

bool isTemplate(const UIImage& image, bool systemButton) {
    switch (image.renderingMode()) {
        case UIImageRenderingMode::alwaysTemplate: return true;
        case UIImageRenderingMode::alwaysOriginal: return false;
        // In automatic mode every symbol image is a template, and so is any image on a system
        // button, as the caller decides.
        case UIImageRenderingMode::automatic: return systemButton || image.isSymbolImage();
    }
    return false;
}

// The colour an image is painted in, or none to paint its own pixels.
std::optional<UIColor> tintFor(const UIImage& image, const UIView& view, bool systemButton) {
    // Precedence: the image's own tint, then the view's tint for templates, then the label colour.
    // The label colour can only be reached by a symbol marked alwaysOriginal. nullopt makes
    // drawImage paint the image's own pixels.
    if (image.tintColor()) return image.tintColor();
    if (isTemplate(image, systemButton)) return view.tintColor();
    if (image.isSymbolImage()) return UIColor::label();
    return std::nullopt;
}

void drawButton(Painter& p, UIButton& button, UIUserInterfaceStyle ui) {
    UIControlState state = stateOf(button);
    auto title = button.title(state);
    auto image = button.image(state);
    // Only the image falls back to the normal state here; the title is used as title(state)
    // returns it.
    if (!image) image = button.image(UIControlState::normal);
    // A title label or image view that sits in a superview is left to that view's own drawing, so
    // it is not painted twice.
    bool drawTitle = title && !title->empty() && !button.titleLabel()->superview();
    bool drawImg = image && !button.imageView()->superview();
    if (!drawTitle && !drawImg) return;

    UIEdgeInsets in = button.contentEdgeInsets;
    // Configuration insets replace contentEdgeInsets, with leading mapped to left and trailing to
    // right whatever the layout direction.
    if (button.configuration) {
        const auto& c = button.configuration->contentInsets;
        in = {c.top, c.leading, c.bottom, c.trailing};
    }
    CGRect b = button.bounds();
    CGRect content(b.minX() + in.left, b.minY() + in.top, b.width() - in.left - in.right, b.height() - in.top - in.bottom);
    if (content.width() <= 0 || content.height() <= 0) return;

    CGSize imageSize{};
    if (drawImg) {
        imageSize = image->size();
        // Shrinks the image to fit while keeping its aspect. Example: a 40×20 image in 30×30
        // content gives k = min(0.75, 1.5) = 0.75, so 30×15. The max(…, 1) keeps a zero dimension
        // from dividing by zero.
        if (imageSize.height > content.height() || imageSize.width > content.width()) {
            CGFloat k = std::min(content.width() / std::max<CGFloat>(imageSize.width, 1),
                                 content.height() / std::max<CGFloat>(imageSize.height, 1));
            imageSize = {imageSize.width * k, imageSize.height * k};
        }
    }
    const auto& label = *button.titleLabel();
    CGFloat titleWidth = 0;
    // The measured title width is capped by what the image leaves. It can reach 0 or less, and
    // then the title is skipped below.
    if (drawTitle) titleWidth = std::min(label.font.measureWidth(*title), content.width() - imageSize.width);
    CGFloat total = imageSize.width + titleWidth;
    // Image and title are centred as one group. Example: content 100 wide at x 0, image 20 and
    // title 50 give x = 15, so the image spans 15–35 and the title spans 35–85.
    CGFloat x = content.minX() + (content.width() - total) / 2;
    if (drawImg) {
        CGRect r(x, content.midY() - imageSize.height / 2, imageSize.width, imageSize.height);
        drawImage(p, *image, r,
                  tintFor(*image, button, button.buttonType() == UIButtonType::system || button.configuration.has_value()),
                  ui);
    }
    if (drawTitle && titleWidth > 0) {
        TextStyle s;
        s.font = label.font;
        auto color = button.titleColor(state);
        if (!color) color = button.titleColor(UIControlState::normal);
        // A system button and a button drawn from a (plain) configuration take the tint; a bare
        // custom button draws white.
        if (!color)
            color = button.buttonType() == UIButtonType::system || button.configuration ? button.tintColor()
                                                                                      : UIColor::whiteColor();
        // Disabled dimming applies only when no disabled colour was set explicitly: alpha 1
        // becomes 0.5.
        if (state == UIControlState::disabled && !button.titleColor(UIControlState::disabled) && color)
            color = color->withAlphaComponent(color->alpha() * 0.5);
        s.color = *color;
        s.lineBreakMode = label.lineBreakMode;
        // The title rect begins right after the image and spans the full content height, where
        // drawText centres it vertically.
        drawText(p, *title, s, CGRect(x + imageSize.width, content.minY(), titleWidth, content.height()), ui);
    }
}

void drawImageView(Painter& p, UIImageView& view, UIUserInterfaceStyle ui) {
    if (!view.image) return;
    const UIImage& image = *view.image;
    CGSize size = image.size();
    CGRect r = placeImage(size, view.bounds(), view.contentMode());
    // An image view never counts as a system button, so its images become templates only by their
    // mode or as symbols.
    drawImage(p, image, r, tintFor(image, view, false), ui);
}

void drawTextField(Painter& p, UITextField& field, UIUserInterfaceStyle ui) {
    cairo_t* cr = p.cr;
    CGRect b = field.bounds();
    CGFloat inset = 0;
    switch (field.borderStyle) {
        case UITextBorderStyle::roundedRect:
            // The white or dark fill is painted only when the field has no background colour of
            // its own.
            if (!field.backgroundColor()) {
                addRoundedRect(cr, b, 5);
                setSource(cr, UIColor::dynamic(UIColor::whiteColor(), UIColor(0.11, 0.11, 0.12, 1)), ui);
                cairo_fill(cr);
            }
            // Drawn from the local origin and inset by a quarter point, so the 0.5-wide line stays
            // inside the bounds. Its grey is fixed and does not follow the interface style.
            addRoundedRect(cr, {0.25, 0.25, b.width() - 0.5, b.height() - 0.5}, 5);
            cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 1);
            cairo_set_line_width(cr, 0.5);
            cairo_stroke(cr);
            inset = 7;
            break;
        case UITextBorderStyle::line:
        case UITextBorderStyle::bezel:
            // A 1-wide stroke on a rectangle inset by half a point keeps the whole line inside the
            // bounds.
            cairo_rectangle(cr, 0.5, 0.5, b.width() - 1, b.height() - 1);
            setSource(cr, field.borderStyle == UITextBorderStyle::line ? UIColor::label() : UIColor::white(0.5), ui);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            inset = 4;
            break;
        case UITextBorderStyle::none:
            break;
    }
    // The inset chosen by the border style is applied on both sides: 7 for rounded, 4 for line and
    // bezel, 0 for none.
    CGRect textRect(b.minX() + inset, b.minY(), b.width() - 2 * inset, b.height());
    bool editing = field.isFirstResponder();
    // For example, whileEditing shows the view only while the field is first responder, and
    // unlessEditing shows it only when it is not.
    auto shows = [editing](UITextFieldViewMode m) {
        return m == UITextFieldViewMode::always || (m == UITextFieldViewMode::whileEditing && editing) ||
               (m == UITextFieldViewMode::unlessEditing && !editing);
    };
    if (field.leftView && shows(field.leftViewMode)) {
        auto& left = *field.leftView;
        CGRect lf = left.frame();
        // A left view outside the hierarchy is registered with the painter and drawn here. The
        // translation cancels lf's origin so that, if the layer's frame matches lf, placeLayer
        // puts the view at x 0, centred vertically. Example: field 44 high, view 20 high at y 5
        // gives a translation of 7, then +5, so the view lands at 12.
        if (!left.superview()) {
            p.addViews(left);
            cairo_save(cr);
            cairo_translate(cr, -lf.minX(), (b.height() - lf.height()) / 2 - lf.minY());
            drawLayer(p, *left.layer(), ui);
            cairo_restore(cr);
        }
        // Example: inset 7 and a 30-wide left view make the text start at 30, with width maxX − 7
        // − 30. A view narrower than the inset leaves x at the inset.
        textRect.origin.x = std::max(textRect.minX(), lf.width());
        textRect.size.width = b.maxX() - inset - textRect.minX();
    }
    TextStyle s;
    s.font = field.font.value_or(UIFont::systemFont(17));
    s.alignment = field.textAlignment;
    // Typed text is clipped. The placeholder below switches to tail truncation. Both stay on one
    // line through the TextStyle default.
    s.lineBreakMode = NSLineBreakMode::byClipping;
    if (!field.text.empty()) {
        std::string shown = field.text;
        // Secure entry shows one bullet per code point counted by glyphCount, not one per byte.
        if (field.isSecureTextEntry) {
            shown.clear();
            for (std::size_t i = 0, n = glyphCount(field.text); i < n; ++i) shown += "\u2022";
        }
        s.color = field.textColor.value_or(UIColor::label());
        drawText(p, shown, s, textRect, ui);
    } else if (field.placeholder && !field.placeholder->empty()) {
        // The placeholder uses a fixed grey at 30% alpha and ignores textColor.
        s.color = UIColor(0.24, 0.24, 0.26, 0.3);
        s.lineBreakMode = NSLineBreakMode::byTruncatingTail;
        drawText(p, *field.placeholder, s, textRect, ui);
    }
}

void drawActivityIndicator(Painter& p, UIActivityIndicatorView& v, UIUserInterfaceStyle ui) {
    // A stopped indicator that does not hide is still drawn, as the same static spokes.
    if (!v.isAnimating() && v.hidesWhenStopped) return;
    bool large = v.style == UIActivityIndicatorViewStyle::large || v.style == UIActivityIndicatorViewStyle::whiteLarge;
    bool white = v.style == UIActivityIndicatorViewStyle::white || v.style == UIActivityIndicatorViewStyle::whiteLarge;
    UIColor color = v.color.value_or(white ? UIColor::whiteColor() : UIColor::dynamic(UIColor::white(0.45), UIColor::white(0.7)));
    CGRect b = v.bounds();
    // The radius is 18.5 for the large styles and 10 otherwise.
    CGFloat r = (large ? 37.0 : 20.0) / 2;
    cairo_t* cr = p.cr;
    cairo_save(cr);
    cairo_translate(cr, b.midX(), b.midY());
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, large ? 3 : 2);
    // Eight spokes sit 45° apart, running from 45% to 90% of the radius (4.5 to 9 when small).
    // Alpha ramps with i: spoke 0 gets 0.25×, spoke 3 gets about 0.57×, spoke 7 gets the full
    // colour alpha.
    for (int i = 0; i < 8; ++i) {
        double angle = i * std::numbers::pi / 4;
        UIColor c = color.resolved(ui);
        cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * (0.25 + 0.75 * (i / 7.0)));
        cairo_move_to(cr, std::cos(angle) * r * 0.45, std::sin(angle) * r * 0.45);
        cairo_line_to(cr, std::cos(angle) * r * 0.9, std::sin(angle) * r * 0.9);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void drawEffectView(Painter& p, UIVisualEffectView& v, UIUserInterfaceStyle ui) {
    if (!v.effect) return;
    UIColor veil;
    // No blur is computed: each style picks a flat translucent veil. Styles other than the three
    // named take a veil that adapts to light or dark mode.
    switch (v.effect->blurStyle) {
        case UIBlurEffectStyle::dark: veil = UIColor::white(0.11, 0.73); break;
        case UIBlurEffectStyle::extraLight: veil = UIColor::white(0.97, 0.82); break;
        case UIBlurEffectStyle::light: veil = UIColor::white(0.97, 0.7); break;
        default: veil = UIColor::dynamic(UIColor::white(0.97, 0.8), UIColor::white(0.11, 0.8)); break;
    }
    CGRect b = v.bounds();
    // The veil fills the whole bounds without rounding corners.
    cairo_rectangle(p.cr, b.minX(), b.minY(), b.width(), b.height());
    setSource(p.cr, veil, ui);
    cairo_fill(p.cr);
}

}  // namespace

CGRect placeImage(CGSize size, CGRect b, UIViewContentMode mode) {
    // A non-positive size returns the bounds unchanged, whatever the mode.
    if (size.width <= 0 || size.height <= 0) return b;
    switch (mode) {
        case UIViewContentMode::scaleToFill:
        case UIViewContentMode::redraw:
            return b;
        case UIViewContentMode::scaleAspectFit:
        case UIViewContentMode::scaleAspectFill: {
            CGFloat kx = b.width() / size.width, ky = b.height() / size.height;
            // Example: a 200×100 image in 100×100 bounds gives kx 0.5 and ky 1. Fit uses 0.5,
            // giving 100×50 centred with y 25. Fill uses 1, giving 200×100 with x −50, overflowing
            // both sides.
            CGFloat k = mode == UIViewContentMode::scaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
            CGSize s{size.width * k, size.height * k};
            return {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
        }
        default:
            break;
    }
    // Every other mode draws at natural size. It starts centred, and center or any unlisted mode
    // stays that way. The edge modes then pin only the axis they name.
    CGFloat x = b.midX() - size.width / 2, y = b.midY() - size.height / 2;
    switch (mode) {
        case UIViewContentMode::top: y = b.minY(); break;
        case UIViewContentMode::bottom: y = b.maxY() - size.height; break;
        case UIViewContentMode::left: x = b.minX(); break;
        case UIViewContentMode::right: x = b.maxX() - size.width; break;
        case UIViewContentMode::topLeft: x = b.minX(); y = b.minY(); break;
        case UIViewContentMode::topRight: x = b.maxX() - size.width; y = b.minY(); break;
        case UIViewContentMode::bottomLeft: x = b.minX(); y = b.maxY() - size.height; break;
        case UIViewContentMode::bottomRight: x = b.maxX() - size.width; y = b.maxY() - size.height; break;
        default: break;
    }
    return {x, y, size.width, size.height};
}

void drawImage(Painter& p, const UIImage& image, CGRect r, const std::optional<UIColor>& tint, UIUserInterfaceStyle ui) {
    if (r.width() <= 0 || r.height() <= 0) return;
    cairo_t* cr = p.cr;
    cairo_save(cr);
    // A symbol is filled with the tint, or the label colour if there is none. A name that
    // drawSymbol rejects gets the crossed-box placeholder in that colour.
    if (image.isSymbolImage()) {
        setSource(cr, tint.value_or(UIColor::label()), ui);
        if (!drawSymbol(cr, image.symbolName(), r)) drawPlaceholder(cr, r);
        cairo_restore(cr);
        return;
    }
    const Bitmap* bm = image.bitmap();
    // The size check makes sure bgra holds width×height×4 bytes before any pixel is read. A
    // missing or short bitmap shows a grey placeholder.
    if (!bm || bm->width <= 0 || bm->height <= 0 || bm->bgra.size() < static_cast<std::size_t>(bm->width) * bm->height * 4) {
        setSource(cr, UIColor::systemGray4(), ui);
        drawPlaceholder(cr, r);
        cairo_restore(cr);
        return;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bm->width, bm->height);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < bm->height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < bm->width; ++x) {
            const std::uint8_t* px = bm->pixel(x, y);
            std::uint32_t a = px[3];
            // Premultiplies with rounding. Example: byte 200 at alpha 128 gives (25600 + 127) /
            // 255 = 100. The source bytes are B, G, R, A, packed here as an ARGB32 word.
            auto pre = [a](std::uint32_t v) { return (v * a + 127) / 255; };
            row[x] = (a << 24) | (pre(px[2]) << 16) | (pre(px[1]) << 8) | pre(px[0]);
        }
    }
    // Cairo must be told about direct writes to surface memory before the surface is used.
    cairo_surface_mark_dirty(s);
    cairo_translate(cr, r.minX(), r.minY());
    // Turn the pixels upright for the image's orientation.
    double w = bm->width, h = bm->height;
    // Quarter turns swap the bitmap's sides. For example, a 100×50 bitmap oriented left is upright
    // as 50×100, so the scale below divides r's width by 50.
    bool quarter = false;
    cairo_matrix_t m;
    switch (image.imageOrientation()) {
        case UIImageOrientation::down: cairo_matrix_init(&m, -1, 0, 0, -1, w, h); break;
        case UIImageOrientation::left: cairo_matrix_init(&m, 0, -1, 1, 0, 0, w); quarter = true; break;
        case UIImageOrientation::right: cairo_matrix_init(&m, 0, 1, -1, 0, h, 0); quarter = true; break;
        case UIImageOrientation::upMirrored: cairo_matrix_init(&m, -1, 0, 0, 1, w, 0); break;
        case UIImageOrientation::downMirrored: cairo_matrix_init(&m, 1, 0, 0, -1, 0, h); break;
        case UIImageOrientation::leftMirrored: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); quarter = true; break;
        case UIImageOrientation::rightMirrored: cairo_matrix_init(&m, 0, -1, -1, 0, h, w); quarter = true; break;
        default: cairo_matrix_init_identity(&m); break;
    }
    double uw = quarter ? h : w, uh = quarter ? w : h;
    cairo_scale(cr, r.width() / uw, r.height() / uh);
    // The scale is applied before the orientation matrix, so r is filled by the upright image
    // while the matrix still works in pixel units.
    cairo_transform(cr, &m);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(s);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_GOOD);
    // With a tint, only the image's alpha is used, as a mask for the tint colour. Without one, the
    // pixel-space rectangle 0..w × 0..h is filled with the image.
    if (tint) {
        setSource(cr, *tint, ui);
        cairo_mask(cr, pat);
    } else {
        cairo_set_source(cr, pat);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
    }
    cairo_pattern_destroy(pat);
    cairo_surface_destroy(s);
    cairo_restore(cr);
}

void drawPlaceholder(cairo_t* cr, CGRect r) {
    cairo_save(cr);
    // The line width is one sixteenth of the shorter side, clamped to 1–3. A 32×32 rect gets 2 and
    // a 100×100 one gets 3. The frame is inset by half a line so the stroke stays inside r, and
    // both diagonals are added. The caller's current source is used.
    CGFloat line = std::clamp<CGFloat>(std::min(r.width(), r.height()) / 16, 1, 3);
    cairo_set_line_width(cr, line);
    cairo_rectangle(cr, r.minX() + line / 2, r.minY() + line / 2, r.width() - line, r.height() - line);
    cairo_move_to(cr, r.minX(), r.minY());
    cairo_line_to(cr, r.maxX(), r.maxY());
    cairo_move_to(cr, r.maxX(), r.minY());
    cairo_line_to(cr, r.minX(), r.maxY());
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The first cast that succeeds decides the drawer. Any other view draws nothing here.
void drawViewContent(Painter& p, UIView& view, UIUserInterfaceStyle ui) {
    if (auto* label = dynamic_cast<UILabel*>(&view)) return drawLabel(p, *label, ui);
    if (auto* button = dynamic_cast<UIButton*>(&view)) return drawButton(p, *button, ui);
    if (auto* image = dynamic_cast<UIImageView*>(&view)) return drawImageView(p, *image, ui);
    if (auto* field = dynamic_cast<UITextField*>(&view)) return drawTextField(p, *field, ui);
    if (auto* spinner = dynamic_cast<UIActivityIndicatorView*>(&view)) return drawActivityIndicator(p, *spinner, ui);
    if (auto* effect = dynamic_cast<UIVisualEffectView*>(&view)) return drawEffectView(p, *effect, ui);
}

}  // namespace tvx::platform::render
