/*
 * Test engine that turns animation JSON into header-only RecordedAnimation objects and logs what
 * it is asked to do: each named request, each decode and each view made. Views are held as weak
 * pointers, so the log does not keep them alive. A named view reads <name>.json under the bundle
 * root and the optional subdirectory, then hands the bytes to decode, which reads only the header
 * numbers.
 */
#include "platform/animation/recording_engine.h"

#include <fstream>
#include <iterator>

#include "platform/json/json.h"

namespace tvx::platform {

std::shared_ptr<AnimationPlayerView> RecordingAnimationEngine::makeView(const std::string& name,
                                                                        const std::filesystem::path& bundleRoot,
                                                                        const std::optional<std::string>& subdirectory) {
    // Recorded before the file is looked up, so a request for a missing file still appears in the
    // log.
    namedRequests.push_back({name, bundleRoot, subdirectory});
    auto view = std::make_shared<AnimationPlayerView>();
    views.push_back(view);
    std::filesystem::path file = bundleRoot;
    if (subdirectory && !subdirectory->empty()) file /= *subdirectory;
    file /= name + ".json";
    std::ifstream in(file, std::ios::binary);
    // A missing or unreadable file gives a view with no animation rather than an error.
    if (!in) return view;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        view->setAnimation(decode(bytes));
        // Takes back decode's increment when the load succeeds; a load whose decode throws stays
        // counted.
        --decodeCount;
    } catch (const AnimationDecodingError&) {
    }
    return view;
}

std::shared_ptr<LottieAnimation> RecordingAnimationEngine::decode(const std::vector<std::uint8_t>& bytes) {
    ++decodeCount;
    try {
        auto doc = tvx::json::parse(std::string(bytes.begin(), bytes.end()));
        // For example {"fr":30,"op":60,"layers":[]} gives 30 fps, frames 0 to 60 and size 0 by 0;
        // only the presence of "layers" is checked.
        if (!doc.is_object() || !doc.contains("fr") || !doc.contains("op") || !doc.contains("layers"))
            throw AnimationDecodingError("The animation data could not be decoded");
        double fr = doc["fr"].get<double>();
        double ip = doc.value("ip", 0.0);
        double op = doc["op"].get<double>();
        CGSize size{doc.value("w", 0.0), doc.value("h", 0.0)};
        return std::make_shared<RecordedAnimation>(fr, ip, op, size);
    } catch (const AnimationDecodingError&) {
        // Rethrown unchanged so the generic handler below does not wrap it a second time.
        throw;
    } catch (const std::exception&) {
        // Parse errors and wrongly typed fields from the JSON library all surface as this one
        // error.
        throw AnimationDecodingError("The animation data could not be decoded");
    }
}

std::shared_ptr<AnimationPlayerView> RecordingAnimationEngine::makeView(std::shared_ptr<LottieAnimation> animation) {
    auto view = std::make_shared<AnimationPlayerView>();
    views.push_back(view);
    view->setAnimation(std::move(animation));
    return view;
}

}  // namespace tvx::platform
