#pragma once
// What the liveness step tells the user frame by frame, and the head-movement directions.

#include <optional>
#include <string>
#include <vector>

#include "core/resource_provider_configs.h"

namespace tvx {

enum class TVXLivenessGuidance {
    centerFace = 0,
    moveCloser = 1,
    moveFarther = 2,
    lookStraight = 3,
    tiltUpDown = 4,
    tiltSideways = 5,
    turnLeft = 6,
    turnRight = 7,
    success = 8,
    faceBlurred = 9,
    tooBright = 10,
    otherWarning = 11,
    multipleFaces = 12,
    faceMask = 13,
    tooDark = 14,
    positionFace = 15,
};

namespace liveness_guidance {
std::optional<TVXLivenessGuidance> fromRawValue(int raw);
const std::vector<TVXLivenessGuidance>& allCases();
bool isSuccess(TVXLivenessGuidance guidance);
// The key of the guidance's text in the table "Localizable".
std::string messageKey(TVXLivenessGuidance guidance);
// The localized text, looked up at the moment of the call.
std::string message(TVXLivenessGuidance guidance);
}  // namespace liveness_guidance

enum class HeadMovementDirection { front = 0, left = 1, right = 2, invalid = 3 };

namespace head_movement {
std::optional<HeadMovementDirection> fromRawValue(int raw);
const std::vector<HeadMovementDirection>& allCases();
// The directions a user can be asked for: front, left, right.
const std::vector<HeadMovementDirection>& allDirections();
// front, left and right in a uniformly random order.
std::vector<HeadMovementDirection> generateRandomSequence();
TVXLivenessGuidance instructionGuidance(HeadMovementDirection direction);
std::string displayName(HeadMovementDirection direction);
// The host's head-to-left or head-to-right animation; none for front and invalid, and none
// without an injected provider or when the provider gives none.
std::optional<TVXJsonConfiguration> jsonAnimationConfig(HeadMovementDirection direction);
}  // namespace head_movement

}  // namespace tvx
