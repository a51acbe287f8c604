// The demo host's resources: its colours give readable text on every surface they meet, and the
// pictures and the animation it draws for the framework's screens are there and show something.

#include <gtest/gtest.h>
#include <rlottie.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "host_resources.h"
#include "platform/image/codecs.h"

namespace {

using tvx::UIColor;

double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const UIColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// A colour with some transparency, as it shows over `under`.
UIColor over(const UIColor& c, const UIColor& under) {
    const double a = c.alpha();
    return UIColor(c.red() * a + under.red() * (1 - a), c.green() * a + under.green() * (1 - a),
                   c.blue() * a + under.blue() * (1 - a));
}

double contrast(const UIColor& text, const UIColor& background) {
    double a = luminance(text) + 0.05, b = luminance(background) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

TEST(DemoHostColours, TextReadsOnEverySurfaceItIsDrawnOn) {
    demo::HostColors colours;
    demo::HostButtonStyles buttons;
    const UIColor white = UIColor::whiteColor();
    struct Pair {
        const char* where;
        std::optional<UIColor> text, background;
    };
    const Pair pairs[] = {
        {"document side tag", colours.primaryColor(), colours.accentBackgroundColor()},
        {"step labels on the step bar", colours.textStepColor(), colours.backgroundColor()},
        {"step numbers in their circles", colours.textOnPrimaryColor(), colours.primaryColor()},
        {"titles and guide text", colours.textPrimaryColor(), colours.backgroundColor()},
        {"hints under the document title", colours.textSecondaryColor(), colours.backgroundColor()},
        // The camera's instruction pill: white text; the pill's see-through colour at its lightest,
        // over a white card.
        {"instruction pill over a light card", white, over(*colours.infoColor(), white)},
        {"instruction pill once the document is held well", white, colours.surfaceColor()},
        {"liveness panel", colours.textOnPrimaryColor(), colours.primaryColor()},
        {"primary button", buttons.primaryButton()->titleColor, buttons.primaryButton()->backgroundColor},
        {"secondary button", buttons.secondaryButton()->titleColor, buttons.secondaryButton()->backgroundColor},
        {"selected side button", buttons.sideButtonSelected()->titleColor, buttons.sideButtonSelected()->backgroundColor},
        {"result tab", colours.resultTabSelectedTextColor(), colours.resultTabSelectedBackgroundColor()},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.where);
        ASSERT_TRUE(pair.text && pair.background);
        EXPECT_GE(contrast(*pair.text, *pair.background), 4.5);
    }
}

// The share of the image's pixels that are not (nearly) transparent, and how many distinct
// opaque colours it has.
struct Ink {
    double share = 0;
    std::size_t colours = 0;
};

Ink inkOf(const tvx::platform::UIImage& image) {
    const auto* bitmap = image.bitmap();
    Ink ink;
    if (!bitmap) return ink;
    std::vector<std::uint32_t> seen;
    std::size_t opaque = 0;
    for (int y = 0; y < bitmap->height; ++y)
        for (int x = 0; x < bitmap->width; ++x) {
            const auto* p = bitmap->pixel(x, y);
            if (p[3] < 128) continue;
            ++opaque;
            // Colours to a coarse grid: shades of one fill count once.
            seen.push_back((p[0] >> 5) | ((p[1] >> 5) << 3) | ((p[2] >> 5) << 6));
        }
    std::sort(seen.begin(), seen.end());
    ink.colours = static_cast<std::size_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
    ink.share = static_cast<double>(opaque) / (static_cast<double>(bitmap->width) * bitmap->height);
    return ink;
}

TEST(DemoHostPictures, EveryPictureTheScreensAskForIsDrawn) {
    demo::HostImages images;
    using Getter = tvx::ImagePtr (tvx::KYCImageProvider::*)() const;
    struct Picture {
        const char* name;
        Getter get;
        double minShare, maxShare;
        std::size_t minColours;
    };
    // Scenes fill their rounded frame; icons are shapes on a clear ground (the screens tint them).
    const Picture pictures[] = {
        {"card too small", &tvx::KYCImageProvider::cardTooSmall, 0.9, 1.0, 4},
        {"card cut off", &tvx::KYCImageProvider::cardMissingDetails, 0.9, 1.0, 4},
        {"card blurred", &tvx::KYCImageProvider::cardBlurred, 0.9, 1.0, 4},
        {"selfie guide", &tvx::KYCImageProvider::livenessGuide, 0.1, 0.6, 5},
        {"chip read icon", &tvx::KYCImageProvider::wirelessNFC, 0.05, 0.5, 1},
        {"zone scan icon", &tvx::KYCImageProvider::cameraLine, 0.05, 0.5, 1},
        {"check mark", &tvx::KYCImageProvider::checkMark, 0.5, 0.9, 2},
        {"empty check mark", &tvx::KYCImageProvider::unCheckMark, 0.05, 0.5, 1},
    };
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        auto image = (images.*picture.get)();
        ASSERT_TRUE(image && image->bitmap());
        EXPECT_GE(image->size().width, 24);
        const Ink ink = inkOf(*image);
        EXPECT_GE(ink.share, picture.minShare);
        EXPECT_LE(ink.share, picture.maxShare);
        EXPECT_GE(ink.colours, picture.minColours);
    }
    // The chip position picture the service double serves is a PNG the framework can read.
    const std::string png = demo::chipPositionPNG();
    auto decoded = tvx::platform::decodePNG(
        tvx::ByteView(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 720);
    EXPECT_EQ(decoded->height(), 600);
    // The three mistakes are three different pictures.
    EXPECT_NE(images.cardTooSmall()->bitmap()->bgra, images.cardMissingDetails()->bitmap()->bgra);
    EXPECT_NE(images.cardMissingDetails()->bitmap()->bgra, images.cardBlurred()->bitmap()->bgra);
}

// The host's animations, sampled where the card's paper shows or not: the document guide's card
// is off in a corner at the start and in the frame later; the side switch's card faces
// the camera, turns edge-on, then shows its back.
TEST(DemoHostPictures, AnimationsPlayTheCardWhereTheScreensNeedIt) {
    demo::ScratchFolder folder;
    demo::HostAnimations animations(folder.path());
    struct Sample {
        std::size_t frame;
        bool paper;
    };
    struct Case {
        const char* name;
        std::optional<tvx::TVXJsonConfiguration> config;
        int dx, dy;  // the sampled point, from the canvas's centre
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        {"document guide", animations.ocrGuidAnimation(), -95, 40, {{0, false}, {60, true}}},
        {"side switch", animations.flipCCCDSideAnimation(), 30, 82, {{0, true}, {33, false}, {60, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.config && c.config->bundle);
        auto path = c.config->bundle->pathForResource(c.config->jsonName, "json");
        ASSERT_TRUE(path);
        auto animation = rlottie::Animation::loadFromFile(path->string(), false);
        ASSERT_TRUE(animation);
        EXPECT_EQ(animation->totalFrame(), 90u);
        std::size_t w = 0, h = 0;
        animation->size(w, h);
        ASSERT_GT(w, 0u);
        for (const auto& sample : c.samples) {
            SCOPED_TRACE(sample.frame);
            std::vector<std::uint32_t> pixels(w * h);
            rlottie::Surface surface(pixels.data(), w, h, w * 4);
            animation->renderSync(sample.frame, surface);
            const std::uint32_t p = pixels[(h / 2 + c.dy) * w + w / 2 + c.dx];
            const bool paper = (p >> 24) > 200 && ((p >> 16) & 0xff) > 200;  // opaque and light
            EXPECT_EQ(paper, sample.paper);
        }
    }
}

}  // namespace
