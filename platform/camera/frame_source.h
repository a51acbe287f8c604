#pragma once
// Where camera frames come from: a folder of image files played in a loop, or a synthetic scene
// of a document on a background with adjustable position, blur, brightness and glare.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/camera/capture_geometry.h"
#include "platform/image/pixel_buffer.h"

namespace tvx::platform {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next 32-bit BGRA frame, or none when the source has nothing to give.
    virtual std::optional<PixelBuffer> nextFrame() = 0;
};

// The JPEG and PNG files of a folder, in name order, over and over. Unreadable files are skipped.
class ImageFolderFrameSource final : public FrameSource {
public:
    explicit ImageFolderFrameSource(const std::filesystem::path& folder);
    std::optional<PixelBuffer> nextFrame() override;
    std::size_t fileCount() const { return files_.size(); }

private:
    std::mutex mutex_;
    std::vector<std::filesystem::path> files_;
    std::size_t next_ = 0;
};

// A document card on a plain background. Colours are red, green, blue.
struct SyntheticDocumentScene {
    int width = 1280;
    int height = 720;
    // The card in normalised frame coordinates (0 … 1, origin top-left).
    CaptureRect document{0.3, 0.2, 0.4, 0.6};
    std::array<std::uint8_t, 3> backgroundColour{58, 60, 66};
    std::array<std::uint8_t, 3> documentColour{236, 234, 226};
    // A coloured square in the card's top-left corner (none: no marker).
    std::optional<std::array<std::uint8_t, 3>> markerColour;
    // Lines of dark "text" printed on the card.
    int textLines = 7;
    // Box-blur radius in pixels, applied three times (about a Gaussian); 0 leaves edges sharp.
    int blurRadius = 0;
    // Multiplies every colour (1 unchanged).
    double brightness = 1.0;
    // A saturated white ellipse in normalised frame coordinates (drawn after the blur).
    std::optional<CaptureRect> glareSpot;
};

// Renders a scene into a new BGRA frame.
PixelBuffer renderSyntheticDocument(const SyntheticDocumentScene& scene);

class SyntheticDocumentFrameSource final : public FrameSource {
public:
    explicit SyntheticDocumentFrameSource(SyntheticDocumentScene scene = SyntheticDocumentScene());
    std::optional<PixelBuffer> nextFrame() override;
    SyntheticDocumentScene scene() const;
    // Later frames show the new scene.
    void setScene(SyntheticDocumentScene scene);

private:
    mutable std::mutex mutex_;
    SyntheticDocumentScene scene_;
    std::optional<PixelBuffer> cached_;
};

}  // namespace tvx::platform
