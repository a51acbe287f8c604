/*
 * Holds the entry object's configuration and the values derived from it. Every field sits behind
 * the one `mutex_`: getters return copies made under the lock, and setters store under it and
 * return the service so calls can be chained. `sharedInstance` builds the single instance, makes
 * it the session context and wires the lower layers before any caller gets it. Callbacks
 * registered while a session end is being delivered are also copied into `renewed_`, so that
 * teardown does not wipe them. `setAPIKey` creates the network service, and the header, base-URL
 * and configuration setters act only on a service that already exists.
 */
#include "entry/tavrex_service.h"

#include "core/constants.h"
#include "core/localization.h"
#include "core/session_services.h"
#include "network/image_view.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/uuid.h"
#include "platform/json/json.h"
#include "services/save_file_service.h"

namespace tvx {

// ---- instance -------------------------------------------------------------------------------

TavrexService::TavrexService()
    : clientUUID_(platform::UUID().uuidString()),
      networkServiceMaker_([](const std::string& key) { return std::make_shared<TVXNetworkServiceBase>(key); }) {}

// The function-local static is initialised once, even under concurrent first calls, so install and
// wiring run exactly once and finish before any caller sees the instance. The save-file singleton
// is handed over with an empty deleter, so that shared pointer never deletes it.
std::shared_ptr<TavrexService> TavrexService::sharedInstance() {
    static const std::shared_ptr<TavrexService> instance = [] {
        std::shared_ptr<TavrexService> service(new TavrexService());
        TVXSession::install(service);
        installEntryWiring(*service);
        // The session result moves liveness videos into the save-file service's session folder.
        TVXSessionServices::setLivenessMediaStore(
            std::shared_ptr<TVXLivenessMediaStore>(&TVXSaveFileService::shared(), [](TVXLivenessMediaStore*) {}));
        return service;
    }();
    return instance;
}

// The static shared pointer is never released, so this reference stays valid for the life of the
// process.
TavrexService& TavrexService::shared() { return *sharedInstance(); }

// ---- getters --------------------------------------------------------------------------------

#define TVX_LOCKED_GETTER(Type, name, field)            \
    Type TavrexService::name() const {                  \
        std::lock_guard<std::mutex> lock(mutex_);       \
        return field;                                   \
    }

// Each getter copies its field while holding the lock. Callers get a snapshot, never a reference
// into shared state. `currentCoordinator` locks the weak pointer, so it returns null once the
// coordinator is gone.
TVX_LOCKED_GETTER(ScanRequestType, scanOCRRequestType, scanOCRRequestType_)
TVX_LOCKED_GETTER(std::shared_ptr<TVXNetworkServiceBase>, network, network_)
TVX_LOCKED_GETTER(std::shared_ptr<TVXRootCoordinating>, currentCoordinator, currentCoordinator_.lock())
TVX_LOCKED_GETTER(bool, isCleaningUp, isCleaningUp_)
TVX_LOCKED_GETTER(bool, isResourceInjected, isResourceInjected_)
TVX_LOCKED_GETTER(std::string, clientUUID, clientUUID_)
TVX_LOCKED_GETTER(TVXAnyDictionary, resultData, resultData_)
TVX_LOCKED_GETTER(TVXAnyDictionary, sessionResult, sessionResult_)
TVX_LOCKED_GETTER(std::optional<SDKSessionResponse>, sessionResponse, sessionResponse_)
TVX_LOCKED_GETTER(std::string, customLanguage, customLanguage_)
TVX_LOCKED_GETTER(std::string, countryCode, countryCode_)
TVX_LOCKED_GETTER(std::optional<TVXAIModelGroup>, configuredAIModelGroup, configuredAIModelGroup_)
TVX_LOCKED_GETTER(TVXOCRType, currentOcrType, currentOcrType_)
TVX_LOCKED_GETTER(std::string, flowConfig, flowConfig_)
TVX_LOCKED_GETTER(int, flowInfo, flowInfo_)
TVX_LOCKED_GETTER(int, errorNfc, errorNfc_)
TVX_LOCKED_GETTER(bool, isJustShowResult, isJustShowResult_)
TVX_LOCKED_GETTER(bool, onlyDoccument, onlyDoccument_)
TVX_LOCKED_GETTER(bool, show_action_step, show_action_step_)
TVX_LOCKED_GETTER(bool, isShowLog, isShowLog_)
TVX_LOCKED_GETTER(bool, breakFlow, breakFlow_)
TVX_LOCKED_GETTER(bool, isShowResult, isShowResult_)
TVX_LOCKED_GETTER(bool, facingBack, facingBack_)
TVX_LOCKED_GETTER(bool, livenessWithoutBE, livenessWithoutBE_)
TVX_LOCKED_GETTER(bool, nfcHasLiveness, nfcHasLiveness_)
TVX_LOCKED_GETTER(std::string, customSessionId, customSessionId_)
TVX_LOCKED_GETTER(TVXAnyDictionary, customInfo, customInfo_)
using TVXTitleData = std::map<std::string, std::string>;
// This getter uses an alias because a bare `std::map<std::string, std::string>` contains a comma,
// which would split it into two macro arguments.
TVX_LOCKED_GETTER(TVXTitleData, titleData, titleData_)
TVX_LOCKED_GETTER(std::vector<TVXAnyDictionary>, documentData, documentData_)
TVX_LOCKED_GETTER(KYCFlow, defaultFlow, defaultFlow_)
TVX_LOCKED_GETTER(bool, isInSdk, isInSdk_)
TVX_LOCKED_GETTER(std::optional<TEKYCThemes>, customTheme, customTheme_)
TVX_LOCKED_GETTER(bool, isUploadImage, isUploadImage_)

#undef TVX_LOCKED_GETTER

void TavrexService::setCurrentCoordinator(std::weak_ptr<TVXRootCoordinating> coordinator) {
    // Only a weak reference is kept, so the service never keeps the coordinator alive.
    std::lock_guard<std::mutex> lock(mutex_);
    currentCoordinator_ = std::move(coordinator);
}

// The callback set is copied under the lock so callers can invoke callbacks after releasing it. A
// callback may then call back into the service without deadlocking, since `std::mutex` is not
// recursive.
TavrexService::Callbacks TavrexService::callbacks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return callbacks_;
}

// ---- callbacks ------------------------------------------------------------------------------

TavrexService& TavrexService::onEKYCSuccess(SuccessEntityCallback entity) {
    // While an end is being delivered, the new callback is also recorded in `renewed_`. The
    // teardown's `resetEntryState` empties `callbacks_`, and `endDelivery` then restores what
    // `renewed_` holds. Without this copy, a callback registered from inside a host callback would
    // be lost for the next session.
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.onSuccessEntity = std::move(entity);
    if (delivering_) renewed_.onSuccessEntity = callbacks_.onSuccessEntity;
    return *this;
}

TavrexService& TavrexService::onEKYCSuccess(TextCallback result) {
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.onSuccessString = std::move(result);
    if (delivering_) renewed_.onSuccessString = callbacks_.onSuccessString;
    return *this;
}

TavrexService& TavrexService::onEKYCFailure(OptionalTextCallback result, TextCallback errorMessage) {
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.onFailureResult = std::move(result);
    callbacks_.onFailureError = std::move(errorMessage);
    if (delivering_) {
        renewed_.onFailureResult = callbacks_.onFailureResult;
        renewed_.onFailureError = callbacks_.onFailureError;
    }
    return *this;
}

TavrexService& TavrexService::onTracking(TextCallback progress) {
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.onTracking = std::move(progress);
    if (delivering_) renewed_.onTracking = callbacks_.onTracking;
    return *this;
}

// The callback is copied first and called outside the lock. With no tracking callback registered,
// the event is silently dropped.
void TavrexService::track(const std::string& event) {
    auto cb = callbacks().onTracking;
    if (cb) cb(event);
}

// ---- session --------------------------------------------------------------------------------
// start, endSDK, the failure and success ends: tavrex_service_session.cpp.

std::string TavrexService::sessionInfoJSON() const {
    // Only non-empty values are written. For example, with no session answer and an empty client
    // UUID the result is "{}", which is also what a write failure yields.
    Json info = Json::object();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sessionResponse_ && !sessionResponse_->sessionId.empty()) info["sessionId"] = sessionResponse_->sessionId;
        if (!clientUUID_.empty()) info["clientUUID"] = clientUUID_;
    }
    try {
        return json::write(info);
    } catch (const std::exception&) {
        return "{}";
    }
}

// The network service is captured under the lock but called outside it, so its own work never runs
// while `mutex_` is held.
void TavrexService::resetSession() {
    std::shared_ptr<TVXNetworkServiceBase> network;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        resultData_.clear();
        sessionResult_.clear();
        sessionResponse_.reset();
        network = network_;
    }
    // Clearing the network service's session answer makes `sessionAnswer` return nothing. The
    // derived values below then fall back to their no-answer defaults.
    if (network) network->setSectionResponseUsecase(nullptr);
}

void TavrexService::resetEntryState() {
    // Screen cleanup is posted to the main queue. The captured shared pointer keeps the
    // coordinator alive until that task runs, even though `currentCoordinator_` is reset just
    // below.
    if (auto coordinator = currentCoordinator()) {
        platform::MainQueue::shared().async([coordinator] {
            coordinator->cleanupSections();
            coordinator->removeAllScreens();
            coordinator->clearSubscriptions();
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        isInSdk_ = false;
        isResourceInjected_ = false;
        // Callbacks are cleared here, so the host must register them again for each session. The
        // exception is those that `endDelivery` puts back.
        callbacks_ = Callbacks{};
        currentCoordinator_.reset();
    }
    // `resetSession` is called after the scope closes because it takes `mutex_` itself.
    resetSession();
}

void TavrexService::setSessionResponse(std::optional<SDKSessionResponse> response) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessionResponse_ = std::move(response);
}

void TavrexService::setIsInSdk(bool value) {
    std::lock_guard<std::mutex> lock(mutex_);
    isInSdk_ = value;
}

// ---- setters --------------------------------------------------------------------------------

#define TVX_STORING_SETTER(name, Type, field)             \
    TavrexService& TavrexService::name(Type value) {      \
        std::lock_guard<std::mutex> lock(mutex_);         \
        field = std::move(value);                         \
        return *this;                                     \
    }

// When `Type` is `const std::string&`, the `std::move` in the macro yields a const reference, so
// the string is copied rather than moved.
TVX_STORING_SETTER(setFlow, KYCFlow, defaultFlow_)
TVX_STORING_SETTER(setDocType, TVXOCRType, currentOcrType_)
TVX_STORING_SETTER(setScanRequestType, ScanRequestType, scanOCRRequestType_)
TVX_STORING_SETTER(setClientUUID, const std::string&, clientUUID_)
TVX_STORING_SETTER(setResultData, TVXAnyDictionary, resultData_)
TVX_STORING_SETTER(setSessionInfo, TVXAnyDictionary, sessionResult_)
TVX_STORING_SETTER(setLanguageCode, const std::string&, customLanguage_)
TVX_STORING_SETTER(setCountryCode, const std::string&, countryCode_)
TVX_STORING_SETTER(setFlowConfig, const std::string&, flowConfig_)
TVX_STORING_SETTER(setFlowInfo, int, flowInfo_)
TVX_STORING_SETTER(setNfcErrorCount, int, errorNfc_)
TVX_STORING_SETTER(setJustShowResult, bool, isJustShowResult_)
TVX_STORING_SETTER(setDocumentOnly, bool, onlyDoccument_)
TVX_STORING_SETTER(setShowActionStep, bool, show_action_step_)
TVX_STORING_SETTER(setShowLog, bool, isShowLog_)
TVX_STORING_SETTER(setBreakFlow, bool, breakFlow_)
TVX_STORING_SETTER(setShowResult, bool, isShowResult_)
TVX_STORING_SETTER(setFacingBack, bool, facingBack_)
TVX_STORING_SETTER(setLivenessWithoutBackend, bool, livenessWithoutBE_)
TVX_STORING_SETTER(setNfcHasLiveness, bool, nfcHasLiveness_)
TVX_STORING_SETTER(setCustomSessionId, const std::string&, customSessionId_)
TVX_STORING_SETTER(setCustomInfo, TVXAnyDictionary, customInfo_)
TVX_STORING_SETTER(setTitleData, TVXTitleData, titleData_)
TVX_STORING_SETTER(setDocumentData, std::vector<TVXAnyDictionary>, documentData_)

#undef TVX_STORING_SETTER

TavrexService& TavrexService::setTheme(TEKYCThemes theme) {
    std::lock_guard<std::mutex> lock(mutex_);
    customTheme_ = theme;
    return *this;
}

TavrexService& TavrexService::setAIModelGroup(TVXAIModelGroup group) {
    std::lock_guard<std::mutex> lock(mutex_);
    configuredAIModelGroup_ = group;
    return *this;
}

TavrexService& TavrexService::setLanguage(EKYCLanguage language) {
    setCurrentLanguage(language);
    return *this;
}

TavrexService& TavrexService::setEnvironment(TVXEnvironment environment) {
    setCurrentEnvironment(environment);
    return *this;
}

// The flag is checked and set under one lock, so of two concurrent calls only one proceeds. A null
// provider still sets the flag and clears the localization bundle.
TavrexService& TavrexService::inject(std::shared_ptr<KYCResourceProvider> provider) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (isResourceInjected_) return *this;
        isResourceInjected_ = true;
    }
    TVXResources::setResource(provider);
    setLocalizationBundle(provider ? provider->localizationBundle() : nullptr);
    return *this;
}

// The maker is copied under the lock and run outside it. Each call replaces the previous network
// service, and headers or configuration set on that service are not carried over.
TavrexService& TavrexService::setAPIKey(const std::string& key) {
    NetworkServiceMaker maker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        maker = networkServiceMaker_;
    }
    auto service = maker(key);
    std::lock_guard<std::mutex> lock(mutex_);
    network_ = std::move(service);
    return *this;
}

TavrexService& TavrexService::setCustomHeaders(std::map<std::string, std::string> headers) {
    // This setter does nothing when no network service exists yet, so it has to follow
    // `setAPIKey`. The same holds for `setBaseURL` and `setConfig`.
    if (auto service = network()) service->setCommonHeaders(std::move(headers));
    return *this;
}

TavrexService& TavrexService::setBaseURL(const std::string& baseURL) {
    // The configuration derived from the base URL replaces the service's whole configuration.
    if (auto service = network()) service->setConfiguration(service->applyBaseURL(baseURL));
    return *this;
}

TavrexService& TavrexService::setConfig(TVXNetworkConfiguration configuration) {
    if (auto service = network()) service->setConfiguration(std::move(configuration));
    return *this;
}

void TavrexService::setDeviceImage(const std::shared_ptr<platform::UIImageView>& view,
                                   const std::optional<std::string>& from) {
    tvx::setDeviceImage(view, from);
}

// The server's upload setting from the session answer takes precedence; when present,
// `completeStart` copies it into `isUploadImage_`. A host value is stored only while the answer is
// absent or leaves the field unset.
TavrexService& TavrexService::setUploadImage(bool value) {
    auto answer = sessionAnswer();
    if (answer && answer->sdkConfig.isUploadImage.has_value()) return *this;  // the server's value stands
    std::lock_guard<std::mutex> lock(mutex_);
    isUploadImage_ = value;
    return *this;
}

TavrexService& TavrexService::setTripleCameraZoom(bool value) {
    // This writes a global setting directly, without taking `mutex_`.
    TVXConstants::Settings::enableTripleCameraZoom = value;
    return *this;
}

// ---- derived values -------------------------------------------------------------------------

std::optional<SDKSessionResponse> TavrexService::sessionAnswer() const {
    // The answer is read from the network service, not from `sessionResponse_`. With no API key
    // set, it is empty.
    auto service = network();
    if (!service) return std::nullopt;
    return service->sessionAnswer();
}

// Precedence is: an explicitly configured group, then the Filipino or Indonesian language giving
// philippines, then the country-code mapping. A country code the mapping rejects falls back to
// vietnam.
TVXAIModelGroup TavrexService::resolvedAIModelGroup() const {
    if (auto configured = configuredAIModelGroup()) return *configured;
    EKYCLanguage language = tvx::currentLanguage();
    if (language == EKYCLanguage::filipino || language == EKYCLanguage::indonesian) {
        return TVXAIModelGroup::philippines;
    }
    return makeTVXAIModelGroup(countryCode()).value_or(TVXAIModelGroup::vietnam);
}

// With no session answer yet, the chip step is enabled. Otherwise only `ekycFlow == 1` disables
// it; for example 0 or 2 keeps it on.
bool TavrexService::isNFCFlowEnabled() const {
    EKYCLanguage language = tvx::currentLanguage();
    if (language == EKYCLanguage::filipino || language == EKYCLanguage::indonesian) return false;
    auto answer = sessionAnswer();
    if (!answer) return true;
    return answer->sdkConfig.ekycFlow != 1;
}

// Unlike the chip step, QR scanning is off while there is no session answer. It needs both the
// Vietnamese language and a non-zero `scanQrMode`.
bool TavrexService::isQRCodeScanEnabled() const {
    if (tvx::currentLanguage() != EKYCLanguage::vietnamese) return false;
    auto answer = sessionAnswer();
    return answer && answer->sdkConfig.scanQrMode != 0;
}

// With no answer, or any livenessType code other than 1, 2, 4 or 5, the result is static photo
// capture.
LivenessType TavrexService::sessionLivenessType() const {
    auto answer = sessionAnswer();
    if (!answer) return LivenessType::staticPhotoCapture;
    switch (answer->sdkConfig.livenessType) {
        case 1: return LivenessType::passiveVideoLiveness;
        case 2: return LivenessType::activeDistanceLiveness;
        case 4: return LivenessType::headMovementLiveness;
        case 5: return LivenessType::flashPhotoLiveness;
        default: return LivenessType::staticPhotoCapture;  // 0, 3 and every other value
    }
}

// ---- wiring ---------------------------------------------------------------------------------

void TavrexService::setNetworkServiceMaker(NetworkServiceMaker maker) {
    // A new maker affects only later `setAPIKey` calls; the current `network_` is kept.
    // `ensureClientNetworkService` replaces a service that is not the client's type at start.
    std::lock_guard<std::mutex> lock(mutex_);
    networkServiceMaker_ = std::move(maker);
}


}  // namespace tvx
