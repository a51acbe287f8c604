// The document screens: the base's per-side request flags and forwarding, and the default
// screen's title, side indicator and side text, with the real step object over fakes of its
// neighbours and the entry object as the session.
#include <gtest/gtest.h>

#include "capture/document_step_environment.h"
#include "capture/ocr_screens.h"
#include "core/localization.h"
#include "document_step_fakes.h"
#include "entry/tavrex_service.h"
#include "testkit/snapshot/snapshot.h"
#include "testkit/virtual_time.h"

namespace tvx {
namespace {

using namespace testing_fakes;

// A host's document screen: the base with a container of its own.
struct HostDocumentScreen : TVXOCRBaseViewController {
    std::shared_ptr<platform::UIView> container = platform::UIView::create();
    std::shared_ptr<platform::UIView> cameraContainerView() override { return container; }
};

struct Session : TavrexService {};

struct DocumentScreens : testkit::VirtualTimeTest {
    DocumentScreens() : VirtualTimeTest(platform::seconds(1000)) {}
    void SetUp() override {
        VirtualTimeTest::SetUp();
        setCurrentLanguage(EKYCLanguage::english);
        session = std::make_shared<Session>();
        TVXSession::install(session);
        env = std::make_shared<FakeEnvironment>();
    }
    void TearDown() override {
        awaitRequests(step);
        if (step) step->cleanup();
        step.reset();
        env->usecase->calls.clear();
        TVXSession::install(TavrexService::sharedInstance());
        setCurrentLanguage(EKYCLanguage::english);
        VirtualTimeTest::TearDown();
    }
    void drain() { platform::MainQueue::shared().drain(); }
    // The step with a captured front, so that a request has something to send.
    void stepWithFront() {
        step = OCRSectionInjection::create(env);
        step->viewDidLoad(platform::UIViewController::create());
        drain();
        takePhoto();
    }
    // The user taps the capture button of a running camera and the photo arrives.
    void takePhoto() {
        if (!env->camera->session) {
            env->camera->session = std::make_shared<platform::AVCaptureSession>();
            env->camera->output = std::make_shared<platform::AVCapturePhotoOutput>();
            env->camera->session->addOutput(env->camera->output);
            env->camera->session->startRunning();
        }
        env->button->tap();
        step->handleCapturedImage(makeImage());
        drain();
    }

    std::shared_ptr<Session> session;
    std::shared_ptr<FakeEnvironment> env;
    std::shared_ptr<OCRSectionInjection> step;
};

TEST_F(DocumentScreens, PerSideRequestsOncePerSideUntilReset) {
    session->setScanRequestType(ScanRequestType::perSide);
    env->mode = ScanRequestType::perSide;
    stepWithFront();
    auto screen = std::make_shared<HostDocumentScreen>();
    screen->injection = step;
    const auto sent = [&] {
        awaitRequests(step);
        return env->usecase->calls.size();
    };

    screen->requestPerSideIfNeeded(TVXDocumentSide::front);
    EXPECT_TRUE(screen->didRequestFront);
    EXPECT_EQ(sent(), 0u);  // one main-queue turn later
    drain();
    EXPECT_EQ(sent(), 1u);
    screen->requestPerSideIfNeeded(TVXDocumentSide::front);  // already requested
    drain();
    EXPECT_EQ(sent(), 1u);
    screen->requestPerSideIfNeeded(TVXDocumentSide::back);  // the other side still goes
    EXPECT_TRUE(screen->didRequestBack);
    drain();
    EXPECT_EQ(sent(), 2u);
    screen->resetPerSideRequest(TVXDocumentSide::front);
    EXPECT_FALSE(screen->didRequestFront);
    EXPECT_TRUE(screen->didRequestBack);
    screen->requestPerSideIfNeeded(TVXDocumentSide::front);
    drain();
    EXPECT_EQ(sent(), 3u);
    screen->resetPerSideRequestFlags();
    EXPECT_FALSE(screen->didRequestFront || screen->didRequestBack);
}

TEST_F(DocumentScreens, BothSidesModeChangesNothing) {
    stepWithFront();  // the entry object's default mode: both sides
    auto screen = std::make_shared<HostDocumentScreen>();
    screen->injection = step;
    for (auto side : {TVXDocumentSide::front, TVXDocumentSide::back, TVXDocumentSide::front}) {
        screen->requestPerSideIfNeeded(side);
        drain();
    }
    EXPECT_FALSE(screen->didRequestFront || screen->didRequestBack);
    awaitRequests(step);
    EXPECT_TRUE(env->usecase->calls.empty());
}

// A request whose turn finds no state object sent nothing: the side can be requested again.
TEST_F(DocumentScreens, ARequestThatReachedNoStateObjectLeavesItsSideRequestable) {
    session->setScanRequestType(ScanRequestType::perSide);
    env->mode = ScanRequestType::perSide;
    auto screen = std::make_shared<HostDocumentScreen>();
    screen->requestPerSideIfNeeded(TVXDocumentSide::back);
    EXPECT_TRUE(screen->didRequestBack);
    drain();
    EXPECT_FALSE(screen->didRequestBack);
    EXPECT_FALSE(screen->didRequestFront);

    // The state object arrives later: the same side is sent now.
    stepWithFront();
    screen->injection = step;
    screen->requestPerSideIfNeeded(TVXDocumentSide::back);
    drain();
    EXPECT_TRUE(screen->didRequestBack);
    awaitRequests(step);
    EXPECT_EQ(env->usecase->calls.size(), 1u);

    // The state object goes while the request waits for its turn.
    screen->resetPerSideRequestFlags();
    screen->requestPerSideIfNeeded(TVXDocumentSide::front);
    screen->injection.reset();
    drain();
    EXPECT_FALSE(screen->didRequestFront);
    awaitRequests(step);
    EXPECT_EQ(env->usecase->calls.size(), 1u);
}

TEST_F(DocumentScreens, TheButtonOperationsReachTheStateObjectOrNothing) {
    auto screen = std::make_shared<HostDocumentScreen>();
    screen->hideCaptureButton();  // no state object: nothing
    screen->requestAPI();
    screen->retakeAll();
    step = OCRSectionInjection::create(env);
    screen->injection = step;
    screen->hideCaptureButton();  // the step has no button before it is on a screen
    screen->loadViewIfNeeded();   // forwarded: the step puts its camera and button on the screen
    drain();
    EXPECT_TRUE(env->camera->embedded);
    ASSERT_EQ(step->getCaptureButton(), env->button->view);
    screen->hideCaptureButton();
    EXPECT_TRUE(env->button->view->isHidden());
    screen->showCaptureButton();
    EXPECT_FALSE(env->button->view->isHidden());
}

TEST_F(DocumentScreens, TitleAndSideIndicatorOfTheDefaultScreen) {
    using T = TVXOCRType;
    using L = EKYCLanguage;
    struct Row {
        T type;
        L language;
        std::string title;
        bool indicator;
    };
    const std::vector<Row> rows{
        {T::idCard, L::english, "text_idcard", true},        {T::idCard, L::indonesian, "text_idcard", false},
        {T::passport, L::vietnamese, "text_passport", false}, {T::driverLicense, L::vietnamese, "text_license", true},
        {T::driverLicense, L::english, "text_license", false}, {T::tin, L::english, "", false},
        {T::umid, L::filipino, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type) * 10 + static_cast<int>(row.language));
        session->setDocType(row.type);
        setCurrentLanguage(row.language);
        auto screen = std::make_shared<TVXOCRVC>();
        screen->loadViewIfNeeded();
        const std::string title = row.title.empty() ? (row.type == T::tin ? "TIN" : "UMID") : localizedString(row.title);
        EXPECT_EQ(screen->tilteLabel()->text, title);
        EXPECT_EQ(screen->containerSideView()->isHidden(), !row.indicator);
        EXPECT_FALSE(screen->hasChooseImageButton());  // image upload is off
    }
}

TEST_F(DocumentScreens, TheSideTextFollowsTheStepFromItsNextState) {
    session->setUploadImage(true);
    env->switchAnimation = 0;  // straight to the back, no flip overlay
    step = OCRSectionInjection::create(env);
    auto screen = std::make_shared<TVXOCRVC>();
    screen->injection = step;
    screen->loadViewIfNeeded();
    drain();
    EXPECT_EQ(screen->sideLabel()->text, localizedString("text_front"));
    ASSERT_TRUE(screen->hasChooseImageButton());
    EXPECT_EQ(screen->chooseImageButton()->superview(), screen->view());
    takePhoto();  // the front is taken: the step moves to the back
    drain();
    EXPECT_EQ(step->uiState().sideText, "text_back");
    EXPECT_EQ(screen->sideLabel()->text, "text_back");
    screen->chooseImageButton()->sendActions(platform::UIControlEvent::touchUpInside);
    drain();
    EXPECT_EQ(env->library->pickers, 1);
}

// The step over fakes, but with the framework's own animated capture button.
struct AnimatedButtonEnvironment : FakeEnvironment {
    std::shared_ptr<TVXCaptureButtonProtocol> makeCaptureButton() override {
        return std::make_shared<TVXAnimatedCaptureButtonAdapter>(TVXAnimatedCaptureButton::make());
    }
};

TEST_F(DocumentScreens, AHostScreenRestylesTheCaptureButtonItIsGivenAndTheScreenShowsIt) {
    step = OCRSectionInjection::create(std::make_shared<AnimatedButtonEnvironment>());
    auto screen = std::make_shared<HostDocumentScreen>();
    screen->injection = step;
    screen->view()->setFrame({0, 0, 390, 844});  // loads the screen
    drain();
    auto button = step->getCaptureButton();
    ASSERT_TRUE(std::dynamic_pointer_cast<TVXAnimatedCaptureButton>(button));
    EXPECT_EQ(step->getCaptureButton(), button);
    EXPECT_EQ(button->superview(), screen->view());

    const testkit::RGBA magenta{255, 0, 255, 255}, yellow{255, 255, 0, 255};
    const auto count = [&](const platform::PixelBuffer& pixels, const testkit::RGBA& colour) {
        const auto f = button->frameInWindow();
        std::size_t n = 0;
        for (int y = static_cast<int>(f.minY()); y < static_cast<int>(f.maxY()); ++y)
            for (int x = static_cast<int>(f.minX()); x < static_cast<int>(f.maxX()); ++x)
                if (testkit::pixelAt(pixels, x, y).near(colour, 40)) ++n;
        return n;
    };
    const auto before = testkit::snapshotPixels(screen, 1);
    EXPECT_EQ(count(before, magenta), 0u);
    EXPECT_EQ(count(before, yellow), 0u);

    // What a host does with the button it is given, with no cast.
    button->setBackgroundColor(platform::UIColor(1, 0, 1, 1));
    button->setTitle("SNAP");
    button->setTitleColor(platform::UIColor(1, 1, 0, 1));
    const auto after = testkit::snapshotPixels(screen, 1);
    testkit::snapshot(screen, testkit::snapshotPath("capture/host-restyled-capture-button"));
    const auto f = button->frameInWindow();
    EXPECT_GT(count(after, magenta), static_cast<std::size_t>(f.width() * f.height() / 2));  // the round face
    EXPECT_GT(count(after, yellow), 20u);  // the title
}

TEST_F(DocumentScreens, TheCaptureButtonKeepsSixteenPointsAboveASafeAreaThatChanges) {
    step = OCRSectionInjection::create(std::make_shared<AnimatedButtonEnvironment>());
    auto screen = std::make_shared<HostDocumentScreen>();
    screen->injection = step;
    screen->view()->setFrame({0, 0, 390, 844});
    drain();
    auto button = step->getCaptureButton();
    ASSERT_EQ(button->superview(), screen->view());
    struct Case {
        double bottomInset;
    };
    for (auto c : {Case{34}, Case{0}, Case{80}}) {
        SCOPED_TRACE(c.bottomInset);
        screen->view()->setSafeAreaInsets({0, 0, c.bottomInset, 0});
        screen->view()->layoutIfNeeded();
        EXPECT_EQ(button->frame().maxY(), 844 - c.bottomInset - 16);
        EXPECT_EQ(button->frame().midX(), 195);
    }
}

}  // namespace
}  // namespace tvx
