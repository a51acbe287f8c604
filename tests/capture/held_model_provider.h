#pragma once
// A model provider that holds the first making of one runner until the test lets it go, so a
// test can act while a runner is being loaded; the runners themselves come from a scripted
// provider, which counts every making.

#include <atomic>
#include <future>
#include <memory>

#include "testkit/modelpacks/scripted_runners.h"

namespace tvx::testing_fakes {

// Something to wait for once, across threads: one side opens it, the other waits until it is open.
struct Latch {
    std::promise<void> promise;
    std::shared_future<void> future = promise.get_future().share();
    void open() { promise.set_value(); }
    void wait() const { future.wait(); }
};

struct HeldModelProvider : AIModelProvider {
    enum class Held { detection, quality };
    HeldModelProvider(std::shared_ptr<testkit::ScriptedAIModelProvider> inner, Held held)
        : inner(std::move(inner)), held(held) {}
    std::shared_ptr<testkit::ScriptedAIModelProvider> inner;
    Held held;
    Latch entered, release;

    std::shared_ptr<DocumentDetectionModelRunner> makeDocumentDetectionRunner(const MLModelConfiguration& c) override {
        if (held == Held::detection) hold();
        return inner->makeDocumentDetectionRunner(c);
    }
    std::shared_ptr<DocumentQualityModelRunner> makeDocumentQualityRunner(const MLModelConfiguration& c) override {
        if (held == Held::quality) hold();
        return inner->makeDocumentQualityRunner(c);
    }
    std::shared_ptr<FaceMaskModelRunner> makeFaceMaskRunner(const MLModelConfiguration& c) override {
        return inner->makeFaceMaskRunner(c);
    }
    std::shared_ptr<FaceBlurModelRunner> makeFaceBlurRunner(const MLModelConfiguration& c) override {
        return inner->makeFaceBlurRunner(c);
    }

private:
    void hold() {
        if (holding_.exchange(true)) return;  // only the first making waits
        entered.open();
        release.wait();
    }
    std::atomic<bool> holding_{false};
};

}  // namespace tvx::testing_fakes
