// TavrexMLVietnam stand-in: nine detection classes; the quality runner wants the normalised
// 224 × 224 array.

#include "testkit/modelpacks/stand_in_pack.h"

namespace tvx {

class VietnamAIModelProvider final : public modelpacks::StandInAIModelProvider {
public:
    VietnamAIModelProvider() : StandInAIModelProvider(9, DocumentQualityModelInputType::normalizedMultiArray224) {}
};

}  // namespace tvx

extern "C" __attribute__((visibility("default"))) tvx::AIModelProvider* TavrexMLMakeAIModelProvider() {
    return new tvx::VietnamAIModelProvider();
}
