// The NFC step inside whole sessions: a chip flow on its own, where the user scans the MRZ with
// the camera (the recognizer scripted) before the chip is read, and the full flow, where the MRZ
// comes from the document step and the read starts by itself.

#include <gtest/gtest.h>

#include "capture/qr_screens.h"
#include "flow/flow_steps.h"
#include "nfc/step/mrz_scanner_vc.h"
#include "nfc/step/nfc_vc.h"
#include "platform/foundation/base64.h"
#include "testkit/chip/chip_with_mrz.h"
#include "tests/nfc/step/step_fixture.h"

namespace tvx {
namespace {

using testing::flowRoot;
using testing::NFCStepTest;
using V = NFCViewState;

// Host screens for every step but the chip step, which stays built in.
struct WithoutChipScreen : KYCViewControllerProvider {
    std::shared_ptr<TVXPresentable> ocrViewController() const override {
        return std::make_shared<testing::DocumentStandIn>();
    }
    std::shared_ptr<TVXPresentable> livenessViewController() const override {
        return std::make_shared<testing::LivenessStandIn>();
    }
    std::shared_ptr<TVXPresentable> resultViewController() const override {
        return std::make_shared<testing::ResultStandIn>();
    }
};
struct Resources : testing::HostResources {
    std::shared_ptr<KYCViewControllerProvider> viewControllers() const override {
        return std::make_shared<WithoutChipScreen>();
    }
};

const std::vector<std::string> kRecognisedCard = testkit::serviceDoubleCardZone();

class NFCFlowTest : public NFCStepTest {
protected:
    void startSession(KYCFlow flow) {
        session->setAPIKey("KEY").setBaseURL(double_->baseURL());
        session->setFlow(flow).inject(std::make_shared<Resources>());
        session->start(host);
    }
    std::shared_ptr<TVXNFCVC> nfcScreen() {
        auto root = flowRoot(session);
        if (!root) return nullptr;
        for (const auto& child : root->children()) {
            auto screen = std::dynamic_pointer_cast<TVXNFCVC>(child);
            if (screen && screen->appearance() == platform::UIViewController::Appearance::appeared) return screen;
        }
        return nullptr;
    }
    // The scanner when it is on screen (presented above the flow).
    std::shared_ptr<MRZScannerVC> scanner() {
        for (auto top = host->presentedViewController(); top; top = top->presentedViewController()) {
            if (auto found = std::dynamic_pointer_cast<MRZScannerVC>(top)) return found;
        }
        return nullptr;
    }
    // The user on the built-in guides, preview and QR screen (the code handed over as the camera would).
    void playUser() {
        testing::playUser(session);
        auto root = flowRoot(session);
        if (!root || root->children().empty()) return;
        auto qr = std::dynamic_pointer_cast<TVXQRCodeVC>(root->children().front());
        if (qr && qr->appearance() == platform::UIViewController::Appearance::appeared && qr->injection &&
            !qrHandedOver_) {
            qrHandedOver_ = true;
            qr->injection->handleScannedText("079099001234|012345678|NGUYEN VAN AN|01021990|Nam");
        }
    }
    bool qrHandedOver_ = false;
    std::vector<std::string> chipKeys() {
        auto requests = double_->requestsTo("/check_chip");
        if (requests.empty()) return {};
        return requests[0]["payload"]["keys"].get<std::vector<std::string>>();
    }
};

TEST_F(NFCFlowTest, ChipFlowScansTheMRZThenReadsAndSubmitsOnce) {
    recognizer->enqueue({});                                 // nothing readable
    recognizer->enqueue({"SPECIMEN", "NOT A ZONE"});          // no zone lines
    recognizer->setFallback(testing::kSpecimenLines);
    startSession(KYCFlow::nfc());
    ASSERT_TRUE(waitFor([&] { return nfcScreen() != nullptr; }, 10));
    auto screen = nfcScreen();
    EXPECT_EQ(screen->injection->mrzResult(), std::nullopt);
    EXPECT_FALSE(screen->skipButton());
    runFor(1);
    EXPECT_TRUE(screen->mrzButton()->isEnabled);
    EXPECT_FALSE(screen->nfcButton()->isEnabled);
    EXPECT_TRUE(reader->sessions.empty());  // a chip flow waits for the scan

    ASSERT_TRUE(screen->mrzButton()->tap());
    ASSERT_TRUE(waitFor([&] { return scanner() != nullptr; }, 2));
    auto scannerScreen = scanner();
    // Shown over the chip screen, which stays in place beneath it.
    EXPECT_EQ(scannerScreen->modalPresentationStyle, platform::UIModalPresentationStyle::overFullScreen);
    double dismissed = 0, sessionMade = 0, checkSent = 0;
    bool sessionGoneAtCheck = false;
    ASSERT_TRUE(waitFor([&] {
        if (dismissed == 0 && scanner() == nullptr) dismissed = now();
        if (sessionMade == 0 && !reader->sessions.empty()) sessionMade = now();
        if (checkSent == 0 && !double_->requestsTo("/check_chip").empty()) {
            checkSent = now();
            sessionGoneAtCheck = reader->sessions.back()->isInvalidated();
        }
        return successJSON.has_value() || failure.has_value();
    }, 30));
    ASSERT_TRUE(successJSON) << failure.value_or("");

    // Frames went to recognition at most every 0.5 s, on the scanning frame, until a second read
    // of the zone agreed with the first.
    auto calls = recognizer->calls();
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GE(std::chrono::duration<double>(calls[i].at - calls[i - 1].at).count(), 0.5 - 1e-9);
    }
    EXPECT_FALSE(calls.front().options.usesLanguageCorrection);
    EXPECT_EQ(calls.front().options.customWords, (std::vector<std::string>{"<", "<<", "<<<"}));
    EXPECT_FALSE(scannerScreen->mrzScanner()->isScanning());

    // 200 ms after the scanner has gone, one reader session; it is over before the one check.
    EXPECT_GT(dismissed, 0);
    EXPECT_NEAR(sessionMade - dismissed, 0.2, 0.11);
    EXPECT_EQ(reader->sessions.size(), 1u);
    EXPECT_TRUE(sessionGoneAtCheck);
    EXPECT_EQ(double_->requestsTo("/check_chip").size(), 1u);
    auto keys = chipKeys();
    // The reader reads no COM file, so the export has none.
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "com"), keys.end());
    for (const char* key : {"dg1", "dg2", "dg11", "dg12", "dg13", "dg14", "dg15", "sod", "aAResult", "challenge",
                            "eACCAResult", "face"}) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    }
    EXPECT_EQ(double_->requestsTo("/check_chip")[0]["payload"]["face"], "base64 JPEG");
    EXPECT_EQ(testkit::violationsText(double_->requestLog()), "");

    auto result = json::parse(*successJSON);
    const Bytes& dg1 = reader->chipConfiguration.files.at(testkit::fileId(1));
    EXPECT_EQ(result["nfcData"]["rawData"]["dg1"], platform::base64Encode(dg1));
}

TEST_F(NFCFlowTest, FullFlowReadsByItselfAndCarriesTheQRText) {
    session->setLanguage(EKYCLanguage::vietnamese);
    const std::string key = MRZParsing::parseMRZLines(kRecognisedCard)->generateMRZKey().value();
    reader->chipConfiguration = testkit::cardChipWithZone(kRecognisedCard, key);
    startSession(KYCFlow::fullFlow());
    std::shared_ptr<TVXNFCVC> screen;
    ASSERT_TRUE(waitFor([&] {
        playUser();
        if (!screen) screen = nfcScreen();
        return successJSON.has_value() || failure.has_value();
    }, 60));
    ASSERT_TRUE(successJSON) << failure.value_or("");
    ASSERT_TRUE(screen);
    EXPECT_EQ(reader->sessions.size(), 1u);  // started on appearance, without a tap
    auto keys = chipKeys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), "qrcode"), keys.end());
    EXPECT_EQ(testkit::violationsText(double_->requestLog()), "");
}

TEST_F(NFCFlowTest, FullFlowRefusesTheChipOfAnotherPerson) {
    // The chip opens with the recognised document's key but carries the passport specimen's DG1.
    const std::string key = MRZParsing::parseMRZLines(kRecognisedCard)->generateMRZKey().value();
    reader->chipConfiguration.mrzKey = key;
    startSession(KYCFlow::fullFlow());
    std::shared_ptr<TVXNFCVC> screen;
    ASSERT_TRUE(waitFor([&] {
        playUser();
        screen = nfcScreen();
        return screen && !reader->sessions.empty() && reader->sessions[0]->isInvalidated();
    }, 60));
    auto popup = closeShownPopup(2);
    ASSERT_TRUE(popup);
    EXPECT_EQ(*popup, localizedString("err_mrz_not_valid"));
    auto injection = std::dynamic_pointer_cast<NFCSectionInjection>(screen->injection);
    ASSERT_TRUE(injection);
    auto state = injection->currentNFCState();
    ASSERT_TRUE(state.error());
    EXPECT_EQ(state.error()->kind(), CoreNFCError::Case::mrzValidationFailed);
    EXPECT_FALSE(injection->mrzResult());
    EXPECT_EQ(injection->currentViewState().value(), V::idleMRZ);
    EXPECT_EQ(injection->propertyStorage()->nfcRetryCount(), 0);
    EXPECT_TRUE(double_->requestsTo("/check_chip").empty());
    runFor(1);
    EXPECT_TRUE(screen->mrzButton()->isEnabled);
    EXPECT_FALSE(screen->nfcButton()->isEnabled);
}

}  // namespace
}  // namespace tvx
