/*
 * Tests the popup service under a virtual clock with a key window whose root controller presents
 * each dialog. Each test either builds a PopupConfirmConfiguration or calls a show helper. It then
 * pumps the main queue so presentation, fade and dismissal run, and inspects the presented
 * PopupConfirmVC and the actions or completions it reported. Provider injects theme colours and a
 * button style, so the message helpers can be checked against the theme. shown() reads only what
 * root currently presents, so it must be called after a pump.
 */
#include "services/popup_service.h"
#include "tests/ui/fake_session.h"
#include "tests/ui/ui_kit_fixture.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
// Only background and primary text are overridden; test three compares the container background
// and description text colour with exactly these values.
struct Colors : KYCColorProvider {
    std::optional<UIColor> backgroundColor() const override { return UIColor(0.1, 0.2, 0.3); }
    std::optional<UIColor> textPrimaryColor() const override { return UIColor(0.9, 0.9, 0.9); }
};
struct Styles : KYCButtonStyleProvider {
    // The title here is "host", yet test three expects the top button to read "OK", so the
    // message's own title wins over the style's title.
    std::optional<TVXButtonConfigurable> primaryButton() const override {
        TVXButtonConfigurable b;
        b.title = "host";
        b.height = 44;
        return b;
    }
};
struct Provider : KYCResourceProvider {
    // When false, buttonStyles hands back the base provider, whose getters are not overridden
    // here.
    bool withStyles = true;
    std::shared_ptr<KYCColorProvider> colors() const override { return std::make_shared<Colors>(); }
    std::shared_ptr<KYCImageProvider> images() const override { return std::make_shared<KYCImageProvider>(); }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return std::make_shared<KYCAnimationProvider>(); }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override {
        return withStyles ? std::make_shared<Styles>() : std::make_shared<KYCButtonStyleProvider>();
    }
    // With no localization bundle, test three expects the raw keys such as
    // "kyc_doc_verification_title" as label text.
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<Bundle> localizationBundle() const override { return nullptr; }
};

struct PopupTest : UIKitTest {
    void SetUp() override {
        UIKitTest::SetUp();
        root = std::make_shared<UIViewController>();
        window = makeKeyWindow(root);
    }
    // Null when nothing is presented or when the presented controller is not a PopupConfirmVC.
    std::shared_ptr<PopupConfirmVC> shown() { return std::dynamic_pointer_cast<PopupConfirmVC>(root->presentedViewController()); }
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UIWindow> window;
};

// A nullopt height leaves the choice to the service; test two then expects a 40-point stack.
TVXButtonConfigurable button(std::optional<CGFloat> height) {
    TVXButtonConfigurable b;
    b.title = "B";
    b.height = height;
    return b;
}
}  // namespace

// Passing nullptr as presenter still ends up presented by root. Two taps plus a background tap
// must yield exactly one action.
TEST_F(PopupTest, TopButtonReportsTextFieldTextOnceHoweverManyTaps) {
    TVXPopupService service;
    PopupConfirmConfiguration c;
    TVXLabelConfigurable t;
    t.text = "Title";
    c.titleConfig = t;
    c.descriptionConfig = t;
    c.topVButtonConfig = button(44);
    std::vector<TVXConfirmAction> actions;
    auto dialog = std::make_shared<PopupConfirmVC>();
    service.processConfirm(nullptr, c, dialog, [&](TVXConfirmAction a) { actions.push_back(a); });
    // With no time argument the queue is only drained, enough to present but not to finish the
    // fade.
    pump();
    ASSERT_EQ(shown(), dialog);
    EXPECT_EQ(dialog->modalPresentationStyle, UIModalPresentationStyle::overFullScreen);
    // Advancing 0.3 virtual seconds lets the fade-in finish, so alpha reads 1.
    pump(0.3);
    EXPECT_EQ(dialog->view()->alpha(), 1);
    window->layoutIfNeeded();
    EXPECT_EQ(dialog->verticalButtonsStackView()->frame().height(), 44);
    // No left or right button is configured, so the horizontal row is taken out of the hierarchy.
    EXPECT_TRUE(dialog->horizontalButtonsStackView()->superview() == nullptr);
    EXPECT_TRUE(dialog->topVButton()->tap());
    EXPECT_TRUE(dialog->topVButton()->tap());
    dialog->backgroundTap()->simulateTap({1, 1});
    pump(1);
    ASSERT_EQ(actions.size(), 1u);
    // The text is empty because this configuration has no text field.
    EXPECT_EQ(actions[0], (TVXConfirmAction{TVXConfirmAction::Kind::topVButton, std::string("")}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// One vertical button without a height, two horizontal buttons of 50, a 24-point indicator and a
// text field, all in one dialog.
TEST_F(PopupTest, LayoutRulesForButtonsIndicatorAndTextField) {
    TVXPopupService service;
    PopupConfirmConfiguration c;
    c.bottomVButtonConfig = button(std::nullopt);
    c.leftHButtonConfig = button(50);
    c.rightHButtonConfig = button(50);
    TVXActivityIndicatorConfigurable ind;
    ind.size = {24, 24};
    c.activityIndicatorConfig = ind;
    TVXTextFieldConfigurable field;
    field.placeholder = "code";
    c.textFieldConfig = field;
    std::vector<TVXConfirmAction> actions;
    auto dialog = std::make_shared<PopupConfirmVC>();
    service.processConfirm(root, c, dialog, [&](TVXConfirmAction a) { actions.push_back(a); });
    pump(0.5);
    window->layoutIfNeeded();
    // The bottom button has no height, so the vertical stack falls back to 40.
    EXPECT_EQ(dialog->verticalButtonsStackView()->frame().height(), 40);
    EXPECT_EQ(dialog->verticalButtonsStackView()->arrangedSubviews().size(), 1u);
    auto& row = dialog->horizontalButtonsStackView();
    EXPECT_EQ(row->arrangedSubviews().size(), 2u);
    EXPECT_EQ(dialog->leftHButton()->frame().width(), dialog->rightHButton()->frame().width());
    // The two horizontal buttons share the width equally, with a 6-point gap between them.
    EXPECT_EQ(dialog->rightHButton()->frame().minX() - dialog->leftHButton()->frame().maxX(), 6);
    EXPECT_TRUE(dialog->activityIndicator()->isAnimating());
    EXPECT_EQ(dialog->activityIndicator()->frame().height(), 24);
    // The text field takes focus on presentation, so typed text goes to it without a tap.
    EXPECT_TRUE(dialog->textField()->isFirstResponder());
    dialog->textField()->type("1234");
    dialog->rightHButton()->tap();
    pump(1);
    ASSERT_EQ(actions.size(), 1u);
    // The right button reports the text typed into the field, "1234".
    EXPECT_EQ(actions[0], (TVXConfirmAction{TVXConfirmAction::Kind::rightHButton, std::string("1234")}));
}

// The error helper must apply theme colours and end the session only once its dialog has been
// closed.
TEST_F(PopupTest, MessagesUseThemeAndEndTheSessionAfterClosing) {
    auto session = std::make_shared<FakeSession>();
    TVXSession::install(session);
    TVXResources::setResource(std::make_shared<Provider>());
    TVXPopupService service;
    bool done = false;
    service.showErrorAndEndSDK(root, "boom", [&] { done = true; });
    pump(0.5);
    auto dialog = shown();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->containerView()->backgroundColor(), UIColor(0.1, 0.2, 0.3));
    EXPECT_EQ(dialog->titleLabel()->text, "kyc_doc_verification_title");
    EXPECT_EQ(dialog->descriptionLabel()->textColor, UIColor(0.9, 0.9, 0.9));
    EXPECT_EQ(dialog->topVButton()->title(), "OK");
    // The session is still running while the error dialog is on screen.
    EXPECT_TRUE(session->endings.empty());
    dialog->topVButton()->tap();
    pump(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(session->endings, std::vector<std::string>{"boom"});

    // With no message, the NFC error shows the "key_nfc_error" key as its description.
    service.showNFCError(root, std::nullopt);
    pump(0.5);
    EXPECT_EQ(shown()->descriptionLabel()->text, "key_nfc_error");
    shown()->handleTap();
    pump(1);
    service.showClosableMessage(root, "m");
    pump(0.5);
    EXPECT_EQ(shown()->topVButton()->title(), "key_close");
    shown()->handleTap();
    pump(1);
    TVXSession::install(nullptr);
}

// Without a provider, makeConfiguration gives no top button, a white background and an animation
// height of 90, so only a background tap can close the message.
TEST_F(PopupTest, WithoutProviderNoButtonAndBackgroundCloses) {
    TVXPopupService service;
    auto c = service.makeConfiguration("m", "OK", std::nullopt, "t");
    EXPECT_FALSE(c.topVButtonConfig);
    EXPECT_EQ(c.backgroundColor, UIColor::whiteColor());
    EXPECT_EQ(c.heightAnimationView, 90);
    bool closed = false;
    // A screen that left its window: the key window's top screen presents instead.
    auto detached = std::make_shared<UIViewController>();
    detached->loadViewIfNeeded();
    service.showMessage(detached, "m", [&] { closed = true; });
    pump(0.5);
    ASSERT_TRUE(shown());
    shown()->backgroundTap()->simulateTap({5, 5});
    pump(1);
    EXPECT_TRUE(closed);
}

// The application reset leaves no key window, so nothing can be presented.
TEST_F(PopupTest, NoKeyWindowCancelsAtOnceAndStillEnds) {
    UIApplication::shared().reset();
    auto session = std::make_shared<FakeSession>();
    TVXSession::install(session);
    TVXPopupService service;
    bool done = false;
    service.showErrorAndEndSDK(nullptr, "no window", [&] { done = true; });
    // Checked before any pump: the completion and the session ending happen synchronously.
    EXPECT_TRUE(done);
    EXPECT_EQ(session->endings, std::vector<std::string>{"no window"});
    TVXSession::install(nullptr);
}
