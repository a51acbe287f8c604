#pragma once
// Images as the screens hold them: a size in points, a scale, a rendering mode and, for images made
// from pixels, a BGRA bitmap.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace tvx::platform {

enum class UIImageRenderingMode { automatic, alwaysOriginal, alwaysTemplate };
enum class UIImageOrientation { up, down, left, right, upMirrored, downMirrored, leftMirrored, rightMirrored };

struct Bitmap {
    int width = 0, height = 0;       // pixels
    std::vector<std::uint8_t> bgra;  // width * height * 4, rows packed
    std::uint8_t* pixel(int x, int y) { return bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    const std::uint8_t* pixel(int x, int y) const {
        return bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

class UIImage {
public:
    // An image of `pixelWidth` × `pixelHeight` pixels filled with one colour.
    static std::shared_ptr<UIImage> filled(int pixelWidth, int pixelHeight, const UIColor& color, CGFloat scale = 1);
    static std::shared_ptr<UIImage> fromBitmap(Bitmap bitmap, CGFloat scale = 1,
                                               UIImageOrientation orientation = UIImageOrientation::up);
    // An image known only by its size (no bitmap), for example a named asset.
    static std::shared_ptr<UIImage> sized(CGSize points, CGFloat scale = 1);
    // A system symbol: a template image drawn as vector shapes in the tint colour (a crossed box
    // for a name this system does not draw).
    static std::shared_ptr<UIImage> systemName(const std::string& name);

    CGSize size() const {
        if (!bitmap_) return pointSize_;
        return {bitmap_->width / scale_, bitmap_->height / scale_};
    }
    CGFloat scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }
    UIImageRenderingMode renderingMode() const { return mode_; }
    const Bitmap* bitmap() const { return bitmap_.get(); }
    std::shared_ptr<const Bitmap> sharedBitmap() const { return bitmap_; }
    std::shared_ptr<UIImage> withRenderingMode(UIImageRenderingMode mode) const;
    // The image drawn in `color` wherever it is shown, whatever the view's tint.
    std::shared_ptr<UIImage> withTintColor(const UIColor& color,
                                           UIImageRenderingMode mode = UIImageRenderingMode::alwaysOriginal) const;
    // The symbol's name, for images made with systemName.
    const std::string& symbolName() const { return symbol_; }
    bool isSymbolImage() const { return !symbol_.empty(); }
    // The colour set with withTintColor.
    const std::optional<UIColor>& tintColor() const { return tint_; }

private:
    std::shared_ptr<const Bitmap> bitmap_;
    CGSize pointSize_;
    CGFloat scale_ = 1;
    UIImageOrientation orientation_ = UIImageOrientation::up;
    UIImageRenderingMode mode_ = UIImageRenderingMode::automatic;
    std::string symbol_;
    std::optional<UIColor> tint_;
};

inline std::shared_ptr<UIImage> UIImage::filled(int w, int h, const UIColor& c, CGFloat scale) {
    Bitmap b;
    b.width = w;
    b.height = h;
    b.bgra.resize(static_cast<std::size_t>(w) * h * 4);
    auto byte = [](CGFloat v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (std::size_t i = 0; i < b.bgra.size(); i += 4) {
        b.bgra[i] = byte(c.blue());
        b.bgra[i + 1] = byte(c.green());
        b.bgra[i + 2] = byte(c.red());
        b.bgra[i + 3] = byte(c.alpha());
    }
    return fromBitmap(std::move(b), scale);
}
inline std::shared_ptr<UIImage> UIImage::fromBitmap(Bitmap bitmap, CGFloat scale, UIImageOrientation o) {
    auto img = std::make_shared<UIImage>();
    img->bitmap_ = std::make_shared<const Bitmap>(std::move(bitmap));
    img->scale_ = scale > 0 ? scale : 1;
    img->orientation_ = o;
    return img;
}
inline std::shared_ptr<UIImage> UIImage::sized(CGSize points, CGFloat scale) {
    auto img = std::make_shared<UIImage>();
    img->pointSize_ = points;
    img->scale_ = scale;
    return img;
}
inline std::shared_ptr<UIImage> UIImage::systemName(const std::string& name) {
    auto img = std::make_shared<UIImage>();
    img->pointSize_ = {24, 24};
    img->symbol_ = name.empty() ? std::string("?") : name;
    img->mode_ = UIImageRenderingMode::alwaysTemplate;
    return img;
}
inline std::shared_ptr<UIImage> UIImage::withTintColor(const UIColor& color, UIImageRenderingMode mode) const {
    auto img = std::make_shared<UIImage>(*this);
    img->tint_ = color;
    img->mode_ = mode;
    return img;
}
inline std::shared_ptr<UIImage> UIImage::withRenderingMode(UIImageRenderingMode mode) const {
    auto img = std::make_shared<UIImage>(*this);
    img->mode_ = mode;
    return img;
}

}  // namespace tvx::platform
