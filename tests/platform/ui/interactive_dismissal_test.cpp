// A sheet the user swipes away reports through its presentation controller's delegate; a
// dismissal from code does not.
#include "platform/ui/transitions.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace tvx::platform;

namespace {

// Logs each delegate callback by name in call order. allow is the answer to should, and seen keeps
// the controller passed to did so the test can compare it.
struct SheetDelegate : UIAdaptivePresentationControllerDelegate {
    std::vector<std::string> log;
    bool allow = true;
    UIPresentationController* seen = nullptr;
    bool presentationControllerShouldDismiss(UIPresentationController&) override {
        log.push_back("should");
        return allow;
    }
    void presentationControllerDidAttemptToDismiss(UIPresentationController&) override { log.push_back("attempt"); }
    void presentationControllerWillDismiss(UIPresentationController&) override { log.push_back("will"); }
    void presentationControllerDidDismiss(UIPresentationController& pc) override {
        log.push_back("did");
        seen = &pc;
    }
};

// Each test gets a root in a key window and a fresh sheet and delegate.
struct SheetTest : UITest {
    void SetUp() override {
        UITest::SetUp();
        root = std::make_shared<UIViewController>();
        window = makeKeyWindow(root);
        sheet = std::make_shared<UIViewController>();
        delegate = std::make_shared<SheetDelegate>();
    }
    std::shared_ptr<UIViewController> root, sheet;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<SheetDelegate> delegate;
};

// The delegate is set before presenting, and the presentation controller object stays the same
// across the presentation. Swiping returns true and logs "should" then "will" at once; "did"
// arrives only after the run loop is pumped. Once dismissed, another swipe returns false.
TEST_F(SheetTest, SwipingASheetAwayTellsTheDelegateSetBeforePresenting) {
    auto pc = sheet->presentationController();
    ASSERT_TRUE(pc);
    pc->delegate = delegate;
    root->present(sheet, true);
    pump(1);
    EXPECT_EQ(sheet->presentationController(), pc);
    EXPECT_EQ(pc->presentingViewController(), root);
    EXPECT_TRUE(pc->dismissInteractively());
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"should", "will"}));
    pump(1);
    EXPECT_EQ(delegate->log.back(), "did");
    EXPECT_EQ(delegate->seen, pc.get());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(pc->dismissInteractively());  // nothing shown any more
}

// A dismissal started from code calls none of the delegate methods.
TEST_F(SheetTest, DismissalFromCodeIsNotReported) {
    sheet->presentationController()->delegate = delegate;
    root->present(sheet, false);
    pump(1);
    sheet->dismiss(false);
    pump(1);
    EXPECT_TRUE(delegate->log.empty());
}

// A page sheet the delegate refuses logs "should" then "attempt". A sheet marked modal in
// presentation logs only "attempt", without asking. A full-screen sheet logs nothing. In every
// case the swipe returns false and the sheet stays until it is dismissed from code before the next
// case.
TEST_F(SheetTest, RefusedOrModalOrFullScreenSheetsStay) {
    struct Case {
        UIModalPresentationStyle style;
        bool modal, allow;
        std::vector<std::string> log;
    } cases[] = {
        {UIModalPresentationStyle::pageSheet, false, false, {"should", "attempt"}},
        {UIModalPresentationStyle::pageSheet, true, true, {"attempt"}},
        {UIModalPresentationStyle::fullScreen, false, true, {}},
    };
    for (const auto& c : cases) {
        auto s = std::make_shared<UIViewController>();
        s->modalPresentationStyle = c.style;
        s->isModalInPresentation = c.modal;
        auto d = std::make_shared<SheetDelegate>();
        d->allow = c.allow;
        s->presentationController()->delegate = d;
        root->present(s, false);
        pump(1);
        EXPECT_FALSE(s->presentationController()->dismissInteractively());
        pump(1);
        EXPECT_EQ(d->log, c.log);
        EXPECT_EQ(root->presentedViewController(), s);
        s->dismiss(false);
        pump(1);
    }
}

}  // namespace
