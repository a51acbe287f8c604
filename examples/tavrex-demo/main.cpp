// A host application in miniature: it configures TavrexService through its chained setters,
// prints the configuration the service holds and the JSON of an empty session result.

#include <iostream>
#include <string>

#include "core/ekyc_entity.h"
#include "core/environment.h"
#include "entry/tavrex_service.h"
#include "platform/json/json.h"

namespace {

const char* name(tvx::TVXOCRType type) {
    switch (type) {
        case tvx::TVXOCRType::idCard: return "idCard";
        case tvx::TVXOCRType::passport: return "passport";
        case tvx::TVXOCRType::driverLicense: return "driverLicense";
        case tvx::TVXOCRType::tin: return "tin";
        case tvx::TVXOCRType::umid: return "umid";
    }
    return "?";
}

std::string name(const tvx::KYCFlow& flow) {
    switch (flow.kind) {
        case tvx::KYCFlow::Kind::ocr: return "ocr";
        case tvx::KYCFlow::Kind::nfc: return "nfc";
        case tvx::KYCFlow::Kind::fullFlow: return "fullFlow";
        case tvx::KYCFlow::Kind::liveness: return "liveness(" + tvx::liveness_type::title(flow.livenessType) + ")";
    }
    return "?";
}

}  // namespace

int main() {
    using namespace tvx;
    auto& service = TavrexService::shared();
    service.setAPIKey("demo-key")
        .setBaseURL("http://127.0.0.1:8080")
        .setCustomHeaders({{"X-Demo", "1"}})
        .setLanguage(EKYCLanguage::vietnamese)
        .setEnvironment(TVXEnvironment::development)
        .setFlow(KYCFlow::fullFlow())
        .setDocType(TVXOCRType::idCard)
        .setScanRequestType(ScanRequestType::bothSides)
        .setCountryCode("VN")
        .setTheme(TEKYCThemes::light)
        .setUploadImage(true)
        .onTracking([](const std::string& event) { std::cout << "tracking: " << event << '\n'; });

    auto network = service.network();
    Json configuration = Json::object();
    configuration["clientUUID"] = service.clientUUID();
    configuration["language"] = ekyc_language::displayName(TavrexService::currentLanguage());
    configuration["environment"] = std::string(rawValue(currentEnvironment()));
    configuration["flow"] = name(service.defaultFlow());
    configuration["documentType"] = name(service.currentOcrType());
    configuration["scanRequest"] = service.scanOCRRequestType() == ScanRequestType::bothSides ? "bothSides" : "perSide";
    configuration["countryCode"] = service.countryCode();
    configuration["modelGroup"] = service.resolvedAIModelGroup() == TVXAIModelGroup::vietnam ? "vietnam" : "philippines";
    configuration["uploadImage"] = service.isUploadImage();
    configuration["nfcStepAllowed"] = service.isNFCFlowEnabled();
    configuration["qrStepAllowed"] = service.isQRCodeScanEnabled();
    configuration["fullFlowLiveness"] = liveness_type::title(service.sessionLivenessType());
    configuration["hasServiceKey"] = network != nullptr;
    if (network) {
        configuration["baseURL"] = network->configuration().coreConfig->baseURL.value_or("");
        configuration["customHeaders"] = network->commonHeaders();
    }
    std::cout << "configuration:\n" << json::writePretty(configuration) << '\n';

    auto result = EKYCEntity::create(service.clientUUID());
    std::cout << "empty session result:\n" << json::write(json::encode(*result)) << '\n';
    return 0;
}
