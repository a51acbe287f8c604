#pragma once
// Tunable settings, layout constants and screen helpers. Every member is static; the settable
// ones are process-wide and meant to be written on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tvx {

struct TVXSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const TVXSize&, const TVXSize&) = default;
};

// A connected window scene, as the status bar measurement reads it.
struct TVXSceneDescription {
    bool isForegroundActive = true;
    // The height of the status bar frame its status bar manager reports; none without a manager.
    std::optional<double> statusBarHeight;
};

// What the screen helpers need to know of the device; the UI layer installs the real source.
struct TVXScreenDescription {
    // Bounds of the screen of the first connected window scene (or of the main screen).
    TVXSize bounds{375, 812};
    // Bounds of the main screen.
    TVXSize mainScreenBounds{375, 812};
    bool isPad = false;
    int systemMajorVersion = 17;
    // The application's connected window scenes in the platform's order; without any, the status
    // bar height comes from the fallback table.
    std::vector<TVXSceneDescription> scenes;
};

struct TVXConstants {
    struct Settings {
        static bool enableBrightnessLiveness;
        static TVXSize baseFigmaSize;
        static bool enableTripleCameraZoom;
        static double livenessProgressAnimationLayerLineWidth;
    };
    struct Constraints {
        static double defaultPadding;
    };
    struct Names {
        static std::string mainStoryboardName;
    };
    struct Configuration {
        struct Flash {
            static constexpr double maxBrightness = 1.0;
            static constexpr double fadeOutDuration = 0.15;
            // The system red colour, as RGBA components.
            struct Color {
                double red, green, blue, alpha;
            };
            static const Color& color();
        };
        struct Brightness {
            static constexpr float maxThreshold = 0.8f;
        };
    };

    static constexpr const char* sdkVersion = "4.1.0";

    // Where screen sizes come from (the headless UI installs its screens'); a 375 × 812 phone
    // until one is installed.
    static void setScreenSource(std::function<TVXScreenDescription()> source);
    static TVXScreenDescription screen();
    // Where the navigation bar height is measured: the frame height of a bar set up as the
    // platform's navigation bars are (the UI layer installs it). Without one, or when it gives 0,
    // the height is 44.
    static void setNavigationBarSource(std::function<double()> source);
    // Forgets both bar heights, measured or written, so that the next read measures again. The
    // framework never does this (a value stays for the process); tests do, between cases.
    static void resetBarHeights();

    static double screenWidth();
    static double screenHeight();
    static bool isIpad();

    // Measured once on first read (or replaced by a write); settable.
    static double navigationBarHeight();
    static void setNavigationBarHeight(double height);
    static double statusBarHeight();
    static void setStatusBarHeight(double height);

    static double scaleForUI(double value) { return scaled(value, 0.8, 1.3); }
    static double scaleForFont(double value) { return scaled(value, 0.85, 1.2); }
    // value × (screen width / design width), the factor limited to [lower, upper].
    static double scaled(double value, double lower, double upper);

    // 0 iPad, 1 small, 2 regular, 3 the 414 × 896 phone, 4 tall phones, 5 the largest.
    static int deviceScreenClass();
    static bool isProDevice();
    // The on-screen frame of an ID-1 card for this device.
    static TVXSize cardFrameSize();
    // Top offset of the liveness layout.
    static double topInset();
};

}  // namespace tvx
