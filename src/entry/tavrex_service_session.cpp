// Session start and end of the entry object: opening the session with the service, presenting
// the flow's root screen, the failure and success ends with the result photos, and the teardown
// that returns the framework to its idle state once per session.

#include <exception>
#include <future>
#include <iostream>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "capture/image_preprocessing.h"
#include "core/image_codec.h"
#include "core/localization.h"
#include "core/session_services.h"
#include "core/network_host.h"
#include "entry/service_wiring.h"
#include "entry/tavrex_service.h"
#include "flow/flow_services.h"
#include "flow/root_vc.h"
#include "network/image_download.h"
#include "network/network_service.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/base64.h"
#include "platform/foundation/uuid.h"
#include "platform/json/json.h"
#include "platform/ui/lookup.h"
#include "services/bottom_sheet_service.h"
#include "services/overlay_service.h"
#include "services/save_file_service.h"

namespace tvx {

namespace {

constexpr const char* missingKeyText = "API key is empty, please set it at configure function";
constexpr const char* noRootText = "Cannot present eKYC flow: No root view controller found";

class EntryNetworkHooks final : public TVXNetworkHooks {
public:
    bool nfcReadingAvailable() const override { return flow_services::chipReadingAvailable(); }
    void showProcessingOverlay() override { TVXOverlayService::shared()->makeProcessingOverlayConfig(); }
    // After a teardown the flow's hooks are gone, but an answer still on its way must take its
    // overlay down.
    void hideProcessingOverlay() override {
        if (TVXFlowServices::hideProcessingOverlay) flow_services::hideProcessingOverlay();
        else TVXOverlayService::shared()->hideOverlay();
    }
};

void onMain(std::function<void()> task) { platform::MainQueue::shared().async(std::move(task)); }

}  // namespace

// The paths this session saved; nothing of an earlier session.
struct TavrexService::SavedPhotos {
    std::optional<std::string> front;
    std::optional<std::string> back;
    std::optional<std::string> selfie;
    std::optional<std::string> video;
};

void installEntryWiring(TavrexService& service) {
    service.setNetworkServiceMaker(
        [](const std::string& key) -> std::shared_ptr<TVXNetworkServiceBase> { return TVXNetworkService::make(key); });
    TVXNetworkHooks::install(std::make_shared<EntryNetworkHooks>());
    // Result images of the session are downloaded (and released at teardown) by the client.
    TVXSessionServices::setImageDownloads(TVXDownloadImageService::shared());
    // The flow reaches the framework's own popup, overlay, bottom sheet, fonts and protection.
    installSharedServiceHooks();
    installBuiltInStepMakers();
}

// ---- start ----------------------------------------------------------------------------------

void TavrexService::ensureClientNetworkService() {
    auto current = network();
    if (!current || std::dynamic_pointer_cast<TVXNetworkService>(current)) return;
    // A key set before the client's wiring: carry its configuration and headers over.
    auto configuration = current->configuration();
    auto headers = current->commonHeaders();
    auto replacement = TVXNetworkService::make(current->apiKey());
    replacement->setConfiguration(std::move(configuration));
    replacement->setCommonHeaders(std::move(headers));
    std::lock_guard<std::mutex> lock(mutex_);
    network_ = std::move(replacement);
}

struct TavrexService::StartAttempt {
    bool cancelled = false;       // guarded by the service's mutex
    bool awaitingAnswer = false;  // the session request is under way
};

bool TavrexService::isCurrentStart(const StartPtr& attempt) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return attempt && !attempt->cancelled;
}

bool TavrexService::cancelStart() {
    StartPtr attempt;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        attempt.swap(startAttempt_);
        if (!attempt || attempt->cancelled) return false;
        attempt->cancelled = true;
        if (!attempt->awaitingAnswer) return true;
        attempt->awaitingAnswer = false;
    }
    // Only the session request goes through the core client.
    if (auto service = std::dynamic_pointer_cast<TVXNetworkService>(network())) {
        service->coreClient()->session()->cancelAll();
    }
    return true;
}

void TavrexService::start(std::shared_ptr<platform::UIViewController> presenter) {
    auto attempt = std::make_shared<StartAttempt>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (delivering_ > 0) {
            // Asked from a callback of the session that is ending: it starts once that session's
            // teardown has run.
            startAfterDelivery_ = presenter;
            return;
        }
        if (isInSdk_) {
            // One flow at a time: the running session keeps its screens and callbacks.
            std::cout << "⚠️ [Session] A session is already running; start ignored\n";
            return;
        }
        isInSdk_ = true;
        startAttempt_ = attempt;
    }
    if (deviceIntegrityCheck) deviceIntegrityCheck();
    ensureClientNetworkService();
    std::weak_ptr<TavrexService> weak = weak_from_this();
    platform::ConcurrentQueue::global().async([weak, presenter, attempt] {
        if (auto self = weak.lock()) self->runStartSequence(presenter, attempt);
    });
}

void TavrexService::refuseStart(std::shared_ptr<platform::UIViewController> presenter, const std::string& message,
                                StartPtr attempt) {
    std::weak_ptr<TavrexService> weak = weak_from_this();
    onMain([weak, presenter, message, attempt] {
        auto self = weak.lock();
        if (!self || !self->isCurrentStart(attempt)) return;
        flow_services::showClosableMessage(presenter, message, [weak, message, attempt] {
            onMain([weak, message, attempt] {
                // A session ended while its message showed has reported already (or was ended
                // without a report); the message must not end a later session.
                auto s = weak.lock();
                if (s && s->isCurrentStart(attempt)) s->endSDK(message);
            });
        });
    });
}

void TavrexService::runStartSequence(std::shared_ptr<platform::UIViewController> presenter, StartPtr attempt) {
    if (!isCurrentStart(attempt)) return;
    auto service = std::dynamic_pointer_cast<TVXNetworkService>(network());
    if (!service) {
        refuseStart(presenter, missingKeyText, attempt);
        return;
    }
    try {
        TVXSaveFileService::shared().createSessionFolder();
    } catch (const std::exception&) {
        // A missing cache folder only loses the saved photos.
    }
    const TVXOCRType type = currentOcrType();
    if (!isSupported(type, resolvedAIModelGroup())) {
        refuseStart(presenter, resultTitle(type) + " is only supported for Philippines.", attempt);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (attempt->cancelled) return;
        attempt->awaitingAnswer = true;
    }
    std::weak_ptr<TavrexService> weak = weak_from_this();
    std::weak_ptr<TVXNetworkService> weakService = service;
    service->initSDKAsync([weak, weakService, presenter, attempt](TVXServiceResult<SDKSessionResponse> result) {
        auto self = weak.lock();
        if (!self) return;
        bool dropped = false;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            dropped = attempt->cancelled;
            attempt->awaitingAnswer = false;
        }
        if (dropped) {
            // The session ended while its answer was on the way: the network service keeps no
            // answer of it either (the end emptied it before the answer arrived, or does so now).
            auto held = self->sessionAnswer();
            auto ns = weakService.lock();
            if (ns && result.ok() && held && held->sessionId == result.value().decoded.sessionId) {
                ns->setSectionResponseUsecase(nullptr);
            }
            return;
        }
        if (result.ok()) {
            self->completeStart(result.value().decoded, result.value().rawJSON, presenter, attempt);
            return;
        }
        const TVXNetworkError& error = result.error();
        std::optional<std::string> raw;
        std::optional<std::string> action;
        if (const auto& body = error.errorResponse()) {
            raw = body->rawJSON;
            action = body->action;
        }
        self->track("failed|session|" + trackingErrorDetail(error.description(), raw));
        const std::string message = error.description();
        if (action && *action == "exit") {
            onMain([weak, message, attempt] {
                auto s = weak.lock();
                if (s && s->isCurrentStart(attempt)) s->endSDK(message);
            });
            return;
        }
        self->refuseStart(presenter, message, attempt);
    });
}

void TavrexService::completeStart(const SDKSessionResponse& answer, const std::string& rawJSON,
                                  std::shared_ptr<platform::UIViewController> presenter, StartPtr attempt) {
    {
        // Stored under the lock the end takes to cancel the start: an end either finds the
        // answer stored (and drops it) or this start cancelled.
        std::lock_guard<std::mutex> lock(mutex_);
        if (attempt->cancelled) return;
        sessionResponse_ = answer;
    }
    if (auto held = sessionAnswer()) {
        if (held->sdkConfig.isUploadImage) {
            std::lock_guard<std::mutex> lock(mutex_);
            isUploadImage_ = *held->sdkConfig.isUploadImage;
        }
    }
    if (!isCurrentStart(attempt)) return;
    applySessionFonts();
    if (isCurrentStart(attempt)) track("success|session|" + rawJSON);
    std::weak_ptr<TavrexService> weak = weak_from_this();
    onMain([weak, presenter, attempt] {
        if (auto self = weak.lock()) self->presentRootScreen(presenter, attempt);
    });
}

void TavrexService::applySessionFonts() {
    auto answer = sessionAnswer();
    if (!answer) {
        std::cout << "⚠️ Font path not available from API, using default system fonts\n";
        return;
    }
    TVXFontPath paths = answer->sdkConfig.fontPath;
    platform::ConcurrentQueue::global().async([paths] { flow_services::configureFonts(paths); });
}

void TavrexService::presentRootScreen(std::shared_ptr<platform::UIViewController> presenter, StartPtr attempt) {
    // A session ended before its flow came up never shows it.
    if (!isCurrentStart(attempt)) return;
    {
        // The last session's flow is still leaving the screen, and the screen under it would
        // refuse another presentation until then: this flow comes up once that teardown is over.
        std::lock_guard<std::mutex> lock(mutex_);
        if (isCleaningUp_) {
            std::weak_ptr<TavrexService> weak = weak_from_this();
            afterTeardown_.push_back([weak, presenter, attempt] {
                if (auto self = weak.lock()) self->presentRootScreen(presenter, attempt);
            });
            return;
        }
    }
    auto host = presenter ? presenter : platform::findTopViewController();
    if (!host) {
        refuseStart(nullptr, noRootText, attempt);
        return;
    }
    auto root = std::make_shared<TVXRootVC>();
    auto navigation = std::make_shared<platform::UINavigationController>(root);
    navigation->modalPresentationStyle = platform::UIModalPresentationStyle::fullScreen;
    host->present(navigation, true);
    if (!navigation->presentingViewController()) {
        // The platform refused the presentation (the screen is not in a window, or it presents
        // something already) and only said so on the console; the flow's screens were never
        // loaded. The start ends as when there is no screen to present on.
        refuseStart(nullptr, noRootText, attempt);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (startAttempt_ == attempt) startAttempt_.reset();  // the flow is up: the start is over
}

// ---- ends -----------------------------------------------------------------------------------

std::string TavrexService::resultJSONString(const EKYCEntity& result) {
    try {
        return json::write(json::encode(result));
    } catch (const std::exception&) {
        return "{}";
    }
}

void TavrexService::endSDK() { teardown(false); }

void TavrexService::endSDK(const std::string& errorMessage) {
    auto coordinator = currentCoordinator();
    if (!coordinator) {
        finishWithFailure(sessionInfoJSON(), errorMessage);
        return;
    }
    auto result = coordinator->finalResult();
    coordinator->cleanupSections();
    failWithEntity(std::move(result), errorMessage);
}

void TavrexService::finishWithFailure(const std::optional<std::string>& result, const std::string& message) {
    deliverEnd([](const Callbacks& cbs) -> bool { return cbs.onFailureResult || cbs.onFailureError; },
               [&](const Callbacks& cbs) {
                   std::vector<std::function<void()>> calls;
                   if (cbs.onFailureResult) calls.push_back([&] { cbs.onFailureResult(result); });
                   if (cbs.onFailureError) calls.push_back([&] { cbs.onFailureError(message); });
                   return calls;
               });
}

void TavrexService::deliverEnd(const std::function<bool(const Callbacks&)>& handedOver,
                               const std::function<std::vector<std::function<void()>>(const Callbacks&)>& calls) {
    const Callbacks cbs = beginDelivery();
    // The delivery ends however this is left, so a start asked for meanwhile is never held back.
    struct DeliveryEnd {
        TavrexService& service;
        ~DeliveryEnd() { service.endDelivery(); }
    } delivery{*this};
    // A host's exception stops neither the end's other steps nor the session's end; the first one
    // goes on to the host once the session has ended.
    std::exception_ptr thrown;
    for (const auto& call : calls(cbs)) {
        try {
            call();
        } catch (...) {
            if (!thrown) thrown = std::current_exception();
        }
    }
    teardown(handedOver(cbs));
    if (thrown) std::rethrow_exception(thrown);
}

TavrexService::Callbacks TavrexService::beginDelivery() {
    std::lock_guard<std::mutex> lock(mutex_);
    Callbacks handedOut = callbacks_;  // copied first: nothing can fail once the count is up
    if (delivering_++ == 0) {
        renewed_ = Callbacks{};
        startAfterDelivery_.reset();
    }
    return handedOut;
}

void TavrexService::endDelivery() {
    std::optional<std::shared_ptr<platform::UIViewController>> next;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--delivering_ > 0) return;
        Callbacks renewed = std::exchange(renewed_, Callbacks{});
        if (renewed.onSuccessEntity) callbacks_.onSuccessEntity = std::move(renewed.onSuccessEntity);
        if (renewed.onSuccessString) callbacks_.onSuccessString = std::move(renewed.onSuccessString);
        if (renewed.onFailureResult) callbacks_.onFailureResult = std::move(renewed.onFailureResult);
        if (renewed.onFailureError) callbacks_.onFailureError = std::move(renewed.onFailureError);
        if (renewed.onTracking) callbacks_.onTracking = std::move(renewed.onTracking);
        next.swap(startAfterDelivery_);
    }
    if (!next) return;
    std::weak_ptr<TavrexService> weak = weak_from_this();
    onMain([weak, presenter = *next] {
        if (auto self = weak.lock()) self->start(presenter);
    });
}

void TavrexService::failWithEntity(std::shared_ptr<EKYCEntity> result, const std::string& message) {
    std::weak_ptr<TavrexService> weak = weak_from_this();
    platform::ConcurrentQueue::global().async([weak, result, message] {
        auto self = weak.lock();
        if (!self) return;
        std::string text = "{}";
        if (result) {
            self->storePhotoPaths(result, self->saveResultImages(result));
            text = resultJSONString(*result);
        }
        onMain([weak, text, message] {
            if (auto s = weak.lock()) s->finishWithFailure(text, message);
        });
    });
}

void TavrexService::finishWithSuccess(std::shared_ptr<EKYCEntity> result, std::function<void()> completion) {
    std::weak_ptr<TavrexService> weak = weak_from_this();
    platform::ConcurrentQueue::global().async([weak, result, completion] {
        auto self = weak.lock();
        if (!self) return;
        if (result) self->storePhotoPaths(result, self->saveResultImages(result));
        onMain([weak, result, completion] {
            auto s = weak.lock();
            if (!s) return;
            const std::string text = result ? resultJSONString(*result) : std::string("{}");
            s->deliverEnd(
                [](const Callbacks& cbs) -> bool {
                    return cbs.onTracking || cbs.onSuccessEntity || cbs.onSuccessString;
                },
                [&](const Callbacks& cbs) {
                    std::vector<std::function<void()>> calls;
                    if (cbs.onTracking) calls.push_back([&] { cbs.onTracking("success|result|" + text); });
                    if (completion) calls.push_back(completion);
                    if (cbs.onSuccessEntity) calls.push_back([&] { cbs.onSuccessEntity(result); });
                    if (cbs.onSuccessString) calls.push_back([&] { cbs.onSuccessString(text); });
                    return calls;
                });
        });
    });
}

// ---- result photos --------------------------------------------------------------------------


namespace {

std::optional<std::string> awaitSave(const std::function<void(TVXSaveCompletion)>& save) {
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = promise->get_future();
    save([promise](Result<TVXFileURL> outcome) {
        promise->set_value(outcome.ok() ? std::optional<std::string>(outcome.value().string()) : std::nullopt);
    });
    return future.get();
}

std::string newIdentifier() { return platform::UUID().uuidString(); }

}  // namespace

TavrexService::SavedPhotos TavrexService::saveResultImages(const std::shared_ptr<EKYCEntity>& result) {
    SavedPhotos saved;
    auto& files = TVXSaveFileService::shared();
    if (auto front = result->frontCardImage()) {
        if (auto jpeg = jpegData(front, 0.9)) {
            saved.front = awaitSave([&](TVXSaveCompletion done) {
                files.saveDocumentImage(TVXDocumentSide::front, *jpeg, newIdentifier(), std::move(done));
            });
        }
    }
    if (auto back = result->backCardImage()) {
        if (auto jpeg = jpegData(back, 0.9)) {
            saved.back = awaitSave([&](TVXSaveCompletion done) {
                files.saveDocumentImage(TVXDocumentSide::back, *jpeg, newIdentifier(), std::move(done));
            });
        }
    }
    if (auto selfie = result->selfieImage()) {
        saved.selfie = awaitSave([&](TVXSaveCompletion done) { files.saveSelfieImage(selfie, newIdentifier(), std::move(done)); });
    }
    if (auto header = result->headerImage()) {
        awaitSave([&](TVXSaveCompletion done) { files.saveProfileImage(header, newIdentifier(), std::move(done)); });
    }
    if (auto video = result->livenessVideoURL()) {
        files.setUrlLivenessVideo(video->string());
        saved.video = video->string();
    }
    return saved;
}

void TavrexService::storePhotoPaths(const std::shared_ptr<EKYCEntity>& result, const SavedPhotos& saved) {
    auto present = [](const std::optional<std::string>& value) {
        return value && !value->empty() ? value : std::nullopt;
    };
    std::optional<std::string> profile;
    if (auto header = result->headerImage()) {
        if (auto jpeg = jpegData(header, 0.8)) profile = platform::base64Encode(ByteView(*jpeg));
    }
    result->updatePhotoPaths(present(saved.front), present(saved.back), present(profile), present(saved.selfie),
                             present(saved.video));
}

// ---- teardown -------------------------------------------------------------------------------

namespace {

// Run once by whichever comes first: the end of the flow's dismissal or the 2 s timer.
struct TeardownCompletion {
    std::mutex lock;
    bool done = false;
};

// Dismisses the flow's own screens (the navigation controller that holds the root screen, and
// whatever it presents); a host's screen is never dismissed. A flow that ends while its
// presentation is still under way is dismissed once the presentation has finished.
void dismissFlowScreens(const std::shared_ptr<TVXRootVC>& root, const std::function<void()>& completion, int attempts = 0) {
    auto window = platform::findKeyWindow();
    if (!window || !window->rootViewController() || !root) {
        completion();
        return;
    }
    std::shared_ptr<platform::UIViewController> presented = root->navigationController();
    if (!presented) presented = root;
    auto presenter = presented->presentingViewController();
    if (!presenter) {
        completion();
        return;
    }
    if (presented->isBeingPresented() || presented->isBeingDismissed()) {
        if (attempts >= 50) {
            completion();
            return;
        }
        platform::MainQueue::shared().asyncAfter(platform::seconds(0.05), [root, completion, attempts] {
            dismissFlowScreens(root, completion, attempts + 1);
        });
        return;
    }
    root->restoreScreenBrightness();
    root->removeAllChildScreens();
    root->configureRightButton(nullptr);
    root->subscriptions().removeAll();
    presenter->dismiss(true, completion);
}

// A sheet the flow shows in its root screen (the back confirmation) leaves with the flow, so that
// the next session's back button is not held by a sheet that is gone. A host's own sheet stays.
// The session folder keeps only the files the host was handed: the paths of the result's photos,
// and the save-file service's path fields, which hold them (with the chip's face picture) while
// the host's callbacks run. Whatever else the session put there (media of a session ended without
// a result, a video of an earlier liveness attempt) is removed: no file stays that the host cannot
// find.
void removeUnclaimedSessionFiles(TVXSaveFileService& files, bool handedOver) {
    files.waitForQueuedSaves();
    std::set<std::string> claimed;
    if (handedOver) {
        claimed = {files.urlFrontImage(), files.urlBackImage(), files.urlSelfieImage(), files.urlProfileImage(),
                   files.urlLivenessVideo()};
    }
    for (const auto& path : files.takeWrittenFiles()) {
        if (claimed.count(path)) continue;
        try {
            files.removeFile(TVXFileURL(path));
        } catch (const std::exception&) {
            // A file that cannot be removed stays; clearing all data removes it.
        }
    }
}

void dismissFlowSheet(const std::shared_ptr<TVXRootVC>& root) {
    auto sheets = TVXBottomSheetService::shared();
    if (!root || !root->isViewLoaded() || !sheets->currentBottomSheet) return;
    if (sheets->currentBottomSheet->isDescendant(*root->view())) sheets->dismiss();
}

}  // namespace

void TavrexService::teardown(bool handedOver) {
    // A start still under way ends here too, even when a teardown is already running: its answer
    // is dropped and its flow never shown.
    const bool cancelledStart = cancelStart();
    bool underWay = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        underWay = isCleaningUp_;
        isCleaningUp_ = true;
    }
    if (underWay) {
        // A start made while the last teardown finishes has shown nothing yet: only its state goes.
        if (cancelledStart) resetEntryState();
        return;
    }
    std::weak_ptr<TavrexService> weak = weak_from_this();
    auto state = std::make_shared<TeardownCompletion>();
    std::function<void()> completion = [weak, state] {
        {
            std::lock_guard<std::mutex> lock(state->lock);
            if (state->done) return;
            state->done = true;
        }
        onMain([weak] {
            auto self = weak.lock();
            if (!self) return;
            std::vector<std::function<void()>> waiting;
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->isCleaningUp_ = false;
                waiting.swap(self->afterTeardown_);
            }
            for (auto& present : waiting) present();
        });
    };
    platform::MainQueue::shared().asyncAfter(platform::seconds(2.0), completion);
    onMain([] { flow_services::hideLoading(); });

    std::shared_ptr<TVXRootVC> root;
    if (auto coordinator = std::dynamic_pointer_cast<TVXRootCoordinator>(currentCoordinator())) {
        root = std::dynamic_pointer_cast<TVXRootVC>(coordinator->rootVC.lock());
    }
    onMain([root, completion] {
        dismissFlowSheet(root);
        dismissFlowScreens(root, completion);
    });

    flow_services::clearFontConfiguration();

    // Session caches.
    auto answer = sessionAnswer();
    if (answer && answer->sdkConfig.isBlockScreenshot.value_or(false)) {
        flow_services::disableScreenProtection();
        flow_services::clearProtectionFlag();
    }
    flow_services::releaseSessionCaches();
    auto& files = TVXSaveFileService::shared();
    files.cleanupTempLivenessFiles();
    removeUnclaimedSessionFiles(files, handedOver);
    // The next session reports only the photos it saves itself.
    files.resetRecordedPaths();
    if (TVXFlowServices::releaseImageContext) {
        TVXFlowServices::releaseImageContext();
    } else {
        CIContextManager::shared().releaseContext();
    }

    resetEntryState();
}

}  // namespace tvx
