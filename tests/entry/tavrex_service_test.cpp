// Configuration of the entry object: defaults, setters and their order, derived values.
#include "entry/tavrex_service.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/constants.h"
#include "core/liveness_guidance.h"
#include "core/localization.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/uuid.h"
#include "services/save_file_service.h"
#include "tests/platform/foundation/temp_folder.h"

namespace tvx {
namespace {

// An empty subclass, so each case builds its own instance instead of using the shared one.
struct FreshService : TavrexService {};

class EntryConfiguration : public ::testing::Test {
protected:
    // Language, environment, the main queue and the file directories are global. They are set here
    // before a new service is made, because other cases change them.
    void SetUp() override {
        // The teardown deletes temporary liveness files: keep it inside a folder of this test.
        platform::FileManager::shared()->setTemporaryDirectory(temporary.path);
        platform::FileManager::shared()->setCachesDirectory(temporary.path / "caches");
        setCurrentLanguage(EKYCLanguage::english);
        setCurrentEnvironment(TVXEnvironment::production);
        platform::MainQueue::shared().reset();
        service = std::make_shared<FreshService>();
    }
    // Puts every global back to its default and clears the localization bundle, so later cases
    // start from the same state.
    void TearDown() override {
        platform::FileManager::shared()->setTemporaryDirectory(std::nullopt);
        platform::FileManager::shared()->setCachesDirectory(std::nullopt);
        setCurrentLanguage(EKYCLanguage::english);
        setCurrentEnvironment(TVXEnvironment::production);
        setLocalizationBundle(nullptr);
        platform::MainQueue::shared().reset();
    }
    // Gives the service's network service a session answer.
    void openSession(const std::function<void(SDKConfig&)>& configure) {
        // A network service exists only once an API key is set, so one is created with "KEY" when
        // missing.
        if (!service->network()) service->setAPIKey("KEY");
        SDKSessionResponse answer;
        answer.code = "200";
        answer.sessionId = "S-1";
        configure(answer.sdkConfig);
        // The answer always has code "200" and session "S-1"; configure fills only sdkConfig.
        // Installing a new answer replaces the earlier one, which the later cases rely on.
        service->network()->setSectionResponseUsecase(std::make_shared<TVXSectionResponseUsecase>(answer));
    }
    TempFolder temporary;
    std::shared_ptr<FreshService> service;
};

TEST_F(EntryConfiguration, Defaults) {
    // The generated client UUID must parse as a UUID and equal its canonical string. A second
    // instance gets a different one.
    auto uuid = platform::UUID::fromString(service->clientUUID());
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->uuidString(), service->clientUUID());  // upper-case canonical form
    EXPECT_NE(std::make_shared<FreshService>()->clientUUID(), service->clientUUID());
    EXPECT_EQ(service->currentOcrType(), TVXOCRType::idCard);
    EXPECT_EQ(service->scanOCRRequestType(), ScanRequestType::bothSides);
    EXPECT_EQ(service->defaultFlow().kind, KYCFlow::Kind::fullFlow);
    EXPECT_EQ(service->customLanguage(), "vi");
    EXPECT_EQ(service->countryCode(), "VN");
    EXPECT_EQ(service->flowInfo(), 1);
    EXPECT_TRUE(service->isShowResult());
    EXPECT_EQ(service->sessionTimeOut(), 180);
    EXPECT_EQ(service->privateKey(), "");
    // Every one of these flags is false on a new instance.
    for (bool flag : {service->isCleaningUp(), service->isResourceInjected(), service->isJustShowResult(),
                      service->onlyDoccument(), service->show_action_step(), service->isShowLog(), service->breakFlow(),
                      service->facingBack(), service->livenessWithoutBE(), service->nfcHasLiveness(),
                      service->isInSdk(), service->isUploadImage()}) {
        EXPECT_FALSE(flag);
    }
    EXPECT_FALSE(service->network());
    EXPECT_FALSE(service->customTheme());
    EXPECT_FALSE(service->configuredAIModelGroup());
    EXPECT_FALSE(service->sessionResponse());
    EXPECT_EQ(TavrexService::currentLanguage(), EKYCLanguage::english);
}

TEST_F(EntryConfiguration, SettersChainAndStore) {
    // Each setter returns the same object so calls chain. Language and environment go to global
    // state, which the free functions read back below.
    TavrexService& same = service->setDocType(TVXOCRType::passport)
                              .setScanRequestType(ScanRequestType::perSide)
                              .setFlow(KYCFlow::liveness(LivenessType::flashPhotoLiveness))
                              .setTheme(TEKYCThemes::dark)
                              .setLanguage(EKYCLanguage::vietnamese)
                              .setEnvironment(TVXEnvironment::staging)
                              .setClientUUID("HOST-1")
                              .setFlowInfo(7)
                              .setShowResult(false)
                              .setTitleData({{"a", "b"}})
                              .setTripleCameraZoom(true);
    EXPECT_EQ(&same, service.get());
    EXPECT_EQ(service->currentOcrType(), TVXOCRType::passport);
    EXPECT_EQ(service->scanOCRRequestType(), ScanRequestType::perSide);
    EXPECT_EQ(service->defaultFlow().kind, KYCFlow::Kind::liveness);
    EXPECT_EQ(service->defaultFlow().livenessType, LivenessType::flashPhotoLiveness);
    EXPECT_EQ(service->customTheme(), TEKYCThemes::dark);
    EXPECT_EQ(currentLanguage(), EKYCLanguage::vietnamese);
    EXPECT_EQ(currentEnvironment(), TVXEnvironment::staging);
    EXPECT_EQ(service->clientUUID(), "HOST-1");
    EXPECT_EQ(service->flowInfo(), 7);
    EXPECT_FALSE(service->isShowResult());
    EXPECT_EQ(service->titleData().at("a"), "b");
    // The triple-zoom setting is a global constant, so it is set back to false to keep it out of
    // other cases.
    EXPECT_TRUE(TVXConstants::Settings::enableTripleCameraZoom);
    TVXConstants::Settings::enableTripleCameraZoom = false;
}

TEST_F(EntryConfiguration, NetworkSettingsBeforeTheKeyHaveNoEffect) {
    // Without an API key there is no network service, so the base address and headers are dropped,
    // not kept for later.
    service->setBaseURL("http://127.0.0.1:8080/api").setCustomHeaders({{"X-Host", "1"}});
    EXPECT_FALSE(service->network());

    service->setAPIKey("KEY-1").setBaseURL("http://127.0.0.1:8080/api").setCustomHeaders({{"X-Host", "1"}});
    auto network = service->network();
    ASSERT_TRUE(network);
    EXPECT_EQ(network->apiKey(), "KEY-1");
    auto configuration = network->configuration();
    // One base address set after the key applies to all five service types.
    for (auto type : {TVXServiceType::core, TVXServiceType::ocr, TVXServiceType::liveness, TVXServiceType::nfc,
                      TVXServiceType::qrCode}) {
        ASSERT_TRUE(configuration.config(type));
        EXPECT_EQ(configuration.config(type)->baseURL, "http://127.0.0.1:8080/api");
    }
    EXPECT_EQ(network->commonHeaders(), (std::map<std::string, std::string>{{"X-Host", "1"}}));

    // Headers are replaced as a whole: the earlier "X-Host" is gone, not merged.
    service->setCustomHeaders({{"X-Other", "2"}});  // replaced whole, no merge
    EXPECT_EQ(network->commonHeaders(), (std::map<std::string, std::string>{{"X-Other", "2"}}));

    TVXNetworkConfiguration custom;
    custom.ocrConfig = TVXEndpointConfig(std::string("http://127.0.0.1:1"), std::string("/scan"), std::nullopt);
    // setConfig installs the whole configuration as given.
    service->setConfig(custom);
    EXPECT_EQ(network->configuration(), custom);
    // A base address keeps each call's path and headers.
    service->setBaseURL("http://127.0.0.1:2");
    EXPECT_EQ(network->configuration().ocrConfig->path, "/scan");
    EXPECT_EQ(network->configuration().ocrConfig->baseURL, "http://127.0.0.1:2");

    // A new key builds a new network service. Its configuration, headers and session answer are
    // all back to defaults.
    service->setAPIKey("KEY-2");  // a new network service: earlier settings are gone
    EXPECT_NE(service->network(), network);
    EXPECT_EQ(service->network()->configuration(), TVXNetworkConfiguration());
    EXPECT_TRUE(service->network()->commonHeaders().empty());
    EXPECT_FALSE(service->network()->sectionResponseUsecase());
}

TEST_F(EntryConfiguration, UploadImageFollowsTheServerWhenItSpeaks) {
    // The host's value counts only while the session answer leaves the setting unset. Once the
    // server's answer sets it true, a later false from the host has no effect.
    service->setUploadImage(true);
    EXPECT_TRUE(service->isUploadImage());
    openSession([](SDKConfig& c) { c.isUploadImage = true; });
    service->setUploadImage(false);
    EXPECT_TRUE(service->isUploadImage());  // ignored: the server's value stands
    // An answer without the setting replaces the previous one, so the host's value applies again.
    openSession([](SDKConfig&) {});      // an answer without the setting
    service->setUploadImage(false);
    EXPECT_FALSE(service->isUploadImage());
}

// The traced cases show the rule. An explicitly configured group wins, even with Filipino and
// "PH". Filipino or Indonesian language gives philippines whatever the country. Otherwise "PH" or
// "fil" gives philippines. Every other code gives vietnam, including " VNM\n", "zz" and "".
TEST_F(EntryConfiguration, ModelGroup) {
    const struct {
        EKYCLanguage language;
        const char* country;
        std::optional<TVXAIModelGroup> configured;
        TVXAIModelGroup expected;
    } cases[] = {
        {EKYCLanguage::english, "VN", std::nullopt, TVXAIModelGroup::vietnam},
        {EKYCLanguage::filipino, "VN", std::nullopt, TVXAIModelGroup::philippines},
        {EKYCLanguage::indonesian, "vn", std::nullopt, TVXAIModelGroup::philippines},
        {EKYCLanguage::filipino, "PH", TVXAIModelGroup::vietnam, TVXAIModelGroup::vietnam},
        {EKYCLanguage::english, " VNM\n", std::nullopt, TVXAIModelGroup::vietnam},
        {EKYCLanguage::vietnamese, "VietNam", std::nullopt, TVXAIModelGroup::vietnam},
        {EKYCLanguage::english, "vi", std::nullopt, TVXAIModelGroup::vietnam},
        {EKYCLanguage::english, "PH", std::nullopt, TVXAIModelGroup::philippines},
        {EKYCLanguage::english, "fil", std::nullopt, TVXAIModelGroup::philippines},
        {EKYCLanguage::english, "zz", std::nullopt, TVXAIModelGroup::vietnam},
        {EKYCLanguage::english, "", std::nullopt, TVXAIModelGroup::vietnam},
    };
    for (const auto& c : cases) {
        // A fresh instance per case, so a group configured in one case does not leak into the
        // next.
        auto fresh = std::make_shared<FreshService>();
        fresh->setLanguage(c.language).setCountryCode(c.country);
        if (c.configured) fresh->setAIModelGroup(*c.configured);
        EXPECT_EQ(fresh->resolvedAIModelGroup(), c.expected) << c.country;
    }
}

TEST_F(EntryConfiguration, ChipAndQRSteps) {
    // With English and no session answer, the NFC step is on.
    EXPECT_TRUE(service->isNFCFlowEnabled());  // english, no session answer
    service->setLanguage(EKYCLanguage::vietnamese);
    // With no session answer the QR step stays off.
    EXPECT_FALSE(service->isQRCodeScanEnabled());  // no session answer
    openSession([](SDKConfig& c) {
        c.scanQrMode = 1;
        c.ekycFlow = 1;
    });
    // scanQrMode 1 turns QR on under Vietnamese; ekycFlow 1 turns the NFC step off.
    EXPECT_TRUE(service->isQRCodeScanEnabled());
    EXPECT_FALSE(service->isNFCFlowEnabled());
    // ekycFlow 2 turns NFC back on, and the new answer leaves scanQrMode at 0, so QR is off.
    openSession([](SDKConfig& c) { c.ekycFlow = 2; });
    EXPECT_TRUE(service->isNFCFlowEnabled());
    EXPECT_FALSE(service->isQRCodeScanEnabled());  // scanQrMode 0
    openSession([](SDKConfig& c) { c.scanQrMode = 2; });
    service->setLanguage(EKYCLanguage::english);
    // With scanQrMode 2 and English, QR stays off.
    EXPECT_FALSE(service->isQRCodeScanEnabled());
    // Under this answer, Filipino and Indonesian give no NFC step.
    for (auto language : {EKYCLanguage::filipino, EKYCLanguage::indonesian}) {
        service->setLanguage(language);
        EXPECT_FALSE(service->isNFCFlowEnabled());
    }
    // The stored copy of the answer does not count: only the network service's.
    service->setLanguage(EKYCLanguage::vietnamese);
    service->network()->setSectionResponseUsecase(nullptr);
    SDKSessionResponse copy;
    copy.sdkConfig.scanQrMode = 1;
    // The session response stored on the service is not read for the QR decision; only the answer
    // held by the network service is.
    service->setSessionResponse(copy);
    EXPECT_FALSE(service->isQRCodeScanEnabled());
}

TEST_F(EntryConfiguration, FullFlowLivenessKind) {
    // Setting 1 gives passive video, 2 active distance, 4 head movement, and 5 flash photo. Any
    // other value gives static photo capture: here 0, 3, 6 and -1, and also no answer at all.
    EXPECT_EQ(service->sessionLivenessType(), LivenessType::staticPhotoCapture);  // no answer
    const std::pair<int, LivenessType> cases[] = {
        {0, LivenessType::staticPhotoCapture},   {1, LivenessType::passiveVideoLiveness},
        {2, LivenessType::activeDistanceLiveness}, {3, LivenessType::staticPhotoCapture},
        {4, LivenessType::headMovementLiveness}, {5, LivenessType::flashPhotoLiveness},
        {6, LivenessType::staticPhotoCapture},   {-1, LivenessType::staticPhotoCapture},
    };
    for (const auto& [setting, kind] : cases) {
        // Each case opens a new session answer, replacing the one from the case before.
        openSession([setting = setting](SDKConfig& c) { c.livenessType = setting; });
        EXPECT_EQ(service->sessionLivenessType(), kind) << setting;
    }
}

// Supplies only the head-to-left animation, so the other directions resolve to none.
struct HeadAnimations : KYCAnimationProvider {
    std::optional<TVXJsonConfiguration> headToLeftAnimation() const override {
        TVXJsonConfiguration c;
        c.jsonName = "head_left";
        return c;
    }
};

// Resource provider returning default sub-providers, the head animations above, and the
// localization bundle given at construction.
struct FakeResources : KYCResourceProvider {
    explicit FakeResources(std::shared_ptr<platform::Bundle> b) : bundle(std::move(b)) {}
    std::shared_ptr<KYCColorProvider> colors() const override { return std::make_shared<KYCColorProvider>(); }
    std::shared_ptr<KYCImageProvider> images() const override { return std::make_shared<KYCImageProvider>(); }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return std::make_shared<HeadAnimations>(); }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override {
        return std::make_shared<KYCButtonStyleProvider>();
    }
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override {
        return std::make_shared<KYCPopupStyleProvider>();
    }
    std::shared_ptr<platform::Bundle> localizationBundle() const override { return bundle; }
    std::shared_ptr<platform::Bundle> bundle;
};

TEST_F(EntryConfiguration, InjectOncePerSession) {
    TempFolder first, second;
    // Each folder gets an English Localizable.strings with a different accept_key value, so the
    // bundle in force shows through TLocalizable::acceptKey.
    for (auto* folder : {&first, &second}) {
        std::filesystem::create_directories(folder->path / "en.lproj");
    }
    std::ofstream(first.path / "en.lproj" / "Localizable.strings") << "\"accept_key\" = \"First\";";
    std::ofstream(second.path / "en.lproj" / "Localizable.strings") << "\"accept_key\" = \"Second\";";
    // Clears any injected resource so the left animation starts absent.
    TVXResources::setResource(nullptr);
    EXPECT_FALSE(head_movement::jsonAnimationConfig(HeadMovementDirection::left));

    auto firstProvider = std::make_shared<FakeResources>(platform::Bundle::open(first.path));
    service->inject(firstProvider);
    // A second inject in the same session is ignored: the first provider and its bundle stay in
    // force.
    service->inject(std::make_shared<FakeResources>(platform::Bundle::open(second.path)));
    EXPECT_EQ(TVXResources::resource(), firstProvider);
    EXPECT_EQ(TLocalizable::acceptKey(), "First");
    auto left = head_movement::jsonAnimationConfig(HeadMovementDirection::left);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->jsonName, "head_left");
    EXPECT_FALSE(head_movement::jsonAnimationConfig(HeadMovementDirection::right));  // the provider has none
    EXPECT_FALSE(head_movement::jsonAnimationConfig(HeadMovementDirection::front));
    EXPECT_TRUE(service->isResourceInjected());

    // endSDK clears the injected flag, but the bundle stays until the next inject replaces it.
    service->endSDK();  // the teardown clears the flag; the bundle stays in force
    EXPECT_FALSE(service->isResourceInjected());
    EXPECT_EQ(TLocalizable::acceptKey(), "First");
    auto secondProvider = std::make_shared<FakeResources>(platform::Bundle::open(second.path));
    // After the teardown, a new inject takes effect and switches the strings to the second bundle.
    service->inject(secondProvider);
    EXPECT_EQ(TVXResources::resource(), secondProvider);
    EXPECT_EQ(TLocalizable::acceptKey(), "Second");
    // Clears the global resource so later cases do not see this provider.
    TVXResources::setResource(nullptr);
}

TEST_F(EntryConfiguration, FailureBeforeAnyStartReportsTheClientOnly) {
    // The '/' in this UUID is written escaped as "\/" in the JSON result.
    service->setClientUUID("C/1");
    std::vector<std::string> seen;
    service->onEKYCFailure([&](const std::optional<std::string>& r) { seen.push_back(r.value_or("<none>")); },
                           [&](const std::string& m) { seen.push_back(m); });
    // With no session, endSDK with a message reports a result holding only the client UUID, then
    // the message to the second handler.
    service->endSDK("Stopped by host");
    EXPECT_EQ(seen, (std::vector<std::string>{R"({"clientUUID":"C\/1"})", "Stopped by host"}));
    service->endSDK("again");  // the callbacks were cleared by the teardown
    EXPECT_EQ(seen.size(), 2u);

    SDKSessionResponse answer;
    answer.sessionId = "S-9";
    service->setSessionResponse(answer);
    // sessionId is written before clientUUID, and an empty client UUID is left out of the JSON.
    EXPECT_EQ(service->sessionInfoJSON(), R"({"sessionId":"S-9","clientUUID":"C\/1"})");
    service->setClientUUID("");
    EXPECT_EQ(service->sessionInfoJSON(), R"({"sessionId":"S-9"})");
}

TEST_F(EntryConfiguration, EndClearsTheSessionButKeepsTheConfiguration) {
    openSession([](SDKConfig&) {});
    service->setDocType(TVXOCRType::umid).setResultData({{"k", std::string("v")}});
    service->setSessionResponse(SDKSessionResponse());
    bool tracked = false;
    service->onTracking([&](const std::string&) { tracked = true; });
    // A liveness video path the teardown must clear, so a later session never reports it.
    TVXSaveFileService::shared().setUrlLivenessVideo("/earlier/video.mp4");
    service->endSDK();
    EXPECT_EQ(TVXSaveFileService::shared().urlLivenessVideo(), "");  // never reported by a later session
    EXPECT_FALSE(tracked);  // endSDK reports nothing
    service->track("success|session|x");
    EXPECT_FALSE(tracked);  // and the callback is gone
    // The teardown empties the result data and session answer, but keeps the network service, its
    // key and the document type.
    EXPECT_TRUE(service->resultData().empty());
    EXPECT_FALSE(service->sessionResponse());
    ASSERT_TRUE(service->network());
    EXPECT_FALSE(service->network()->sectionResponseUsecase());
    EXPECT_EQ(service->network()->apiKey(), "KEY");
    EXPECT_EQ(service->currentOcrType(), TVXOCRType::umid);
}

// finishWithSuccess delivers asynchronously. Photos are saved off the main queue, then the result
// tracking line, the completion, the entity and the JSON are delivered on it, in that order.
TEST_F(EntryConfiguration, SuccessDeliveryOrder) {
    std::vector<std::string> order;
    std::string json;
    service->onTracking([&](const std::string& e) { order.push_back("track:" + e); })
        .onEKYCSuccess([&](std::shared_ptr<EKYCEntity>) { order.push_back("entity"); })
        .onEKYCSuccess([&](const std::string& text) {
            order.push_back("json");
            json = text;
        });
    auto result = EKYCEntity::create(std::string("C"));
    service->finishWithSuccess(result, [&] { order.push_back("completion"); });
    EXPECT_TRUE(order.empty());  // photos are saved off the main queue, then delivered on it
    // Runs the main queue until all four entries arrive or five seconds pass.
    platform::MainQueue::shared().runUntil([&] { return order.size() == 4; }, platform::seconds(5));
    // The photo paths are stored before delivery (none here: the result has no pictures).
    EXPECT_EQ(order, (std::vector<std::string>{R"(track:success|result|{"clientUUID":"C","photos":{}})", "completion",
                                               "entity", "json"}));
    EXPECT_EQ(json, R"({"clientUUID":"C","photos":{}})");
}

// shared() returns one instance each time, and that same object is installed as the current
// session context.
TEST(EntryShared, OneInstanceInstalledAsTheSession) {
    EXPECT_EQ(&TavrexService::shared(), &TavrexService::shared());
    EXPECT_EQ(TVXSession::current().get(), static_cast<TVXSessionContext*>(&TavrexService::shared()));
}

}  // namespace
}  // namespace tvx
