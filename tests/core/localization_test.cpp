/*
 * Tests localized text lookup, which reads Localizable.strings from the <language>.lproj folder of
 * a bundle chosen by the current language. Language and bundle are process-wide settings, so SetUp
 * and TearDown restore English with no bundle around every test. table writes one language's file
 * into a temporary root, and inject then opens that root as the bundle. When no text is found a
 * lookup returns its key, except accessors that carry their own fallback text.
 */
#include "core/localization.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/document_types.h"
#include "core/enums.h"
#include "core/liveness_guidance.h"
#include "platform/json/json.h"
#include "tests/platform/foundation/temp_folder.h"

namespace tvx {
namespace {

class Localization : public ::testing::Test {
protected:
    void SetUp() override {
        setCurrentLanguage(EKYCLanguage::english);
        setLocalizationBundle(nullptr);
    }
    void TearDown() override {
        setLocalizationBundle(nullptr);
        setCurrentLanguage(EKYCLanguage::english);
    }
    void table(const std::string& language, const std::string& text) {
        auto folder = root.path / (language + ".lproj");
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "Localizable.strings") << text;
    }
    void inject() { setLocalizationBundle(platform::Bundle::open(root.path)); }
    TempFolder root;
};

TEST_F(Localization, WithoutABundleEveryKeyShowsItself) {
    // Without a bundle most accessors return their key, but textTIN has its own fallback, "TIN".
    EXPECT_EQ(TLocalizable::acceptKey(), "accept_key");
    EXPECT_EQ(TLocalizable::textTIN(), "TIN");
    EXPECT_EQ(TLocalizable::livenessGuideButtonTitle(), "pemble_liveness_guide_button");
    EXPECT_FALSE(hasLocalization("accept_key"));
    EXPECT_EQ(liveness_guidance::message(TVXLivenessGuidance::turnLeft), "liveness_guide_9");
}

TEST_F(Localization, FollowsTheCurrentLanguageFolder) {
    table("en", "\"accept_key\" = \"Accept\";\n\"text_front\" = \"Front side\";\n");
    table("vi", "\"accept_key\" = \"Đồng ý\";\n");
    inject();
    EXPECT_EQ(TLocalizable::acceptKey(), "Accept");
    EXPECT_EQ(TVXDocumentSide(TVXDocumentSide::front).title(), "Front side");
    setCurrentLanguage(EKYCLanguage::vietnamese);
    EXPECT_EQ(TLocalizable::acceptKey(), "Đồng ý");
    // A key missing from the "vi" table shows the key itself; lookup does not fall back to the
    // English table.
    EXPECT_EQ(TVXDocumentSide(TVXDocumentSide::front).title(), "text_front");  // no such key in "vi"
    setCurrentLanguage(EKYCLanguage::indonesian);                           // no "id" folder
    // With no folder for the language, every lookup returns its key.
    EXPECT_EQ(TLocalizable::acceptKey(), "accept_key");
    EXPECT_FALSE(hasLocalization("accept_key"));
}

TEST_F(Localization, HasLocalizationNeedsATextOfItsOwn) {
    table("en", "\"text_tin\" = \"text_tin\";\n\"text_umid\" = \"\";\n\"title_tin\" = \"Tax card\";\n");
    inject();
    // A text equal to its key, or an empty one, does not count as a localization, so the accessors
    // use their fallback texts "TIN" and "UMID".
    EXPECT_FALSE(hasLocalization("text_tin"));
    EXPECT_EQ(TLocalizable::textTIN(), "TIN");
    EXPECT_FALSE(hasLocalization("text_umid"));
    EXPECT_EQ(TLocalizable::textUMID(), "UMID");
    EXPECT_TRUE(hasLocalization("title_tin"));
    // resultTitle uses the localized title when one exists and otherwise the fallback name, as the
    // umid line shows.
    EXPECT_EQ(resultTitle(TVXOCRType::tin), "Tax card");
    EXPECT_EQ(resultTitle(TVXOCRType::umid), "UMID");
}

TEST_F(Localization, FormatArguments) {
    table("en", "\"greeting\" = \"Hello %@, you have %d%% left\";\n");
    inject();
    // Arguments fill %@ and %d in order and %% becomes one percent sign; without arguments the
    // format comes back unchanged.
    EXPECT_EQ(localizedString("greeting", "Localizable", {"Ann", "40"}), "Hello Ann, you have 40% left");
    EXPECT_EQ(localizedString("greeting"), "Hello %@, you have %d%% left");
}

TEST_F(Localization, TrackingErrorDetail) {
    // With no detail, the message is wrapped as {"error": message} with its slash escaped.
    auto built = trackingErrorDetail("Network down / retry", std::nullopt);
    EXPECT_EQ(built, "{\"error\":\"Network down \\/ retry\"}");
    EXPECT_EQ(json::parse(built)["error"], "Network down / retry");
    // A non-empty detail is returned as it is, JSON or not, while an empty one counts as absent.
    EXPECT_EQ(trackingErrorDetail("m", std::string("not json")), "not json");
    EXPECT_EQ(trackingErrorDetail("m", std::string("")), "{\"error\":\"m\"}");
    // A message that cannot be written as JSON text comes back as it is.
    EXPECT_EQ(trackingErrorDetail("bad \xff byte", std::nullopt), "bad \xff byte");
}

}  // namespace
}  // namespace tvx
