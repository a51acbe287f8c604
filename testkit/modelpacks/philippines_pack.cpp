// TavrexMLPhilippines stand-in: six detection classes; the quality runner wants the 320 × 320
// pixel buffer.

#include "testkit/modelpacks/stand_in_pack.h"

namespace tvx {

class PhilippinesAIModelProvider final : public modelpacks::StandInAIModelProvider {
public:
    PhilippinesAIModelProvider() : StandInAIModelProvider(6, DocumentQualityModelInputType::pixelBufferImage320) {}
};

}  // namespace tvx

extern "C" __attribute__((visibility("default"))) tvx::AIModelProvider* TavrexMLMakeAIModelProvider() {
    return new tvx::PhilippinesAIModelProvider();
}
