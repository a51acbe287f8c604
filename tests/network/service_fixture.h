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

#include "core/network_host.h"
#include "network/network_service.h"
#include "network/sealing.h"
#include "testkit/service/service_double.h"

namespace tvx::testing {

class TestHost : public TVXNetworkHost {
public:
    std::shared_ptr<TVXNetworkService> service;
    std::string ocrType = "idr";
    std::string client = "client-uuid-1";
    std::atomic<int> shown{0};
    std::atomic<int> hidden{0};

    std::shared_ptr<TVXNetworkServiceBase> network() const override { return service; }
    std::string clientUUID() const override { return client; }
    std::string ocrTypeValue() const override { return ocrType; }
    void showProcessingOverlay() override { ++shown; }
    void hideProcessingOverlay() override { ++hidden; }
};

// The value a completion delivers, waited for with a real-time bound.
template <class T>
class Awaited {
public:
    std::function<void(T)> handler() {
        return [state = state_](T value) {
            std::lock_guard<std::mutex> lock(state->m);
            state->count++;
            if (!state->value) state->value.emplace(std::move(value));
            state->cv.notify_all();
        };
    }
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
    struct State {
        std::mutex m;
        std::condition_variable cv;
        std::optional<T> value;
        int count = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::filesystem::path doubleImage(const std::string& name) {
    return std::filesystem::path(TVX_SOURCE_DIR) / "testkit/service/images" / name;
}

class ServiceDoubleTest : public ::testing::Test {
protected:
    static constexpr const char* kApiKey = "e2e-api-key";

    static void SetUpTestSuite() { double_ = new testkit::ServiceDouble(); }
    static void TearDownTestSuite() {
        delete double_;
        double_ = nullptr;
    }

    void SetUp() override {
        double_->reset();
        TVXAESKeyManager::shared().removeAll();
        host = std::make_shared<TestHost>();
        host->service = TVXNetworkService::make(kApiKey);
        host->service->setConfiguration(host->service->applyBaseURL(double_->baseURL()));
        TVXNetworkHost::setCurrent(host);
    }
    void TearDown() override { TVXNetworkHost::setCurrent(nullptr); }

    TVXNetworkService& service() { return *host->service; }

    // Opens a session; `publicKey` is the double's "public_key" step ("pkcs1", "spki", "none", ...).
    SDKSessionResponse openSession(const std::string& publicKey = "pkcs1") {
        double_->setScenario(Json{{"/init_session", Json{{"public_key", publicKey}}}});
        Awaited<TVXServiceResult<SDKSessionResponse>> done;
        service().initSDKAsync(done.handler());
        auto result = done.wait();
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().description());
        double_->setScenario(Json{{"/init_session", nullptr}});
        return result.value().decoded;
    }

    Json log(std::size_t since = 0) { return double_->requestLog(since); }

    static testkit::ServiceDouble* double_;
    std::shared_ptr<TestHost> host;
};

inline testkit::ServiceDouble* ServiceDoubleTest::double_ = nullptr;

}  // namespace tvx::testing
