/*
 * Maps liveness guidance cases and head-movement directions to text keys, localized messages,
 * display names, instruction guidance and host animations. Guidance text is resolved through
 * messageKey and then the localization lookup on every call, so a bundle or language set later is
 * picked up. Head-movement sequences are drawn afresh on each call from the three directions a
 * user can be asked for. Each direction also maps to the guidance shown while it is requested and,
 * for left and right only, to a host-provided animation.
 */
#include "core/liveness_guidance.h"

#include <algorithm>
#include <random>

#include "core/localization.h"
#include "core/resource_provider.h"

namespace tvx {
namespace liveness_guidance {

std::optional<TVXLivenessGuidance> fromRawValue(int raw) {
    // Accepts exactly the declared raw values 0 to 15, so -1 or 16 gives none instead of an enum
    // holding an undeclared value.
    if (raw < 0 || raw > 15) return std::nullopt;
    return static_cast<TVXLivenessGuidance>(raw);
}

const std::vector<TVXLivenessGuidance>& allCases() {
    // Built once on first call and then returned by reference; its order follows the raw values 0
    // to 15.
    static const std::vector<TVXLivenessGuidance> cases = [] {
        std::vector<TVXLivenessGuidance> out;
        for (int i = 0; i <= 15; ++i) out.push_back(static_cast<TVXLivenessGuidance>(i));
        return out;
    }();
    return cases;
}

bool isSuccess(TVXLivenessGuidance guidance) { return guidance == TVXLivenessGuidance::success; }

std::string messageKey(TVXLivenessGuidance guidance) {
    using G = TVXLivenessGuidance;
    // centerFace and positionFace share one key, so both show the same text.
    switch (guidance) {
        case G::centerFace: return "liveness_guide_4";
        case G::moveCloser: return "liveness_guide_1";
        case G::moveFarther: return "liveness_guide_6";
        case G::lookStraight: return "liveness_guide_2";
        case G::tiltUpDown: return "liveness_guide_3";
        case G::tiltSideways: return "liveness_guide_8";
        case G::turnLeft: return "liveness_guide_9";
        case G::turnRight: return "liveness_guide_10";
        case G::success: return "liveness_guide_7";
        case G::faceBlurred: return "liveness_guide_14";
        case G::tooBright: return "liveness_guide_13";
        case G::otherWarning: return "liveness_guide_16";
        case G::multipleFaces: return "liveness_guide_5";
        case G::faceMask: return "liveness_guide_11";
        case G::tooDark: return "tvx_too_dark";
        case G::positionFace: return "liveness_guide_4";
    }
    // Reached only for a value outside the declared cases, such as one cast from an unchecked
    // integer; it falls back to the centerFace key.
    return "liveness_guide_4";
}

// When the bundle has no text for the key, localizedString returns the key itself, so the user
// would see "liveness_guide_4" as is.
std::string message(TVXLivenessGuidance guidance) { return localizedString(messageKey(guidance)); }

}  // namespace liveness_guidance

namespace head_movement {

std::optional<HeadMovementDirection> fromRawValue(int raw) {
    // Accepts exactly the raw values 0 to 3 of the four declared directions.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<HeadMovementDirection>(raw);
}

const std::vector<HeadMovementDirection>& allCases() {
    // Unlike allDirections this list includes invalid, and it follows the raw order 0 to 3.
    static const std::vector<HeadMovementDirection> cases{HeadMovementDirection::front, HeadMovementDirection::left,
                                                          HeadMovementDirection::right, HeadMovementDirection::invalid};
    return cases;
}

const std::vector<HeadMovementDirection>& allDirections() {
    static const std::vector<HeadMovementDirection> directions{HeadMovementDirection::front,
                                                               HeadMovementDirection::left,
                                                               HeadMovementDirection::right};
    return directions;
}

std::vector<HeadMovementDirection> generateRandomSequence() {
    // Works on a copy, so the shared static list of allDirections is never reordered.
    std::vector<HeadMovementDirection> sequence = allDirections();
    // Seeded anew on each call, so consecutive sequences are independent; the result always holds
    // front, left and right once each.
    std::random_device device;
    std::mt19937 generator(device());
    std::shuffle(sequence.begin(), sequence.end(), generator);
    return sequence;
}

TVXLivenessGuidance instructionGuidance(HeadMovementDirection direction) {
    switch (direction) {
        case HeadMovementDirection::left: return TVXLivenessGuidance::turnLeft;
        case HeadMovementDirection::right: return TVXLivenessGuidance::turnRight;
        // front, invalid and any unchecked value all ask the user to look straight.
        default: return TVXLivenessGuidance::lookStraight;
    }
}

std::string displayName(HeadMovementDirection direction) {
    switch (direction) {
        case HeadMovementDirection::front: return "Front";
        case HeadMovementDirection::left: return "Left";
        case HeadMovementDirection::right: return "Right";
        case HeadMovementDirection::invalid: return "Invalid";
    }
    // Reached only for a value outside the four declared cases.
    return "Invalid";
}

std::optional<TVXJsonConfiguration> jsonAnimationConfig(HeadMovementDirection direction) {
    // Only left and right have animations; this check comes first, so front and invalid never
    // query the provider.
    if (direction != HeadMovementDirection::left && direction != HeadMovementDirection::right) return std::nullopt;
    auto animations = TVXResources::jsons();
    // No provider means no animation rather than a failure.
    if (!animations) return std::nullopt;
    return direction == HeadMovementDirection::left ? animations->headToLeftAnimation()
                                                    : animations->headToRightAnimation();
}

}  // namespace head_movement
}  // namespace tvx
