#pragma once
// Finds a compiled model file by name among the places the running program was loaded from,
// so that a model pack can locate its model wherever the host packaged it.
//
// On Linux a "bundle" is a folder: the main bundle is the executable's folder, the loaded
// frameworks are the folders of the loaded shared libraries outside the system library folders.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tvx {

class AIModelAssetResolver {
public:
    AIModelAssetResolver() = delete;

    // A folder that can hold resources.
    struct Bundle {
        std::filesystem::path bundleURL;
        std::optional<std::filesystem::path> resourceURL;
    };

    // Where the resolver looks: main bundle first, then loaded bundles, then frameworks, plus the
    // main bundle's extra folders (each optional).
    struct Environment {
        Bundle mainBundle;
        std::vector<Bundle> allBundles;
        std::vector<Bundle> allFrameworks;
        std::optional<std::filesystem::path> privateFrameworksURL;
        std::optional<std::filesystem::path> sharedFrameworksURL;
        std::optional<std::filesystem::path> builtInPlugInsURL;
    };

    // "<name>.mlmodelc" or "<name>.mlmodel" in the process's bundles, else found by a walk of
    // their folders; none when nothing matches. Never throws.
    static std::optional<std::filesystem::path> resolveModelAssetURL(const std::string& modelName);
    static std::optional<std::filesystem::path> resolveModelAssetURL(const std::string& modelName,
                                                                     const Environment& environment);

    // The process's bundles, re-read at each call.
    static Environment currentEnvironment();
};

}  // namespace tvx
