/*
 * Sets up tests that drive the real network service against a local service double.
 * ServiceDoubleTest resets the double and the AES key store before each test. It then builds a
 * TestHost whose service points at the double's base URL, and installs that host and a TestHooks
 * as the global session and network hooks; TearDown removes both. Tests open a session with
 * openSession, issue calls through service() and read what the double received through log().
 * Completions arrive on other threads, so each call is given Awaited::handler() and the test
 * blocks in wait() until the first value arrives or the bound passes.
 */
#pragma once
// A network service pointed at the local service double, a host that hands it to the use cases,
// and a bounded wait for completions that arrive on the URL sessions' queues.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/ekyc_entity.h"
#include "core/image_codec.h"
#include "core/network_host.h"
#include "core/session_context.h"
#include "network/network_service.h"
#include "network/sealing.h"
#include "testkit/files.h"
#include "testkit/service/service_double.h"
#include "tests/service_double_suite.h"

namespace tvx::testing {

// The running session as the service client sees it.
class TestHost : public TVXSessionContext {
public:
    // The service the use cases reach through network(); it is set in SetUp and is null only
    // before that.
    std::shared_ptr<TVXNetworkService> service;
    TVXOCRType ocrType = TVXOCRType::idCard;
    // Returned by clientUUID(); tests may overwrite it before a call.
    std::string client = "client-uuid-1";
    // Every event passed to track(), in arrival order, so tests can assert on analytics without a
    // real tracker.
    std::vector<std::string> tracked;

    std::shared_ptr<TVXNetworkServiceBase> network() const override { return service; }
    // Empty while no service is attached; otherwise whatever session answer the service last
    // stored.
    std::optional<SDKSessionResponse> sessionAnswer() const override {
        return service ? service->sessionAnswer() : std::nullopt;
    }
    // Kept identical to sessionAnswer() so both entry points see the same session.
    std::optional<SDKSessionResponse> sessionResponse() const override { return sessionAnswer(); }
    std::string clientUUID() const override { return client; }
    KYCFlow defaultFlow() const override { return KYCFlow::fullFlow(); }
    TVXOCRType currentOcrType() const override { return ocrType; }
    ScanRequestType scanOCRRequestType() const override { return ScanRequestType::bothSides; }
    std::optional<TEKYCThemes> customTheme() const override { return std::nullopt; }
    bool isUploadImage() const override { return false; }
    bool isInSdk() const override { return true; }
    std::string countryCode() const override { return "vn"; }
    std::optional<TVXAIModelGroup> configuredAIModelGroup() const override { return std::nullopt; }
    TVXAIModelGroup resolvedAIModelGroup() const override { return TVXAIModelGroup::vietnam; }
    bool isNFCFlowEnabled() const override { return true; }
    bool isQRCodeScanEnabled() const override { return false; }
    LivenessType sessionLivenessType() const override { return LivenessType::staticPhotoCapture; }
    std::shared_ptr<TVXRootCoordinating> currentCoordinator() const override { return nullptr; }
    void setCurrentCoordinator(std::weak_ptr<TVXRootCoordinating>) override {}
    // Appends instead of sending, so a test can check which events a use case emitted.
    void track(const std::string& event) override { tracked.push_back(event); }
    void finishWithFailure(const std::optional<std::string>&, const std::string&) override {}
    // Runs the completion at once so flows that wait for it finish inside the test.
    void finishWithSuccess(std::shared_ptr<EKYCEntity>, std::function<void()> completion) override {
        if (completion) completion();
    }
    void failWithEntity(std::shared_ptr<EKYCEntity>, const std::string&) override {}
    std::string sessionInfoJSON() const override { return "{}"; }
    void endSDK(const std::string&) override {}
};

// Counts the overlay's appearances.
class TestHooks : public TVXNetworkHooks {
public:
    // Atomic because the hooks may be called from the URL session queues while the test thread
    // reads them.
    std::atomic<int> shown{0};
    std::atomic<int> hidden{0};
    void showProcessingOverlay() override { ++shown; }
    void hideProcessingOverlay() override { ++hidden; }
};

// The value a completion delivers, waited for with a real-time bound.
template <class T>
class Awaited {
public:
    // The lambda holds its own shared_ptr to the state, so a completion that arrives after wait()
    // has thrown or after this Awaited is gone still writes into live memory.
    std::function<void(T)> handler() {
        return [state = state_](T value) {
            std::lock_guard<std::mutex> lock(state->m);
            state->count++;
            // Only the first value is kept; later calls only raise count, which lets a test detect
            // a completion delivered more than once.
            if (!state->value) state->value.emplace(std::move(value));
            state->cv.notify_all();
        };
    }
    // The predicate guards against spurious wakeups; if no value arrives within the bound (30
    // seconds by default) it throws rather than hanging the run, otherwise it returns a copy, so
    // wait() may be called again.
    T wait(std::chrono::seconds bound = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(state_->m);
        if (!state_->cv.wait_for(lock, bound, [&] { return state_->value.has_value(); })) {
            throw std::runtime_error("no completion");
        }
        return *state_->value;
    }
    int count() const {
        std::lock_guard<std::mutex> lock(state_->m);
        return state_->count;
    }

private:
    // Shared between the handlers and this object; m guards value and count, and cv signals the
    // first arrival.
    struct State {
        std::mutex m;
        std::condition_variable cv;
        std::optional<T> value;
        int count = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

using testkit::readFile;

// Pictures shipped with the double, resolved from the source tree root so tests run from any
// working directory.
inline std::filesystem::path doubleImage(const std::string& name) {
    return std::filesystem::path(TVX_SOURCE_DIR) / "testkit/service/images" / name;
}

// One of the double's pictures, decoded.
inline TVXImage image(const std::string& name) { return imageFromData(readFile(doubleImage(name))); }

class ServiceDoubleTest : public WithServiceDouble<::testing::Test> {
protected:
    static constexpr const char* kApiKey = "e2e-api-key";


    // The double and the key store are cleared first so no request log or leftover session key
    // carries over from an earlier test.
    void SetUp() override {
        double_->reset();
        TVXAESKeyManager::shared().removeAll();
        host = std::make_shared<TestHost>();
        host->service = TVXNetworkService::make(kApiKey);
        // Routes every endpoint of the service to the double's address.
        host->service->setConfiguration(host->service->applyBaseURL(double_->baseURL()));
        hooks = std::make_shared<TestHooks>();
        // Installed globally after the service is configured, so use cases that look up the
        // session see a ready host.
        TVXSession::install(host);
        TVXNetworkHooks::install(hooks);
    }
    void TearDown() override {
        // Uninstalls both globals so a later test cannot pick up this test's host or hooks.
        TVXSession::install(nullptr);
        TVXNetworkHooks::install(nullptr);
    }

    TVXNetworkService& service() { return *host->service; }

    // Opens a session; `publicKey` is the double's "public_key" step ("pkcs1", "spki", "none", ...),
    // `sessionId` the identifier the double gives it (a new one of 24 letters and digits without).
    SDKSessionResponse openSession(const std::string& publicKey = "pkcs1",
                                   const std::optional<std::string>& sessionId = std::nullopt) {
        Json step{{"public_key", publicKey}};
        if (sessionId) step["session_id"] = *sessionId;
        // The step applies only to the next session opening.
        double_->setScenario(Json{{"/init_session", step}});
        Awaited<TVXServiceResult<SDKSessionResponse>> done;
        service().initSDKAsync(done.handler());
        auto result = done.wait();
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().description());
        // A null step clears the override, so later openings fall back to the double's default
        // behaviour.
        double_->setScenario(Json{{"/init_session", nullptr}});
        return result.value().decoded;
    }

    // Entries from index since onward; 0 returns the whole log for this test.
    Json log(std::size_t since = 0) { return double_->requestLog(since); }

    std::shared_ptr<TestHost> host;
    std::shared_ptr<TestHooks> hooks;
};


}  // namespace tvx::testing
