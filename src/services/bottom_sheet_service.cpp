/*
 * Keeps at most one bottom sheet on screen through one process-wide service. Showing a sheet first
 * tears down the current one, then stores the new sheet and publishes true on
 * isShowingBottomSheet; dismiss, a drag dismissal and reset clear the stored sheet and content and
 * publish false. showBackConfirmation and dismiss run their work later on the main queue and hold
 * the service only weakly, while show and showContent act at once on the caller's thread.
 * Confirmation sheets name the service itself as their dismissal delegate; sheets with other
 * content get a DismissalForwarder, kept in forwarder_, that informs both the content and the
 * service.
 */
#include "services/bottom_sheet_service.h"

#include "platform/dispatch/queues.h"
#include "platform/ui/lookup.h"
#include "services/session_bridge.h"

namespace tvx {

using namespace platform;

namespace {
// Passes a drag dismissal to the sheet's content and tells the service, so that a sheet shown
// with any content is forgotten when the user drags it away.
struct DismissalForwarder : BottomSheetViewDismissalDelegate {
    // Held weakly, so a sheet's delegate keeps neither its content nor the service alive.
    std::weak_ptr<PopupContentProtocol> content;
    std::weak_ptr<TVXBottomSheetService> service;
    void bottomSheetViewWillDismiss(BottomSheetView& sheet, const BottomSheetDismissAction& action) override {
        if (auto c = content.lock()) c->bottomSheetViewWillDismiss(sheet, action);
        // State is cleared only when the dragged sheet is still the current one, so dragging away
        // a sheet that has already been replaced leaves its successor recorded.
        if (auto s = service.lock(); s && s->currentBottomSheet.get() == &sheet) {
            s->currentBottomSheet.reset();
            s->currentContentView.reset();
            s->isShowingBottomSheet.send(false);
        }
    }
};
}  // namespace

std::shared_ptr<TVXBottomSheetService> TVXBottomSheetService::shared() {
    // Built with make_shared because weak_from_this, which showBackConfirmation, dismiss and
    // showContent rely on, yields an empty pointer for an object not owned by a shared_ptr.
    static std::shared_ptr<TVXBottomSheetService> instance = std::make_shared<TVXBottomSheetService>();
    return instance;
}

TVXBottomSheetService::TVXBottomSheetService() = default;

// Also drops the forwarder. False is published only when the flag is true, so observers do not
// receive a repeated false.
void TVXBottomSheetService::reset() {
    currentBottomSheet.reset();
    currentContentView.reset();
    forwarder_.reset();
    if (isShowingBottomSheet.value()) isShowingBottomSheet.send(false);
}

// Ends any editing in the sheet before animating it out. The target passed is the parent's height,
// or 0 for a sheet without a parent. `after` becomes the sheet's tear-down completion; a null
// sheet is ignored and `after` never runs.
void TVXBottomSheetService::remove(const std::shared_ptr<BottomSheetView>& sheet, std::function<void(bool)> after) {
    if (!sheet) return;
    sheet->endEditing(true);
    sheet->setTearDownCompletion(std::move(after));
    auto parent = sheet->superview();
    sheet->animate(parent ? parent->frame().height() : 0, {0, 0});
}

BottomSheetConfirmConfiguration TVXBottomSheetService::makeConfirmConfiguration(const std::string& title,
                                                                                const std::vector<std::string>& benefits) {
    auto colors = TVXResources::colors();
    auto images = TVXResources::images();
    auto styles = TVXResources::buttonStyles();
    BottomSheetConfirmConfiguration c;
    c.icon = images ? images->iconOcrFail() : nullptr;
    c.title = title;
    c.benefits = benefits;
    c.cancelButtonTitle = bridge::localized("kamo_pause");
    c.confirmButtonTitle = bridge::localized("kamo_goon");
    // Button colours supplied by the host win as a whole; otherwise each slot is filled separately
    // from the colour resources.
    if (auto host = styles ? styles->confirmButtonColors() : std::nullopt) {
        c.buttonColors = *host;
    } else {
        // Uses the resource colour when present, otherwise the given default. With no colour
        // resources at all the slots are clear, systemGray4, label, UIColor(0, 0.48, 1, 1) and
        // white.
        auto pick = [&](std::optional<UIColor> v, UIColor fallback) { return v.value_or(fallback); };
        c.buttonColors = {pick(colors ? colors->backgroundColor() : std::nullopt, UIColor::clear()),
                          UIColor::systemGray4(),
                          pick(colors ? colors->textPrimaryColor() : std::nullopt, UIColor::label()),
                          pick(colors ? colors->primaryColor() : std::nullopt, UIColor(0, 0.48, 1, 1)),
                          UIColor::whiteColor()};
    }
    c.height = bottomSheetAutomatic;
    return c;
}

BottomSheetConfirmConfiguration TVXBottomSheetService::makeBackConfirmationConfiguration(TVXBottomSheetType type) {
    std::vector<std::string> benefits{bridge::localized("alertBack_des1"), bridge::localized("alertBack_des2"),
                                      bridge::localized("alertBack_des3")};
    // The liveness flow gets its own title and no benefit lines; every other type gets the three
    // back-alert lines.
    if (type == TVXBottomSheetType::livenessFlow) return makeConfirmConfiguration(bridge::localized("kamo_alert1"), {});
    return makeConfirmConfiguration(bridge::localized("kamo_alert"), benefits);
}

void TVXBottomSheetService::showBackConfirmation(TVXBottomSheetType type, std::shared_ptr<UIView> container,
                                                 std::function<void(BottomSheetAction)> completion) {
    std::weak_ptr<TVXBottomSheetService> weakSelf = weak_from_this();
    // Everything runs on the main queue. The task does nothing if the service has gone or if
    // neither the container nor the top view controller gives a host view.
    MainQueue::shared().async([weakSelf, type, container, completion] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto host = container;
        if (!host) {
            if (auto top = findTopViewController()) host = top->view();
        }
        if (!host) return;
        // The old sheet is animated out without a completion, and the fields are cleared at once
        // so they never point at a sheet that is leaving.
        if (self->currentBottomSheet) remove(self->currentBottomSheet);
        self->currentBottomSheet.reset();
        self->currentContentView.reset();
        auto config = self->makeBackConfirmationConfiguration(type);
        auto content = BottomSheetConfirmView::make();
        content->config = config;
        content->configure();
        content->completion = completion;
        auto colors = TVXResources::colors();
        auto bg = colors ? colors->backgroundColor() : std::nullopt;
        // Passes the service as dismissal delegate, so dragging this sheet away reaches
        // bottomSheetViewWillDismiss. The two flags are useSafeAreaInsets = true and
        // stretchOnResize = false, in showContent's order.
        auto sheet = BottomSheetView::make(content, {config.height},
                                           BottomSheetView::HandleBackground::colored(bg.value_or(UIColor::whiteColor())),
                                           std::nullopt, true, false, self, {});
        // Captured weakly so the content, which the service holds, does not keep the service
        // alive.
        content->onClose = [weakSelf] {
            if (auto s = weakSelf.lock()) s->dismiss();
        };
        sheet->present(host, 0, true);
        self->currentBottomSheet = sheet;
        self->currentContentView = content;
        // Published only after both fields are set, so an observer reacting to true finds the
        // sheet stored.
        self->isShowingBottomSheet.send(true);
    });
}

// The completion runs exactly once in each branch, including when the service is gone by the time
// the main-queue task runs.
void TVXBottomSheetService::dismiss(std::function<void()> completion) {
    std::weak_ptr<TVXBottomSheetService> weakSelf = weak_from_this();
    MainQueue::shared().async([weakSelf, completion] {
        auto self = weakSelf.lock();
        if (!self) {
            if (completion) completion();
            return;
        }
        if (auto sheet = self->currentBottomSheet) {
            // The sheet is captured weakly. Fields are cleared only if it is still the current
            // sheet, so a sheet shown while this one animated out stays recorded.
            remove(sheet, [weakSelf, completion, sheet = std::weak_ptr<BottomSheetView>(sheet)](bool) {
                if (auto s = weakSelf.lock()) {
                    if (s->currentBottomSheet == sheet.lock()) {
                        s->currentBottomSheet.reset();
                        s->currentContentView.reset();
                    }
                    s->isShowingBottomSheet.send(false);
                }
                if (completion) completion();
            });
        } else {
            // No sheet is stored: the content is still dropped, false is published and the
            // completion runs within this main-queue task.
            self->currentContentView.reset();
            self->isShowingBottomSheet.send(false);
            if (completion) completion();
        }
    });
}

// Runs synchronously on the caller's thread, which must be the main thread, and returns the
// presented sheet. The content pointer given by show aliases the view, so forwarder and view refer
// to the same object.
std::shared_ptr<BottomSheetView> TVXBottomSheetService::showContent(
    const std::shared_ptr<UIView>& view, const std::shared_ptr<PopupContentProtocol>& content,
    const std::shared_ptr<UIView>& container, CGFloat height, BottomSheetView::HandleBackground handleBackground,
    std::optional<CGFloat> draggableHeight, bool useSafeAreaInsets, bool stretchOnResize,
    std::weak_ptr<BottomSheetViewAnimationDelegate> animationDelegate) {
    if (currentBottomSheet) remove(currentBottomSheet);
    currentBottomSheet.reset();
    currentContentView.reset();
    auto forwarder = std::make_shared<DismissalForwarder>();
    forwarder->content = content;
    forwarder->service = weak_from_this();
    // Replaces any earlier forwarder, so only the newest sheet's forwarder is kept by the service.
    forwarder_ = forwarder;
    auto sheet = BottomSheetView::make(view, {height}, std::move(handleBackground), draggableHeight, useSafeAreaInsets,
                                       stretchOnResize, forwarder, std::move(animationDelegate));
    sheet->present(container, 0, true);
    currentBottomSheet = sheet;
    isShowingBottomSheet.send(true);
    return sheet;
}

// Dismissal callback for confirmation sheets. Unlike the forwarder, it clears state without
// checking which sheet was dismissed.
void TVXBottomSheetService::bottomSheetViewWillDismiss(BottomSheetView&, const BottomSheetDismissAction&) {
    isShowingBottomSheet.send(false);
    currentBottomSheet.reset();
    currentContentView.reset();
}

}  // namespace tvx
