#pragma once
// An image: an immutable BGRA bitmap with a scale (pixels per point), cheap to copy. An image
// made without pixels has no bitmap: it has size 0 and encodes to nothing.

#include <memory>
#include <optional>

#include "platform/foundation/bytes.h"
#include "platform/image/pixel_buffer.h"

namespace tvx::platform {

class Image {
public:
    Image() = default;
    // Takes the pixels (converted to BGRA when in another format). A scale that is not positive
    // counts as 1.
    explicit Image(PixelBuffer pixels, double scale = 1.0);

    // A JPEG or PNG file's image; none when the bytes are not one.
    static std::optional<Image> fromData(ByteView data, double scale = 1.0);

    bool hasBitmap() const noexcept { return pixels_ != nullptr && !pixels_->empty(); }
    int pixelWidth() const noexcept { return pixels_ ? pixels_->width() : 0; }
    int pixelHeight() const noexcept { return pixels_ ? pixels_->height() : 0; }
    double scale() const noexcept { return scale_; }
    // Size in points: pixels divided by the scale.
    double width() const noexcept { return pixelWidth() / scale_; }
    double height() const noexcept { return pixelHeight() / scale_; }

    // The bitmap (an empty buffer when there is none).
    const PixelBuffer& pixels() const;
    Image withScale(double scale) const;

    // JPEG at a quality from 0 to 1, or PNG; none when there is no bitmap.
    std::optional<Bytes> jpegData(double quality) const;
    std::optional<Bytes> pngData() const;

    // True when both share the same bitmap or have equal pixels, and the same scale.
    bool samePixels(const Image& other) const;

private:
    std::shared_ptr<const PixelBuffer> pixels_;
    double scale_ = 1.0;
};

}  // namespace tvx::platform
