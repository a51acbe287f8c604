// The status bar style each of the framework's screens asks for: light text over the dark camera
// screen of the zone scanner, the system's default everywhere else.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/ocr_screens.h"
#include "capture/qr_screens.h"
#include "flow/instruction_vc.h"
#include "flow/root_vc.h"
#include "liveness/liveness_failure_vc.h"
#include "liveness/liveness_screens.h"
#include "nfc/step/mrz_scanner_vc.h"
#include "nfc/step/nfc_vc.h"
#include "platform/ui/view_controller.h"
#include "result/result_vc.h"
#include "ui/popup_confirm.h"

namespace tvx {
namespace {

using platform::UIStatusBarStyle;
using platform::UIViewController;

// One row of the table: the name is only the trace label, the factory builds the screen, and the
// style is what that screen must report.
struct ScreenStyle {
    std::string screen;
    // A factory rather than an instance, so each row builds and asks its own fresh controller.
    std::function<std::shared_ptr<UIViewController>()> make;
    UIStatusBarStyle style;
};

TEST(ScreenStatusBarStyleTest, EachScreenAsksForItsStyle) {
    const auto system = UIStatusBarStyle::defaultStyle;
    // Only the zone scanner expects lightContent; every other row expects the system default,
    // including the plain UIViewController and UINavigationController rows, which show what a
    // screen reports without an override.
    const std::vector<ScreenStyle> table{
        {"MRZScannerVC", [] { return MRZScannerVC::create(); }, UIStatusBarStyle::lightContent},
        {"UIViewController", [] { return std::make_shared<UIViewController>(); }, system},
        {"UINavigationController", [] { return std::make_shared<platform::UINavigationController>(); }, system},
        {"TVXRootVC", [] { return std::make_shared<TVXRootVC>(); }, system},
        {"TVXInstructionVC", [] { return std::make_shared<TVXInstructionVC>(TVXInstructionType::ocr); }, system},
        {"TVXOCRVC", [] { return std::make_shared<TVXOCRVC>(); }, system},
        {"TVXQRCodeVC", [] { return std::make_shared<TVXQRCodeVC>(); }, system},
        {"TVXLivenessVC", [] { return std::make_shared<TVXLivenessVC>(); }, system},
        {"TVXLivenessFailureVC", [] { return std::make_shared<TVXLivenessFailureVC>(); }, system},
        {"TVXNFCVC", [] { return std::make_shared<TVXNFCVC>(); }, system},
        {"TVXResultCollectionVC", [] { return std::make_shared<TVXResultCollectionVC>(); }, system},
        {"PopupConfirmVC", [] { return std::make_shared<PopupConfirmVC>(); }, system},
    };
    for (const auto& row : table) {
        // Names the row in any failure message, since every row fails at the same line of the
        // loop.
        SCOPED_TRACE(row.screen);
        auto screen = row.make();
        // A null screen stops the whole test here, before the next line dereferences it.
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->preferredStatusBarStyle(), row.style);
    }
}

}  // namespace
}  // namespace tvx
