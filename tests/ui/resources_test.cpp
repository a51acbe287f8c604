/*
 * Checks that TVXResources forwards each read to the installed provider instead of caching it. It
 * also checks the fallbacks: ocrTitleColor follows textPrimaryColor, and default view and view
 * controller providers stand in when none are supplied. A null buttonStyles from the provider
 * comes back as null.
 */
#include "tests/ui/ui_kit_fixture.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
struct OnlyText : KYCColorProvider {
    std::optional<UIColor> textPrimaryColor() const override { return UIColor(0.2, 0.2, 0.2); }
};
struct Provider : KYCResourceProvider {
    std::shared_ptr<KYCColorProvider> colorProvider = std::make_shared<OnlyText>();
    // Mutable so the const colors() override can count its calls.
    mutable int colorReads = 0;
    std::shared_ptr<KYCColorProvider> colors() const override {
        ++colorReads;
        return colorProvider;
    }
    std::shared_ptr<KYCImageProvider> images() const override { return std::make_shared<KYCImageProvider>(); }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return std::make_shared<KYCAnimationProvider>(); }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override { return nullptr; }
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<Bundle> localizationBundle() const override { return nullptr; }
};
}  // namespace

TEST_F(UIKitTest, RegistryAsksTheProviderOnEveryRead) {
    // The fixture installs no provider, so both reads come back empty.
    EXPECT_FALSE(TVXResources::colors());
    EXPECT_FALSE(TVXResources::viewControllers());
    auto p = std::make_shared<Provider>();
    TVXResources::setResource(p);
    auto colors = TVXResources::colors();
    TVXResources::colors();
    // Two reads through the registry produce two calls on the provider.
    EXPECT_EQ(p->colorReads, 2);
    EXPECT_EQ(colors->ocrTitleColor(), UIColor(0.2, 0.2, 0.2));  // follows the primary text colour
    // The base provider has no primary text colour, so ocrTitleColor has nothing to follow.
    EXPECT_FALSE(KYCColorProvider().ocrTitleColor());
    auto vcs = TVXResources::viewControllers();
    ASSERT_TRUE(vcs);
    // The provider has no view controller hook, so the registry supplies the default provider,
    // whose ocrViewController is empty.
    EXPECT_TRUE(std::dynamic_pointer_cast<KYCDefaultViewControllerProvider>(vcs));
    EXPECT_FALSE(vcs->ocrViewController());
    EXPECT_TRUE(std::dynamic_pointer_cast<KYCDefaultViewProvider>(TVXResources::views()));
    EXPECT_FALSE(TVXResources::buttonStyles());
}
