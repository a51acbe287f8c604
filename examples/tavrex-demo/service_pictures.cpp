/*
 * Points the service double's session answer at a chip-position picture and has the double serve
 * the host's PNG, base64-encoded, at that address.
 */
#include "service_pictures.h"

#include "host_art.h"
#include "platform/foundation/base64.h"
#include "result_check.h"

namespace demo {

using tvx::Json;

void showChipPosition(tvx::testkit::ServiceDouble& service, std::optional<tvx::LivenessType> liveness) {
    Json sdkConfig{{"show_nfc_position", service.url("/images/chip_position.png")}};
    // The liveness kind goes into the same merged sdk_config only when the run names one.
    if (liveness) sdkConfig["liveness_type"] = livenessCode(*liveness);
    service.setScenario(Json{
        {"/init_session", Json{{"merge", Json{{"sdk_config", sdkConfig}}}}},
        {"/images/chip_position.png",
         Json{{"base64", tvx::platform::base64Encode(std::string_view(chipPositionPNG()))}, {"content_type", "image/png"}}},
    });
}

}  // namespace demo
