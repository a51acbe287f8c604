// What the coordinator writes into the session result for each step outcome and where it goes
// next; the flow factory's choice between host and built-in screens.
#include "flow/root_coordinator.h"

#include "core/resource_provider.h"
#include "entry/service_wiring.h"
#include "flow/flow_steps.h"
#include "liveness/liveness_injection.h"
#include "platform/ui/ui_image.h"
#include "tests/flow/flow_fixture.h"

namespace tvx {
namespace {

using testing::FlowTest;

// An 8 × 5 picture of one grey shade, enough for the result to hold a front, back or header image.
TVXImage picture(double shade) { return platform::UIImage::filled(8, 5, platform::UIColor(shade, shade, shade, 1)); }

// A recognition answer with code "200" that always holds ID and Name, plus Type and QRcode only
// when given; a missing Type means no document type for routing.
TVXOCRResponse answer(std::optional<std::string> type, std::optional<std::string> qr, std::string name = "AN") {
    std::vector<TVXOCRData> data{TVXOCRData("ID", "ID", "079099001234", "1", "vn"), TVXOCRData("Name", "Name", name, "1", "vn")};
    if (type) data.emplace_back("Type", "Type", *type, "1", "vn");
    if (qr) data.emplace_back("QRcode", "QRcode", *qr, "1", "vn");
    TVXOCRResponse r;
    r.code = "200";
    r.data = data;
    return r;
}

// A document step whose sides the test sets.
struct FakeDocumentStep : TVXFlowDocumentStep {
    // Sending on sides stands in for the document step reporting that both sides were captured.
    platform::PassthroughSubject<Unit> sides;
    std::shared_ptr<TVXFlowDocumentPresenter> handlers = std::make_shared<TVXFlowDocumentPresenter>();
    // Tests set these fields directly; the subjects below pick them up when read.
    DocumentScanState front = DocumentScanState::idle(), back = DocumentScanState::idle();
    bool requiresBack = true;
    // Counts cleanup() calls; nothing here reads the count.
    int cleanups = 0;
    platform::Publisher<Unit> bothSidesCaptured() override { return sides.eraseToAnyPublisher(); }
    // A front success alone is enough when requiresBack is false; otherwise both sides must be
    // successes.
    bool allRequiredSidesCaptured() const override {
        return front.kind() == DocumentScanState::Case::success &&
               (!requiresBack || back.kind() == DocumentScanState::Case::success);
    }
    // The subjects show the fields as the test last set them.
    platform::CurrentValueSubject<DocumentScanState>& frontSideState() override {
        // The current field value is sent before the subject is returned, so a reader sees the
        // latest value even if the field changed after the last read.
        frontSubject.send(front);
        return frontSubject;
    }
    platform::CurrentValueSubject<DocumentScanState>& backSideState() override {
        backSubject.send(back);
        return backSubject;
    }
    platform::CurrentValueSubject<DocumentScanState> frontSubject{DocumentScanState::idle()};
    platform::CurrentValueSubject<DocumentScanState> backSubject{DocumentScanState::idle()};
    // Always the same presenter, so handlers the coordinator installs on it stay reachable for the
    // test to call.
    std::shared_ptr<TVXFlowDocumentPresenter> presenter() override { return handlers; }
    void handleCapturedImage(const TVXImage&) override {}
    std::optional<OCREntity> makeCapturedEntity() const override { return std::nullopt; }
    // Submitting does nothing and never calls back, so no service call is made; tests deliver
    // answers through handlers instead.
    void submitCapturedImages(const OCREntity&, std::function<void(const TVXOCRResponse&)>,
                              std::function<void(const TVXNetworkError&)>, std::function<void(const TVXNetworkError&)>,
                              std::function<void(const TVXNetworkError&)>) override {}
    void retakeSide() override {}
    void cleanup() override { ++cleanups; }
};

// Fixture with a real coordinator and factory bound to the session, whose document step is the
// fake.
class CoordinatorTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        // Chip reading is reported as always available, so routing to the chip step depends only
        // on the document and the session.
        TVXFlowServices::chipReadingAvailable = [] { return true; };
        coordinator = std::make_shared<TVXRootCoordinator>(std::make_shared<TVXFlowFactory>());
        session->setCurrentCoordinator(coordinator);
        // The coordinator is made the session's current one before its state delivery is bound, so
        // published states are handled from the first flow on.
        coordinator->bindStateDelivery();
        document = std::make_shared<FakeDocumentStep>();
        // Every document step the coordinator makes is this one fake, so the test keeps a handle
        // on it.
        TVXFlowSteps::makeDocumentStep = [this] { return document; };
    }
    // Starts the configured flow and handles the states it publishes.
    void startFlow(KYCFlow flow) {
        // Setting the flow publishes its first state; draining the main queue lets the coordinator
        // act on it before the test checks.
        session->setFlow(flow);
        platform::MainQueue::shared().drain();
    }
    FlowState::Case state() const { return coordinator->flowObservable().value().kind(); }

    std::shared_ptr<TVXRootCoordinator> coordinator;
    std::shared_ptr<FakeDocumentStep> document;
};

TEST_F(CoordinatorTest, ResultStartsFromTheClientAndTheSessionAnswer) {
    openSession();
    // An empty client UUID is expected to give a result with no client UUID.
    session->setClientUUID("");
    auto result = coordinator->finalResult();
    EXPECT_FALSE(result->clientUUID());
    ASSERT_TRUE(result->session);
    // The session id comes from the answer openSession sets up.
    EXPECT_EQ(result->session->sessionId, "S-1");
    // A second call returns the same object, so writes made through one pointer are seen through
    // any other.
    EXPECT_EQ(coordinator->finalResult(), result);  // created once
}

TEST_F(CoordinatorTest, ConfirmedDocumentInTheFullFlowKeepsTheQRTextAsGiven) {
    openSession();
    startFlow(KYCFlow::fullFlow());
    ASSERT_EQ(state(), FlowState::Case::ocr);
    OCREntity captured;
    captured.setImage(picture(0.1), TVXDocumentSide::front);  // no back picture
    // Type 9 with a QR text: the text keeps its surrounding spaces in the result, and since it is
    // already known the next state is the chip step, not the QR step.
    coordinator->handleDocumentConfirmed(answer("9", "  0123|A|B|C|D  "), captured);
    platform::MainQueue::shared().drain();
    auto result = coordinator->finalResult();
    EXPECT_EQ(result->qrCodeData, "  0123|A|B|C|D  ");
    ASSERT_TRUE(result->ocrData);
    EXPECT_EQ(result->ocrData->qrCode(), "  0123|A|B|C|D  ");
    EXPECT_TRUE(result->frontCardImage());
    // Only a front picture was captured, so no back image is expected.
    EXPECT_FALSE(result->backCardImage());
    EXPECT_EQ(state(), FlowState::Case::nfc);  // the QR text is known: straight to the chip
}

TEST_F(CoordinatorTest, ConfirmedDocumentAloneGoesToTheResult) {
    // With the result screen on and a document-only flow, a confirmed document goes straight to
    // the result.
    openSession([](SDKConfig& c) { c.isShowEkycResult = true; });
    startFlow(KYCFlow::ocr());
    coordinator->handleDocumentConfirmed(answer("9", std::nullopt), std::nullopt);
    platform::MainQueue::shared().drain();
    EXPECT_EQ(state(), FlowState::Case::result);
    EXPECT_FALSE(coordinator->finalResult()->qrCodeData);
}

TEST_F(CoordinatorTest, PerSideRecognitionStoresThenMergesAndContinuesAfterTheLastSide) {
    openSession();
    // In per-side mode each side's answer arrives on its own through the presenter's success
    // handler.
    session->setScanRequestType(ScanRequestType::perSide);
    startFlow(KYCFlow::fullFlow());
    ASSERT_TRUE(document->handlers->onOCRSuccess);
    document->front = DocumentScanState::success(picture(0.2));
    // Front only: the answer is stored, but no card images are written and the state stays on the
    // document step until the back succeeds.
    document->handlers->onOCRSuccess(answer(std::nullopt, std::nullopt), OCREntity());
    platform::MainQueue::shared().drain();
    EXPECT_EQ(state(), FlowState::Case::ocr);  // the back side is still missing
    EXPECT_FALSE(coordinator->finalResult()->frontCardImage());

    document->back = DocumentScanState::success(picture(0.3));
    // The back's answer brings type "2", which the merged data keeps; type "2" is not a chip
    // document, so the next state is liveness.
    document->handlers->onOCRSuccess(answer("2", std::nullopt, "AN B"), OCREntity());
    platform::MainQueue::shared().drain();
    auto result = coordinator->finalResult();
    EXPECT_TRUE(result->frontCardImage());
    EXPECT_TRUE(result->backCardImage());
    ASSERT_TRUE(result->ocrData);
    EXPECT_EQ(result->ocrData->documentType(), "2");
    EXPECT_EQ(state(), FlowState::Case::liveness);  // not a chip document
}

TEST_F(CoordinatorTest, BothSidesModePublishesThePreviewOnceAndOnlyThroughThePreview) {
    openSession();
    startFlow(KYCFlow::fullFlow());
    document->front = DocumentScanState::success(picture(0.2));
    document->back = DocumentScanState::success(picture(0.3));
    // In both-sides mode a success answer is stored but does not move the flow; only the
    // both-sides signal does.
    document->handlers->onOCRSuccess(answer("9", std::nullopt), OCREntity());  // stored, no move
    document->sides.send();
    platform::MainQueue::shared().drain();
    EXPECT_EQ(state(), FlowState::Case::ocrPreview);
    EXPECT_TRUE(coordinator->finalResult()->ocrData);
    // After going back to the document state by hand, a second both-sides signal from the same
    // step must not publish the preview again.
    coordinator->publish(FlowState::ocr());  // back to the camera state by hand
    document->sides.send();                  // a second value for the same step
    platform::MainQueue::shared().drain();
    EXPECT_NE(state(), FlowState::Case::ocrPreview);
}

TEST_F(CoordinatorTest, QRScanThenErrorLeavesNoQRText) {
    // Vietnamese with scanQrMode 1 allows the QR step, so a chip-type document with no QR text
    // goes to QR scanning first.
    setCurrentLanguage(EKYCLanguage::vietnamese);
    openSession([](SDKConfig& c) { c.scanQrMode = 1; });
    startFlow(KYCFlow::fullFlow());
    coordinator->handleDocumentConfirmed(answer("9", std::nullopt), std::nullopt);
    platform::MainQueue::shared().drain();
    ASSERT_EQ(state(), FlowState::Case::qrCode);
    // A scanned QR text is written to the result and the flow moves on to the chip step.
    coordinator->handleQRCodeScanned("079099001234|1|2|3|4");
    platform::MainQueue::shared().drain();
    EXPECT_EQ(state(), FlowState::Case::nfc);
    EXPECT_EQ(coordinator->finalResult()->qrCodeData, "079099001234|1|2|3|4");

    // A later QR error clears the stored QR text and leaves the recognised data's QR field empty.
    coordinator->handleQRCodeError("bad");
    platform::MainQueue::shared().drain();
    auto result = coordinator->finalResult();
    EXPECT_FALSE(result->qrCodeData);
    EXPECT_EQ(result->ocrData->qrCode(), "");
}

TEST_F(CoordinatorTest, ChipOutcomes) {
    openSession();
    startFlow(KYCFlow::fullFlow());
    // The full flow's skip: nothing written, on to liveness.
    coordinator->handleNFCFlowComplete(std::nullopt, std::nullopt);
    platform::MainQueue::shared().drain();
    EXPECT_EQ(state(), FlowState::Case::liveness);
    EXPECT_FALSE(coordinator->finalResult()->nfcData);
    EXPECT_FALSE(coordinator->finalResult()->verifyData);

    TVXNFCResponse verdict;
    verdict.errorCode = "0";
    // A chip document of a face picture and raw data groups; the picture becomes the result's
    // header image.
    TVXChipDocument chip{picture(0.5), TVXAnyDictionary{{"dg1", std::string("AAA=")}, {"sod", std::string("BBB=")}}};
    coordinator->handleNFCFlowComplete(chip, verdict);
    auto result = coordinator->finalResult();
    ASSERT_TRUE(result->nfcData);
    ASSERT_TRUE(result->nfcData->rawData());
    EXPECT_EQ(result->nfcData->rawData()->dg1, "AAA=");
    EXPECT_EQ(result->verifyData->errorCode, "0");
    EXPECT_TRUE(result->headerImage());
}

TEST_F(CoordinatorTest, LivenessKindOfEachFlow) {
    // Session liveness kind 4 gives headMovementLiveness whenever the session's kind is used.
    openSession([](SDKConfig& c) { c.livenessType = 4; });
    std::vector<std::pair<LivenessType, bool>> made;
    TVXFlowSteps::makeLivenessStep = [&](LivenessType kind, bool full) {
        made.emplace_back(kind, full);
        return TVXLivenessInjection::create(kind, full);
    };
    // The liveness flow's first step uses the flow's own kind and is not full flow.
    startFlow(KYCFlow::liveness(LivenessType::passiveVideoLiveness));
    // Publishing liveness with no kind makes a second step that uses the session's kind and is
    // marked full flow.
    coordinator->publish(FlowState::liveness(std::nullopt));
    platform::MainQueue::shared().drain();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0], std::make_pair(LivenessType::passiveVideoLiveness, false));
    // Every flow of this coordinator is now standalone; the kind of the session still applies.
    EXPECT_EQ(made[1], std::make_pair(LivenessType::headMovementLiveness, true));
}

TEST_F(CoordinatorTest, LivenessCompletionAndRetry) {
    // Session liveness kind 2 gives activeDistanceLiveness.
    openSession([](SDKConfig& c) { c.livenessType = 2; });
    TVXFlowSteps::makeLivenessStep = [](LivenessType kind, bool full) { return TVXLivenessInjection::create(kind, full); };
    startFlow(KYCFlow::fullFlow());
    coordinator->publish(FlowState::liveness(std::nullopt));
    platform::MainQueue::shared().drain();
    auto first = coordinator->currentLivenessInjection();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isFullFlow());
    EXPECT_EQ(first->livenessType(), LivenessType::activeDistanceLiveness);

    TVXLivenessResponse live;
    live.code = "200";
    // A result and liveness data are set before the retry, so the test can check that the retry
    // clears both.
    coordinator->finalResult()->setLivenessResult(true);
    coordinator->finalResult()->liveData = live;
    ::testing::internal::CaptureStdout();
    // The retry prints a report that includes the network session id, then makes a new liveness
    // step of the same kind and full-flow setting.
    coordinator->retryLiveness();
    const std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("\n   - Network session ID: S-1\n"), std::string::npos) << report;
    auto second = coordinator->currentLivenessInjection();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isFullFlow());
    EXPECT_EQ(second->livenessType(), LivenessType::activeDistanceLiveness);
    EXPECT_FALSE(coordinator->finalResult()->liveData);
    EXPECT_FALSE(coordinator->finalResult()->livenessResult());

    // A successful completion after the retry stores the liveness data again and moves to the
    // result.
    coordinator->handleLivenessComplete(live, std::nullopt);
    pumpUntil([&] { return state() == FlowState::Case::result; });
    EXPECT_EQ(state(), FlowState::Case::result);
    EXPECT_TRUE(coordinator->finalResult()->liveData);
}

TEST_F(CoordinatorTest, EndingTheLivenessStepAlwaysFailsWithAText) {
    // A non-empty message is passed on as the failure text; an empty one is replaced by
    // livenessEndedText.
    const std::pair<std::string, std::string> cases[] = {
        {"Session forbidden", "Session forbidden"},
        {"", TVXRootCoordinator::livenessEndedText},
    };
    for (const auto& [message, expected] : cases) {
        std::vector<std::string> tracked;
        std::optional<std::string> failure;
        session->onTracking([&](const std::string& line) { tracked.push_back(line); })
            .onEKYCFailure([](const std::optional<std::string>&) {}, [&](const std::string& m) { failure = m; });
        // The coordinator is set as the session's current one again before each case.
        session->setCurrentCoordinator(coordinator);
        coordinator->endLivenessWithMessage(message);
        ASSERT_TRUE(pumpUntil([&] { return failure.has_value(); })) << message;
        EXPECT_EQ(*failure, expected);
        if (message.empty()) {
            // An empty message sends no tracking line; a non-empty one sends exactly
            // "failed|live|" followed by the message.
            EXPECT_TRUE(tracked.empty());
        } else {
            EXPECT_EQ(tracked, (std::vector<std::string>{"failed|live|" + message}));
        }
        // The next case waits until the previous session has finished cleaning up.
        pumpUntil([&] { return !session->isCleaningUp(); });
    }
}

TEST_F(CoordinatorTest, ResultWithoutTheResultScreenEndsWithSuccessAtOnce) {
    openSession([](SDKConfig& c) { c.isShowEkycResult = false; });
    std::vector<std::string> order;
    // Each tracking line is cut at the first '|' from index 8 on: "success|result|…" has its
    // second '|' at index 14, so it is kept as "success|result".
    session->onTracking([&](const std::string& line) { order.push_back(line.substr(0, line.find('|', 8))); })
        .onEKYCSuccess([&](std::shared_ptr<EKYCEntity>) { order.push_back("entity"); })
        .onEKYCSuccess([&](const std::string&) { order.push_back("json"); });
    // With the result screen off, publishing the result ends the session at once: the tracking
    // line, then the entity callback, then the JSON callback.
    coordinator->publish(FlowState::result(coordinator->finalResult()));
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"success|result", "entity", "json"}));
}

// ---- factory ------------------------------------------------------------------------------

struct HostResult : platform::UIViewController, TVXResultViewProtocol {
    // The host's result screen is itself the view controller to present.
    std::shared_ptr<UIViewController> toPresentable() override { return shared_from_this(); }
};
struct HostNFCWithoutScreen : TVXNFCViewProtocol {
    // A host chip screen with no view controller to present, which makes the factory fall back to
    // the built-in screen.
    std::shared_ptr<UIViewController> toPresentable() override { return nullptr; }
};
struct BuiltInNFC : platform::UIViewController, TVXNFCViewProtocol {
    std::shared_ptr<UIViewController> toPresentable() override { return shared_from_this(); }
};

struct HostScreens : KYCViewControllerProvider {
    // Each call makes a new host screen.
    std::shared_ptr<TVXPresentable> resultViewController() const override { return std::make_shared<HostResult>(); }
    std::shared_ptr<TVXPresentable> nfcViewController() const override {
        return std::make_shared<HostNFCWithoutScreen>();
    }
};
struct HostProvider : KYCResourceProvider {
    std::shared_ptr<KYCColorProvider> colors() const override { return nullptr; }
    std::shared_ptr<KYCImageProvider> images() const override { return nullptr; }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return nullptr; }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override { return nullptr; }
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    // Of all the accessors, only viewControllers returns something.
    std::shared_ptr<KYCViewControllerProvider> viewControllers() const override { return std::make_shared<HostScreens>(); }
    std::shared_ptr<platform::Bundle> localizationBundle() const override { return nullptr; }
};

TEST_F(FlowTest, FactoryUsesHostScreensAndFallsBack) {
    TVXFlowFactory factory;
    // Without a provider: the built-in guide; no built-in result screen registered yet.
    EXPECT_TRUE(std::dynamic_pointer_cast<TVXInstructionViewProtocol>(factory.makeOCRInstructionViewController()));
    EXPECT_FALSE(factory.makeResultViewController(EKYCEntity::create(), [] {}));

    TVXResources::setResource(std::make_shared<HostProvider>());
    int done = 0;
    auto entity = EKYCEntity::create();
    auto result = factory.makeResultViewController(entity, [&] { ++done; });
    ASSERT_TRUE(std::dynamic_pointer_cast<HostResult>(result));
    EXPECT_EQ(result->model, entity);
    // The factory's done block runs the caller's callback once and then clears itself, so a second
    // tap has nothing to run.
    result->didTapDoneBlock();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(result->didTapDoneBlock);  // a second tap does nothing

    // A host chip screen without a view controller: the built-in one, wired. The chip step and its
    // screen come only from what is registered.
    EXPECT_FALSE(factory.makeNFCViewController(std::nullopt, std::nullopt, nullptr));
    TVXFlowSteps::makeNFCScreen = [] { return std::make_shared<BuiltInNFC>(); };
    // The built-in step makers are installed after the chip screen maker is registered, so the
    // built-in screen gets its chip step.
    installBuiltInStepMakers();
    std::optional<std::string> ended;
    factory.endWithFailure = [&](const std::string& m) { ended = m; };
    auto nfc = factory.makeNFCViewController(std::nullopt, std::nullopt, nullptr);
    ASSERT_TRUE(std::dynamic_pointer_cast<BuiltInNFC>(nfc));
    ASSERT_TRUE(nfc->injection);
    EXPECT_FALSE(nfc->injection->isFullFlow());
    // With no completion callback the chip step runs alone, and skipping ends the session through
    // endWithFailure with this text.
    nfc->didTapSkipButton();  // a chip flow alone: skipping ends the session
    EXPECT_EQ(ended, "NFC: User skipped");

    MRZResult mrz;
    int completions = 0;
    // With a completion callback the chip step is full flow, and skipping calls the completion
    // with no document and no answer.
    auto full = factory.makeNFCViewController(mrz, std::string("qr"), [&](auto document, auto answer) {
        ++completions;
        EXPECT_FALSE(document);
        EXPECT_FALSE(answer);
    });
    ASSERT_TRUE(full->injection->isFullFlow());
    full->didTapSkipButton();  // the full flow goes on without chip data
    EXPECT_EQ(completions, 1);
}

// A QR step that ignores scanned text, enough for the factory to wire a screen to it.
struct BuiltInQRStep : TVXFlowQRCodeStep {
    void handleScannedText(const std::string&) override {}
};
struct BuiltInQRScreen : platform::UIViewController, TVXQRCodeViewProtocol {
    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }
    // The camera is placed in the screen's own view.
    std::shared_ptr<platform::UIView> cameraContainerView() override { return view(); }
};

TEST_F(FlowTest, QRScreenIsAlwaysBuiltIn) {
    TVXResources::setResource(std::make_shared<HostProvider>());
    TVXFlowFactory factory;
    // Host view controllers are ignored for QR: nothing is returned until a built-in step and
    // screen are registered.
    EXPECT_FALSE(factory.makeQRCodeViewController(std::string("079"), nullptr, nullptr));  // nothing registered
    TVXFlowSteps::makeQRCodeStep = [] { return std::make_shared<BuiltInQRStep>(); };
    TVXFlowSteps::makeQRCodeScreen = [] { return std::make_shared<BuiltInQRScreen>(); };
    auto screen = factory.makeQRCodeViewController(std::string("079"), nullptr, nullptr);
    ASSERT_TRUE(std::dynamic_pointer_cast<BuiltInQRScreen>(screen));
    // The document id given to the factory reaches the screen's step.
    EXPECT_EQ(screen->injection->ocrID, "079");
    // The registered makers are cleared so they do not carry over into later tests.
    TVXFlowSteps::reset();
}

}  // namespace
}  // namespace tvx
