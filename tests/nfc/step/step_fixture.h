#pragma once
// A running session for the NFC step's tests: virtual time, the simulated chip behind the tag
// reader, the local service double, a scripted text recognizer, and helpers that move time while
// the service's answers arrive.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/localization.h"
#include "network/usecases.h"
#include "nfc/step/mrz_parsing.h"
#include "nfc/step/nfc_injection.h"
#include "nfc/step/nfc_presenter.h"
#include "platform/camera/capture_device.h"
#include "platform/vision/text_recognition.h"
#include "testkit/fixtures/mrz_band.h"
#include "testkit/chip/chip_documents.h"
#include "testkit/chip/simulated_reader.h"
#include "testkit/service/service_double.h"
#include "testkit/virtual_time.h"
#include "tests/entry/host_stand_ins.h"
#include "tests/flow/flow_fixture.h"
#include "tests/service_double_suite.h"

namespace tvx::testing {

inline const std::vector<std::string> kSpecimenLines{"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                                    "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};

inline MRZResult specimenMRZ() { return *MRZParsing::parseMRZLines(kSpecimenLines); }

class NFCStepTest : public WithServiceDouble<FlowTest> {
protected:

    void SetUp() override {
        FlowTest::SetUp();
        clock = testkit::installVirtualTime(platform::seconds(1000));
        double_->reset();
        TVXFlowServices::chipReadingAvailable = [] { return true; };
        installEntryWiring(*session);
        registerCallbacks();
        reader = std::make_shared<testkit::SimulatedReaderBackend>(testkit::passportChip());
        platform::NFCTagReaderBackend::setCurrent(reader);
        recognizer = std::make_shared<platform::ScriptedTextRecognitionBackend>();
        platform::TextRecognitionBackend::setCurrent(recognizer);
        // The back camera films a document with the passport specimen's zone.
        testkit::MRZBandScene scene;
        scene.lines = kSpecimenLines;
        platform::CaptureDeviceRegistry::shared().bindFrameSource(
            "back-wide", std::make_shared<testkit::MRZDocumentFrameSource>(scene));
    }

    // The host's callbacks (a session's end clears them).
    void registerCallbacks() {
        session->onTracking([this](const std::string& line) { tracked.push_back(line); })
            .onEKYCFailure([this](const std::optional<std::string>& r) { failureResult = r.value_or("<none>"); },
                           [this](const std::string& m) { failure = m; })
            .onEKYCSuccess([this](const std::string& json) { successJSON = json; });
    }

    void TearDown() override {
        cancellables.removeAll();
        step.reset();
        presenter.reset();
        waitFor([&] { return !session->isCleaningUp() && !host->presentedViewController(); }, 5);
        platform::NFCTagReaderBackend::setCurrent(nullptr);
        platform::TextRecognitionBackend::setCurrent(nullptr);
        platform::CaptureDeviceRegistry::shared().reset();
        platform::MainQueue::shared().reset();
        testkit::restoreRealTime();
        FlowTest::TearDown();
    }

    // A session the double knows, with the given retry limit.
    void openServiceSession(std::int64_t retryLimit = 3) {
        registerCallbacks();
        double_->configure(Json{{"accept_unknown_sessions", true}});
        session->setAPIKey("KEY").setBaseURL(double_->baseURL());
        openSession([retryLimit](SDKConfig& config) { config.nfcRetryLimit = retryLimit; });
    }

    // The step as the flow factory builds it, with `host` as its screen.
    void makeStep(std::optional<MRZResult> mrz, std::optional<std::string> qr = std::nullopt) {
        step = NFCSectionInjection::create(std::move(mrz), std::move(qr));
        presenter = NFCPresenter::create(step, std::make_shared<TVXNFCUsecase>());
        step->presenter = presenter;
        presenter->presentingViewController = host;
        step->setOnFlowComplete([this](const std::optional<TVXChipDocument>& document,
                                       const std::optional<TVXNFCResponse>& response) {
            ++completions;
            completedDocument = document;
            completedResponse = response;
        });
    }

    // Moves virtual time in small steps, letting the service's answers arrive in between, until
    // `done` or `virtualSeconds` have passed.
    bool waitFor(const std::function<bool()>& done, double virtualSeconds = 30) {
        auto& main = platform::MainQueue::shared();
        for (double t = 0; t <= virtualSeconds; t += 0.05) {
            main.drain();
            if (done()) return true;
            main.runUntil(done, platform::seconds(0.002));
            if (done()) return true;
            main.advance(platform::seconds(0.05));
        }
        main.drain();
        return done();
    }
    void runFor(double virtualSeconds) {
        waitFor([] { return false; }, virtualSeconds);
    }

    // The framework's popup on the host, closed as the user does; its text, or none.
    std::optional<std::string> closeShownPopup(double virtualSeconds = 2) {
        if (!waitFor([&] { return shownPopup(host) != nullptr; }, virtualSeconds)) return std::nullopt;
        auto popup = shownPopup(host);
        std::string text = popup->descriptionLabel()->text.value_or("");
        closePopup(popup);
        runFor(1);
        return text;
    }

    double now() const { return std::chrono::duration<double>(clock->now()).count(); }

    std::shared_ptr<platform::VirtualClock> clock;
    std::shared_ptr<testkit::SimulatedReaderBackend> reader;
    std::shared_ptr<platform::ScriptedTextRecognitionBackend> recognizer;
    std::shared_ptr<NFCSectionInjection> step;
    std::shared_ptr<NFCPresenter> presenter;
    int completions = 0;
    std::optional<TVXChipDocument> completedDocument;
    std::optional<TVXNFCResponse> completedResponse;
    std::vector<std::string> tracked;
    platform::CancellableSet cancellables;
    std::optional<std::string> failure, failureResult, successJSON;
};


}  // namespace tvx::testing
