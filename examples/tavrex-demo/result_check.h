#pragma once
// The demo's own check of a finished session (--check): the result JSON against what the demo
// showed the framework and what the service double saw.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/liveness_types.h"
#include "platform/foundation/bytes.h"
#include "platform/json/json.h"

namespace demo {

struct Expectations {
    // The simulated chip's files by identifier (01 01 … 01 1D); empty: no chip step.
    std::map<std::uint16_t, tvx::Bytes> chipFiles;
    // The QR code the user showed; none: no QR step.
    std::optional<tvx::Bytes> qrPayload;
    // The liveness kind the session asked for; none: no liveness step.
    std::optional<tvx::LivenessType> liveness;
    bool document = false;
};

// The service's code of a liveness kind ("liveness_type" of the session answer, "face-scan-mode"
// of the request).
int livenessCode(tvx::LivenessType kind);

// What is wrong, one line each; empty when the result is right. `serviceLog`: the service
// double's request log (null when the demo talked to another service).
std::vector<std::string> checkResult(const tvx::Json& result, const Expectations& expected,
                                     const tvx::Json& serviceLog);

}  // namespace demo
