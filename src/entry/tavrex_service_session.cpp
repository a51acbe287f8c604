// Session start and end of the entry object: opening the session with the service, presenting
// the flow's root screen, the failure and success ends with the result photos, and the teardown
// that returns the framework to its idle state once per session.

#include <future>
#include <iostream>
#include <mutex>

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
    void hideProcessingOverlay() override { flow_services::hideProcessingOverlay(); }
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

void TavrexService::start(std::shared_ptr<platform::UIViewController> presenter) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (isInSdk_) {
            // One flow at a time: the running session keeps its screens and callbacks.
            std::cout << "⚠️ [Session] A session is already running; start ignored\n";
            return;
        }
        isInSdk_ = true;
    }
    if (deviceIntegrityCheck) deviceIntegrityCheck();
    ensureClientNetworkService();
    std::weak_ptr<TavrexService> weak = weak_from_this();
    platform::ConcurrentQueue::global().async([weak, presenter] {
        if (auto self = weak.lock()) self->runStartSequence(presenter);
    });
}

void TavrexService::refuseStart(std::shared_ptr<platform::UIViewController> presenter, const std::string& message) {
    std::weak_ptr<TavrexService> weak = weak_from_this();
    onMain([weak, presenter, message] {
        flow_services::showClosableMessage(presenter, message, [weak, message] {
            onMain([weak, message] {
                if (auto self = weak.lock()) self->endSDK(message);
            });
        });
    });
}

void TavrexService::runStartSequence(std::shared_ptr<platform::UIViewController> presenter) {
    auto service = std::dynamic_pointer_cast<TVXNetworkService>(network());
    if (!service) {
        refuseStart(presenter, missingKeyText);
        return;
    }
    try {
        TVXSaveFileService::shared().createSessionFolder();
    } catch (const std::exception&) {
        // A missing cache folder only loses the saved photos.
    }
    const TVXOCRType type = currentOcrType();
    if (!isSupported(type, resolvedAIModelGroup())) {
        refuseStart(presenter, resultTitle(type) + " is only supported for Philippines.");
        return;
    }
    std::weak_ptr<TavrexService> weak = weak_from_this();
    service->initSDKAsync([weak, presenter](TVXServiceResult<SDKSessionResponse> result) {
        auto self = weak.lock();
        if (!self) return;
        if (result.ok()) {
            self->completeStart(result.value().decoded, result.value().rawJSON, presenter);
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
            onMain([weak, message] {
                if (auto s = weak.lock()) s->endSDK(message);
            });
            return;
        }
        self->refuseStart(presenter, message);
    });
}

void TavrexService::completeStart(const SDKSessionResponse& answer, const std::string& rawJSON,
                                  std::shared_ptr<platform::UIViewController> presenter) {
    setSessionResponse(answer);
    if (auto held = sessionAnswer()) {
        if (held->sdkConfig.isUploadImage) {
            std::lock_guard<std::mutex> lock(mutex_);
            isUploadImage_ = *held->sdkConfig.isUploadImage;
        }
    }
    applySessionFonts();
    track("success|session|" + rawJSON);
    std::weak_ptr<TavrexService> weak = weak_from_this();
    onMain([weak, presenter] {
        if (auto self = weak.lock()) self->presentRootScreen(presenter);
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

void TavrexService::presentRootScreen(std::shared_ptr<platform::UIViewController> presenter) {
    auto host = presenter ? presenter : platform::findTopViewController();
    if (!host) {
        std::weak_ptr<TavrexService> weak = weak_from_this();
        flow_services::showClosableMessage(nullptr, noRootText, [weak] {
            if (auto self = weak.lock()) self->endSDK(std::string(noRootText));
        });
        return;
    }
    auto root = std::make_shared<TVXRootVC>();
    auto navigation = std::make_shared<platform::UINavigationController>(root);
    navigation->modalPresentationStyle = platform::UIModalPresentationStyle::fullScreen;
    host->present(navigation, true);
}

// ---- ends -----------------------------------------------------------------------------------

std::string TavrexService::resultJSONString(const EKYCEntity& result) {
    try {
        return json::write(json::encode(result));
    } catch (const std::exception&) {
        return "{}";
    }
}

void TavrexService::endSDK() { teardown(); }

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
    auto cbs = callbacks();
    if (cbs.onFailureResult) cbs.onFailureResult(result);
    if (cbs.onFailureError) cbs.onFailureError(message);
    teardown();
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
            auto cbs = s->callbacks();
            if (cbs.onTracking) cbs.onTracking("success|result|" + text);
            if (completion) completion();
            if (cbs.onSuccessEntity) cbs.onSuccessEntity(result);
            if (cbs.onSuccessString) cbs.onSuccessString(text);
            s->teardown();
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
void dismissFlowSheet(const std::shared_ptr<TVXRootVC>& root) {
    auto sheets = TVXBottomSheetService::shared();
    if (!root || !root->isViewLoaded() || !sheets->currentBottomSheet) return;
    if (sheets->currentBottomSheet->isDescendant(*root->view())) sheets->dismiss();
}

}  // namespace

void TavrexService::teardown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (isCleaningUp_) return;
        isCleaningUp_ = true;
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
            if (auto self = weak.lock()) {
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->isCleaningUp_ = false;
            }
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
    TVXSaveFileService::shared().cleanupTempLivenessFiles();
    // The next session reports only the photos it saves itself.
    TVXSaveFileService::shared().resetRecordedPaths();
    if (TVXFlowServices::releaseImageContext) {
        TVXFlowServices::releaseImageContext();
    } else {
        CIContextManager::shared().releaseContext();
    }

    resetEntryState();
}

}  // namespace tvx
