#pragma once
// The one object through which the host drives the framework: configuration with chained
// setters, the result and progress callbacks, and the values derived from the configuration
// (model group, chip and QR steps, liveness kind of the full flow). Lower layers reach it only
// through the session interfaces of core.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/document_types.h"
#include "core/ekyc_entity.h"
#include "core/enums.h"
#include "core/environment.h"
#include "core/network_service_interface.h"
#include "core/nfc_data.h"
#include "core/resource_provider.h"
#include "core/session_context.h"
#include "platform/ui/controls.h"

namespace tvx::platform {
class UIViewController;
class Bundle;
}  // namespace tvx::platform

namespace tvx {

class TavrexService : public TVXSessionContext, public std::enable_shared_from_this<TavrexService> {
public:
    using SuccessEntityCallback = std::function<void(std::shared_ptr<EKYCEntity>)>;
    using TextCallback = std::function<void(const std::string&)>;
    using OptionalTextCallback = std::function<void(const std::optional<std::string>&)>;
    // Makes the network service for a service key (the service client installs its own maker).
    using NetworkServiceMaker = std::function<std::shared_ptr<TVXNetworkServiceBase>(const std::string& apiKey)>;

    // The single instance, created on first use with the defaults; it installs itself as the
    // running session's context.
    static TavrexService& shared();
    static std::shared_ptr<TavrexService> sharedInstance();

    TavrexService(const TavrexService&) = delete;
    TavrexService& operator=(const TavrexService&) = delete;
    ~TavrexService() override = default;

    // ---- getters ------------------------------------------------------------------------------
    static EKYCLanguage currentLanguage() { return tvx::currentLanguage(); }
    ScanRequestType scanOCRRequestType() const override;

    std::shared_ptr<TVXNetworkServiceBase> network() const override;
    std::shared_ptr<TVXRootCoordinating> currentCoordinator() const override;
    void setCurrentCoordinator(std::weak_ptr<TVXRootCoordinating> coordinator) override;
    bool isCleaningUp() const;
    bool isResourceInjected() const;
    const std::string& privateKey() const { return privateKey_; }
    int sessionTimeOut() const { return sessionTimeOut_; }
    std::string clientUUID() const override;
    TVXAnyDictionary resultData() const;
    TVXAnyDictionary sessionResult() const;
    std::optional<SDKSessionResponse> sessionResponse() const override;
    std::string customLanguage() const;
    std::string countryCode() const override;
    std::optional<TVXAIModelGroup> configuredAIModelGroup() const override;
    TVXOCRType currentOcrType() const override;
    std::string flowConfig() const;
    int flowInfo() const;
    int errorNfc() const;
    bool isJustShowResult() const;
    bool onlyDoccument() const;
    bool show_action_step() const;
    bool isShowLog() const;
    bool breakFlow() const;
    bool isShowResult() const;
    bool facingBack() const;
    bool livenessWithoutBE() const;
    bool nfcHasLiveness() const;
    std::string customSessionId() const;
    TVXAnyDictionary customInfo() const;
    std::map<std::string, std::string> titleData() const;
    std::vector<TVXAnyDictionary> documentData() const;
    KYCFlow defaultFlow() const override;
    bool isInSdk() const override;
    std::optional<TEKYCThemes> customTheme() const override;
    bool isUploadImage() const override;

    // ---- callbacks ----------------------------------------------------------------------------
    TavrexService& onEKYCSuccess(SuccessEntityCallback entity);
    TavrexService& onEKYCSuccess(TextCallback result);
    TavrexService& onEKYCFailure(OptionalTextCallback result, TextCallback errorMessage);
    TavrexService& onTracking(TextCallback progress);

    // ---- session ------------------------------------------------------------------------------
    // Opens a session and presents the flow on `presenter` (or the top-most screen).
    virtual void start(std::shared_ptr<platform::UIViewController> presenter = nullptr);
    // Ends the session without reporting anything to the host.
    virtual void endSDK();
    // Ends the session with a failure reported to the host.
    void endSDK(const std::string& errorMessage) override;
    void finishWithFailure(const std::optional<std::string>& result, const std::string& message) override;
    void finishWithSuccess(std::shared_ptr<EKYCEntity> result, std::function<void()> completion) override;
    void failWithEntity(std::shared_ptr<EKYCEntity> result, const std::string& message) override;
    std::string sessionInfoJSON() const override;
    // Empties resultData and sessionResult, drops the stored session answer and the network
    // service's session answer.
    virtual void resetSession();
    // Stores the session answer (the copy the coordinator's result starts from).
    void setSessionResponse(std::optional<SDKSessionResponse> response);
    void setIsInSdk(bool value);
    void track(const std::string& event) override;

    // ---- setters (each returns the service) --------------------------------------------------
    TavrexService& setTheme(TEKYCThemes theme);
    TavrexService& setLanguage(EKYCLanguage language);
    TavrexService& setEnvironment(TVXEnvironment environment);
    // Once per session: hands the provider to the resource registry and takes its bundle for
    // text lookup; later calls are ignored until the teardown.
    TavrexService& inject(std::shared_ptr<KYCResourceProvider> provider);
    TavrexService& setAPIKey(const std::string& key);
    TavrexService& setFlow(KYCFlow flow);
    TavrexService& setDocType(TVXOCRType type);
    TavrexService& setScanRequestType(ScanRequestType type);
    TavrexService& setCustomHeaders(std::map<std::string, std::string> headers);
    TavrexService& setBaseURL(const std::string& baseURL);
    TavrexService& setConfig(TVXNetworkConfiguration configuration);
    TavrexService& setUploadImage(bool value);
    // Loads the picture at `from`, or the session's chip-position picture, into the view.
    static void setDeviceImage(const std::shared_ptr<platform::UIImageView>& view,
                               const std::optional<std::string>& from = std::nullopt);
    TavrexService& setClientUUID(const std::string& uuid);
    TavrexService& setResultData(TVXAnyDictionary data);
    TavrexService& setSessionInfo(TVXAnyDictionary info);
    TavrexService& setLanguageCode(const std::string& code);
    TavrexService& setCountryCode(const std::string& code);
    TavrexService& setAIModelGroup(TVXAIModelGroup group);
    TavrexService& setFlowConfig(const std::string& config);
    TavrexService& setFlowInfo(int info);
    TavrexService& setNfcErrorCount(int count);
    TavrexService& setJustShowResult(bool value);
    TavrexService& setDocumentOnly(bool value);
    TavrexService& setShowActionStep(bool value);
    TavrexService& setShowLog(bool value);
    TavrexService& setBreakFlow(bool value);
    TavrexService& setShowResult(bool value);
    TavrexService& setFacingBack(bool value);
    TavrexService& setLivenessWithoutBackend(bool value);
    TavrexService& setNfcHasLiveness(bool value);
    TavrexService& setCustomSessionId(const std::string& id);
    TavrexService& setCustomInfo(TVXAnyDictionary info);
    TavrexService& setTitleData(std::map<std::string, std::string> data);
    TavrexService& setDocumentData(std::vector<TVXAnyDictionary> data);
    TavrexService& setTripleCameraZoom(bool value);

    // ---- derived values -----------------------------------------------------------------------
    TVXAIModelGroup resolvedAIModelGroup() const override;
    bool isNFCFlowEnabled() const override;
    bool isQRCodeScanEnabled() const override;
    LivenessType sessionLivenessType() const override;
    std::optional<SDKSessionResponse> sessionAnswer() const override;

    // Session fonts from the session answer (a separate task; the start does not wait for it).
    void applySessionFonts();
    // The result JSON handed to the host; "{}" when it cannot be written.
    static std::string resultJSONString(const EKYCEntity& result);
    // Runs when a session starts; does nothing on Linux, where no integrity check is defined.
    static inline std::function<void()> deviceIntegrityCheck;

    // ---- wiring by the layers above core ------------------------------------------------------
    void setNetworkServiceMaker(NetworkServiceMaker maker);

protected:
    // A fresh instance with the defaults (the process uses `shared()`; tests make their own).
    TavrexService();

    // Clears the session state at the end of a session: the flags, the callbacks, the
    // coordinator and the session answers.
    void resetEntryState();

private:
    // Session start and end (tavrex_service_session.cpp).
    // One start of a session, from `start` until its flow is shown or it is refused; an end of
    // the session cancels it (its answer is dropped and nothing of it is presented).
    struct StartAttempt;
    using StartPtr = std::shared_ptr<StartAttempt>;
    bool isCurrentStart(const StartPtr& attempt) const;
    void runStartSequence(std::shared_ptr<platform::UIViewController> presenter, StartPtr attempt);
    void completeStart(const SDKSessionResponse& answer, const std::string& rawJSON,
                       std::shared_ptr<platform::UIViewController> presenter, StartPtr attempt);
    void presentRootScreen(std::shared_ptr<platform::UIViewController> presenter, StartPtr attempt);
    void refuseStart(std::shared_ptr<platform::UIViewController> presenter, const std::string& message,
                     StartPtr attempt);
    // Cancels the start under way, if any; true when there was one.
    bool cancelStart();
    void ensureClientNetworkService();
    // `handedOver`: the host's callbacks were given this session's result (and its saved files).
    void teardown(bool handedOver);
    struct SavedPhotos;
    SavedPhotos saveResultImages(const std::shared_ptr<EKYCEntity>& result);
    void storePhotoPaths(const std::shared_ptr<EKYCEntity>& result, const SavedPhotos& saved);

    struct Callbacks {
        SuccessEntityCallback onSuccessEntity;
        TextCallback onSuccessString;
        OptionalTextCallback onFailureResult;
        TextCallback onFailureError;
        TextCallback onTracking;
    };
    Callbacks callbacks() const;
    // Delivers a session end: the steps `calls` lists (the host's callbacks of the end, handed
    // out by beginDelivery, and the flow's own clean-up among them) run in order, then the session
    // is torn down (`handedOver` tells whether callbacks were there to take its result) and the
    // delivery ends. A step that throws stops nothing: the others run, the delivery ends as it
    // would without a throw, teardown and held-back start included, and then the first exception
    // goes on.
    void deliverEnd(const std::function<bool(const Callbacks&)>& handedOver,
                    const std::function<std::vector<std::function<void()>>(const Callbacks&)>& calls);
    // The host's callbacks of a session end, handed out for one delivery: while they run, a
    // `start` is held back and callbacks the host registers belong to the next session.
    Callbacks beginDelivery();
    // After the end's teardown: puts back the callbacks registered during the delivery and
    // queues the start asked for during it, if any.
    void endDelivery();

    mutable std::mutex mutex_;
    std::shared_ptr<TVXNetworkServiceBase> network_;
    std::weak_ptr<TVXRootCoordinating> currentCoordinator_;
    bool isCleaningUp_ = false;
    bool isResourceInjected_ = false;
    Callbacks callbacks_;
    const std::string privateKey_;
    const int sessionTimeOut_ = 180;
    std::string clientUUID_;
    TVXAnyDictionary resultData_;
    TVXAnyDictionary sessionResult_;
    std::optional<SDKSessionResponse> sessionResponse_;
    std::string customLanguage_ = "vi";
    std::string countryCode_ = "VN";
    std::optional<TVXAIModelGroup> configuredAIModelGroup_;
    TVXOCRType currentOcrType_ = TVXOCRType::idCard;
    ScanRequestType scanOCRRequestType_ = ScanRequestType::bothSides;
    std::string flowConfig_;
    int flowInfo_ = 1;
    int errorNfc_ = 0;
    bool isJustShowResult_ = false;
    bool onlyDoccument_ = false;
    bool show_action_step_ = false;
    bool isShowLog_ = false;
    bool breakFlow_ = false;
    bool isShowResult_ = true;
    bool facingBack_ = false;
    bool livenessWithoutBE_ = false;
    bool nfcHasLiveness_ = false;
    std::string customSessionId_;
    TVXAnyDictionary customInfo_;
    std::map<std::string, std::string> titleData_;
    std::vector<TVXAnyDictionary> documentData_;
    KYCFlow defaultFlow_ = KYCFlow::fullFlow();
    bool isInSdk_ = false;
    std::optional<TEKYCThemes> customTheme_;
    bool isUploadImage_ = false;

    NetworkServiceMaker networkServiceMaker_;
    StartPtr startAttempt_;
    // Host callbacks of an end being delivered (nested ends count), what the host registered and
    // asked to start meanwhile.
    int delivering_ = 0;
    Callbacks renewed_;
    std::optional<std::shared_ptr<platform::UIViewController>> startAfterDelivery_;
    // Flow presentations waiting for the running teardown to finish.
    std::vector<std::function<void()>> afterTeardown_;
};

// Installs what the layers below need of the entry object: the service client's network service
// for new keys, the service client's hooks, and the shared services behind the flow's service
// hooks (those not already filled by the host).
void installEntryWiring(TavrexService& service);

}  // namespace tvx
