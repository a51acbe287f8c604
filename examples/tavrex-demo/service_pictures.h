#pragma once
// The chip step's picture of where the chip sits comes from the service: the session answer
// names its address. With the local service double the demo sets both: the session answer points
// at the host's picture (host_art.h), which the double then serves.

#include <optional>

#include "core/enums.h"
#include "testkit/service/service_double.h"

namespace demo {

// `liveness`: the liveness kind the session answer asks for, when the run sets one (the session
// answer's script holds both).
void showChipPosition(tvx::testkit::ServiceDouble& service, std::optional<tvx::LivenessType> liveness);

}  // namespace demo
