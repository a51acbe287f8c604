// A host in ten lines: configures the framework and checks that both model packs load.
#include <iostream>

#include "entry/tavrex_service.h"
#include "mlcore/ai_model_pack_loader.h"

int main() {
    auto& service = tvx::TavrexService::shared().setLanguage(tvx::EKYCLanguage::vietnamese).setCountryCode("vn");
    auto& packs = tvx::AIModelPackLoader::shared();
    const bool loaded = packs.isAvailable("TavrexMLVietnam") && packs.isAvailable("TavrexMLPhilippines");
    std::cout << "country " << service.countryCode() << ", model packs " << (loaded ? "loaded" : "missing") << "\n";
    return loaded ? 0 : 1;
}
