#pragma once
// The demo host's own pictures for the framework's screens, drawn with Cairo when the demo starts:
// the document guide's animation, the three capture mistakes, the selfie guide, the chip step's
// icons and the check marks.

#include <filesystem>
#include <memory>

#include "core/resource_provider.h"
#include "platform/foundation/bundle.h"

namespace demo {

// The host's palette the pictures are drawn in (also its colour provider's).
namespace palette {
inline const tvx::UIColor brand{0.05, 0.36, 0.82};
inline const tvx::UIColor ink{0.11, 0.12, 0.15};
inline const tvx::UIColor paleBrand{0.90, 0.94, 1.0};
inline const tvx::UIColor error{0.83, 0.18, 0.18};
inline const tvx::UIColor success{0.13, 0.63, 0.33};
}  // namespace palette

class HostImages final : public tvx::KYCImageProvider {
public:
    HostImages();
    tvx::ImagePtr cardTooSmall() const override { return tooSmall_; }
    tvx::ImagePtr cardMissingDetails() const override { return cutOff_; }
    tvx::ImagePtr cardBlurred() const override { return blurred_; }
    tvx::ImagePtr livenessGuide() const override { return selfieGuide_; }
    tvx::ImagePtr wirelessNFC() const override { return chipIcon_; }
    tvx::ImagePtr cameraLine() const override { return scanIcon_; }
    tvx::ImagePtr checkMark() const override { return checked_; }
    tvx::ImagePtr unCheckMark() const override { return unchecked_; }

private:
    tvx::ImagePtr tooSmall_, cutOff_, blurred_, selfieGuide_, chipIcon_, scanIcon_, checked_, unchecked_;
};

// The document guide (a card gliding into the camera's frame corners, then a tick, on a loop) and
// the side switch (the card turning over to its back). Their files are written into `folder` (a
// bundle of the host's animations) on construction.
class HostAnimations final : public tvx::KYCAnimationProvider {
public:
    explicit HostAnimations(const std::filesystem::path& folder);
    std::optional<tvx::TVXJsonConfiguration> ocrGuidAnimation() const override { return named(documentGuideName); }
    std::optional<tvx::TVXJsonConfiguration> flipCCCDSideAnimation() const override { return named(cardFlipName); }

    static constexpr const char* documentGuideName = "document_guide";
    static constexpr const char* cardFlipName = "card_flip";

private:
    std::optional<tvx::TVXJsonConfiguration> named(const char* name) const;
    std::shared_ptr<tvx::platform::Bundle> bundle_;
};

// The picture of where the chip sits, for the chip step (a phone held over the card's chip), as
// PNG. The step takes it from the address the session answer names (service_pictures.h).
std::string chipPositionPNG();

// A folder of its own under the system's temporary folder, removed with this object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace demo
