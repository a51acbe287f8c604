/*
 * Drives the bottom sheet service inside a key window on a fixed 375 × 812 screen. It covers the
 * back-confirmation configurations for each flow type and presenting a confirmation, which is
 * queued on the main queue, so a pump is needed before the sheet exists. It also covers answering
 * with cancel, replacing one sheet with another, dismissing with and without a sheet, dragging a
 * sheet away, and the confirm view's rows and button order. The fixture records every value
 * published by isShowingBottomSheet, so tests can check the whole sequence from the initial false.
 */
#include "services/bottom_sheet_service.h"
#include "tests/ui/ui_kit_fixture.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
struct SheetServiceTest : UIKitTest {
    void SetUp() override {
        UIKitTest::SetUp();
        UIScreen::main().setBounds({0, 0, 375, 812});
        root = std::make_shared<UIViewController>();
        makeKeyWindow(root);
        service = std::make_shared<TVXBottomSheetService>();
        // The subscription records the current value at once, so `showing` begins with false. The
        // token is kept alive for the whole test so the recording goes on.
        token = std::make_unique<AnyCancellable>(service->isShowingBottomSheet.sink([this](bool v) { showing.push_back(v); }));
    }
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<TVXBottomSheetService> service;
    std::vector<bool> showing;
    std::unique_ptr<AnyCancellable> token;
};

// Content that counts bottomSheetViewWillDismiss calls, showing that a drag-away reaches the
// content as well as the service.
struct Content : UIView, PopupContentProtocol {
    int drags = 0;
    void bottomSheetViewWillDismiss(BottomSheetView&, const BottomSheetDismissAction&) override { ++drags; }
};
}  // namespace

TEST_F(SheetServiceTest, BackConfirmationVariantsAndDefaults) {
    auto general = service->makeBackConfirmationConfiguration(TVXBottomSheetType::general);
    EXPECT_EQ(general.title, "kamo_alert");
    EXPECT_EQ(general.benefits, (std::vector<std::string>{"alertBack_des1", "alertBack_des2", "alertBack_des3"}));
    EXPECT_EQ(general.cancelButtonTitle, "kamo_pause");
    EXPECT_EQ(general.confirmButtonTitle, "kamo_goon");
    EXPECT_EQ(general.buttonColors.confirmBackgroundColor, UIColor(0, 0.48, 1, 1));
    EXPECT_EQ(general.buttonColors.cancelBackgroundColor, UIColor::clear());
    EXPECT_EQ(general.buttonColors.cancelBorderColor, UIColor::systemGray4());
    EXPECT_EQ(general.height, bottomSheetAutomatic);
    EXPECT_FALSE(general.icon);
    // The OCR and NFC flows share the general flow's three benefit rows, while the liveness flow
    // has its own title and no rows.
    for (auto t : {TVXBottomSheetType::ocrFlow, TVXBottomSheetType::nfcFlow})
        EXPECT_EQ(service->makeBackConfirmationConfiguration(t).benefits.size(), 3u);
    auto liveness = service->makeBackConfirmationConfiguration(TVXBottomSheetType::livenessFlow);
    EXPECT_EQ(liveness.title, "kamo_alert1");
    EXPECT_TRUE(liveness.benefits.empty());
}

TEST_F(SheetServiceTest, CancelTapReportsBeforeTheSheetHasLeft) {
    std::vector<BottomSheetAction> answers;
    service->showBackConfirmation(TVXBottomSheetType::general, nullptr, [&](BottomSheetAction a) { answers.push_back(a); });
    EXPECT_FALSE(service->currentBottomSheet);  // queued on the main queue
    pump(1);
    auto sheet = service->currentBottomSheet;
    ASSERT_TRUE(sheet);
    // With a null container the sheet is added to the root view controller's view.
    EXPECT_EQ(sheet->superview(), root->view());
    EXPECT_EQ(service->currentContentView->benefitsStackView->arrangedSubviews().size(), 3u);
    EXPECT_EQ(sheet->backgroundColor(), UIColor::whiteColor());
    EXPECT_EQ(showing, (std::vector<bool>{false, true}));
    // The answer is delivered synchronously on the tap, while isShowingBottomSheet stays true
    // until the dismissal has run its course over the later pumps.
    service->currentContentView->cancelButton->tap();
    EXPECT_EQ(answers, std::vector<BottomSheetAction>{BottomSheetAction::cancel});
    pump(0);
    EXPECT_TRUE(service->isShowingBottomSheet.value());  // still leaving
    pump(2);
    EXPECT_FALSE(service->isShowingBottomSheet.value());
    EXPECT_EQ(sheet->superview(), nullptr);
    EXPECT_FALSE(service->currentBottomSheet);
}

TEST_F(SheetServiceTest, SecondConfirmationReplacesTheFirst) {
    service->showBackConfirmation(TVXBottomSheetType::livenessFlow, nullptr, nullptr);
    pump(1);
    auto first = service->currentBottomSheet;
    // A configuration without benefits, as for the liveness flow, hides the benefits stack instead
    // of leaving it empty.
    EXPECT_TRUE(service->currentContentView->benefitsStackView->isHidden());
    service->showBackConfirmation(TVXBottomSheetType::general, nullptr, nullptr);
    pump(2);
    EXPECT_EQ(first->superview(), nullptr);
    ASSERT_TRUE(service->currentBottomSheet);
    EXPECT_NE(service->currentBottomSheet, first);
    int sheets = 0;
    // Counting BottomSheetView subviews proves the replaced sheet was removed rather than stacked
    // under the new one.
    for (auto& v : root->view()->subviews()) sheets += std::dynamic_pointer_cast<BottomSheetView>(v) ? 1 : 0;
    EXPECT_EQ(sheets, 1);
}

TEST_F(SheetServiceTest, DismissWithoutSheetAndDragAwayOfAShownSheet) {
    bool done = false;
    // With nothing shown, dismiss still calls its completion once queued work runs.
    service->dismiss([&] { done = true; });
    pump(0);
    EXPECT_TRUE(done);
    EXPECT_FALSE(service->isShowingBottomSheet.value());

    auto content = std::make_shared<Content>();
    auto container = root->view();
    auto sheet = service->show(content, container, 200, BottomSheetView::HandleBackground::colored(UIColor::whiteColor()),
                               std::nullopt, false, false);
    pump(2);
    EXPECT_TRUE(service->isShowingBottomSheet.value());
    CGFloat from = sheet->topConstraint->constant();
    ASSERT_TRUE(sheet->panGesture()->simulateBegan({10, 10}));
    // The translation equals the distance from the sheet's top to the container's bottom, with a
    // fast downward velocity, which counts as dragging it away.
    sheet->panGesture()->simulateEnded({0, container->frame().height() - from}, {0, 500});
    EXPECT_EQ(content->drags, 1);
    // The service learns of the drag-away too.
    EXPECT_FALSE(service->isShowingBottomSheet.value());
    // The service's state is cleared at the end of the drag, while the view itself leaves only
    // after the dismissal has been pumped.
    EXPECT_FALSE(service->currentBottomSheet);
    pump(3);
    EXPECT_EQ(sheet->superview(), nullptr);
}

TEST_F(SheetServiceTest, DraggingTheConfirmationAwayReportsNothingToTheCaller) {
    std::vector<BottomSheetAction> answers;
    service->showBackConfirmation(TVXBottomSheetType::general, root->view(), [&](BottomSheetAction a) { answers.push_back(a); });
    pump(2);
    auto sheet = service->currentBottomSheet;
    ASSERT_TRUE(sheet);
    sheet->panGesture()->simulateBegan({10, 10});
    // A long drag with no velocity still dismisses, but the caller's completion is never called,
    // since neither button was tapped.
    sheet->panGesture()->simulateEnded({0, 800}, {0, 0});
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(service->isShowingBottomSheet.value());
}

TEST_F(SheetServiceTest, ConfirmViewRowsAndTaps) {
    auto view = BottomSheetConfirmView::make();
    std::vector<std::string> order;
    view->onClose = [&] { order.push_back("close"); };
    view->completion = [&](BottomSheetAction a) { order.push_back(a == BottomSheetAction::cancel ? "cancel" : "continue"); };
    view->config = service->makeConfirmConfiguration("T", {"a", "b"});
    view->configure();
    // Configuring twice still yields two rows, so configure rebuilds the rows instead of appending
    // to them.
    view->configure();
    EXPECT_EQ(view->benefitsStackView->arrangedSubviews().size(), 2u);
    EXPECT_EQ(view->titleLabel->textColor, UIColor::label());
    view->confirmButton->tap();
    // Tapping confirm closes the sheet first and reports continue second.
    EXPECT_EQ(order, (std::vector<std::string>{"close", "continue"}));
    EXPECT_EQ(view->confirmButton->title(), "kamo_goon");
    EXPECT_EQ(view->cancelButton->layer()->borderWidth, TVXConstants::scaleForUI(1.5));
}
