/*
 * Checks custom modal presentation and dismissal, and size changes, through one shared string log
 * whose order the tests compare. Screen and Presentation write their appearance and presentation
 * callbacks to the log. Delegate hands out a Presentation, a shared Animator and, when asked to be
 * interactive, an Interactor that forwards to that same Animator. The Animator completes the
 * transition only after half a second of virtual time, so each test pumps the main queue past that
 * point before checking. The fixture makes root the key window's root, marks sheet as a custom
 * presentation with the delegate, and clears the log.
 */
#include <string>
#include <vector>

#include "platform/ui/transitions.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace tvx::platform;

namespace {
using Log = std::vector<std::string>;

// The log is held by reference, so it must outlive the screen; in TransitionsTest the log member
// is declared before the screens, so it is built first and destroyed last.
struct Screen : UIViewController {
    Screen(std::string n, Log& log) : name(std::move(n)), log(log) {}
    void viewWillAppear(bool) override { log.push_back(name + ".willAppear"); }
    void viewDidAppear(bool) override { log.push_back(name + ".didAppear"); }
    void viewWillDisappear(bool) override { log.push_back(name + ".willDisappear"); }
    void viewDidDisappear(bool) override { log.push_back(name + ".didDisappear"); }
    // The width is logged as an int, so a {844, 390} size is logged as "willTransition 844".
    // Calling the base keeps its own size handling running after the log entry.
    void viewWillTransition(CGSize size, const TransitionCoordinatorPtr& c) override {
        log.push_back(name + ".willTransition " + std::to_string(int(size.width)));
        UIViewController::viewWillTransition(size, c);
    }
    std::string name;
    Log& log;
};

// Logs the start and end of both transitions, writing 1 or 0 for the completion flag, and pins the
// presented view to a fixed bottom rect.
struct Presentation : UIPresentationController {
    Presentation(const std::shared_ptr<UIViewController>& presented, const std::shared_ptr<UIViewController>& presenting,
                 Log& log)
        : UIPresentationController(presented, presenting), log(log) {}
    void presentationTransitionWillBegin() override { log.push_back("pc.presentWillBegin"); }
    void presentationTransitionDidEnd(bool c) override { log.push_back(std::string("pc.presentDidEnd ") + (c ? "1" : "0")); }
    void dismissalTransitionWillBegin() override { log.push_back("pc.dismissWillBegin"); }
    void dismissalTransitionDidEnd(bool c) override { log.push_back(std::string("pc.dismissDidEnd ") + (c ? "1" : "0")); }
    // The non-animated test checks that the sheet's frame equals exactly this rect.
    CGRect frameOfPresentedViewInContainerView() const override { return {0, 500, 390, 344}; }
    // The alongside block logs the container's width when the coordinator runs it; the size test
    // expects "alongside 844" right after transitionToSize and "sizeDone" only after 0.5 s more.
    void viewWillTransition(CGSize size, const TransitionCoordinatorPtr& c) override {
        log.push_back("pc.willTransition");
        UIPresentationController::viewWillTransition(size, c);
        auto container = containerView();
        c->animateAlongsideTransition(
            [this, container](UIViewControllerTransitionCoordinator&) {
                log.push_back("alongside " + std::to_string(int(container->frame().width())));
            },
            [this](UIViewControllerTransitionCoordinator&) { log.push_back("sizeDone"); });
    }
    Log& log;
};

// Slides the presented view in over `seconds`, then completes with `finish`.
struct Animator : UIViewControllerAnimatedTransitioning {
    // `finish` is the flag passed to completeTransition; false makes every transition this
    // animator drives a cancelled one.
    Animator(Log& log, bool finish) : log(log), finish(finish) {}
    // The half second matches the delay in animateTransition.
    double transitionDuration(const TransitionContextPtr&) override { return 0.5; }
    void animateTransition(const TransitionContextPtr& context) override {
        log.push_back(std::string("animate ") + (context->isInteractive() ? "interactive" : "plain"));
        // The destination view is added only when it has no superview, so a view that is already
        // placed is not moved.
        if (auto to = context->toViewController(); to && !to->view()->superview())
            context->containerView()->addSubview(to->view());
        // The delayed block holds only a weak pointer, so it does not keep the context alive; if
        // the context is gone when the block runs, nothing completes.
        std::weak_ptr<UIViewControllerContextTransitioning> weak = context;
        // The flag is copied so the block does not read the animator's field when it runs.
        bool f = finish;
        MainQueue::shared().asyncAfter(seconds(0.5), [weak, f] {
            if (auto c = weak.lock()) {
                c->completeTransition(f);
                c->completeTransition(!f);  // only the first call counts
            }
        });
    }
    Log& log;
    bool finish;
};

// Sends the interactive start to the same animator, whose log entry then reads "animate
// interactive" because the context reports that it is interactive.
struct Interactor : UIViewControllerInteractiveTransitioning {
    explicit Interactor(std::shared_ptr<Animator> a) : animator(std::move(a)) {}
    void startInteractiveTransition(const TransitionContextPtr& context) override { animator->animateTransition(context); }
    std::shared_ptr<Animator> animator;
};

// Logs every question it is asked, so the tests can see which ones the platform skips. The
// animator field is swapped by the tests between steps to change how transitions end.
struct Delegate : UIViewControllerTransitioningDelegate {
    explicit Delegate(Log& log) : log(log) {}
    std::shared_ptr<UIPresentationController> presentationController(const std::shared_ptr<UIViewController>& presented,
                                                                     const std::shared_ptr<UIViewController>& presenting,
                                                                     const std::shared_ptr<UIViewController>&) override {
        log.push_back("d.presentationController");
        return std::make_shared<Presentation>(presented, presenting, log);
    }
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationController(
        const std::shared_ptr<UIViewController>&, const std::shared_ptr<UIViewController>&,
        const std::shared_ptr<UIViewController>&) override {
        log.push_back("d.animationController");
        return animator;
    }
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<UIViewController>&) override {
        log.push_back("d.animationControllerForDismissed");
        return animator;
    }
    std::shared_ptr<UIViewControllerInteractiveTransitioning> interactionControllerForPresentation(
        const std::shared_ptr<UIViewControllerAnimatedTransitioning>& a) override {
        log.push_back("d.interaction");
        // A null result means the presentation runs as a plain animated one. The static cast
        // relies on `a` being the Animator this delegate handed out.
        return interactive ? std::make_shared<Interactor>(std::static_pointer_cast<Animator>(a)) : nullptr;
    }
    Log& log;
    std::shared_ptr<Animator> animator;
    bool interactive = false;
};

struct TransitionsTest : UITest {
    Log log;
    std::shared_ptr<Screen> root = std::make_shared<Screen>("root", log);
    std::shared_ptr<Screen> sheet = std::make_shared<Screen>("sheet", log);
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>(log);
    std::shared_ptr<UIWindow> window;
    // The base set-up runs first so the application is reset. makeKeyWindow may log root's own
    // callbacks, so the log is cleared last and holds only events from the test.
    void SetUp() override {
        UITest::SetUp();
        window = makeKeyWindow(root);
        sheet->modalPresentationStyle = UIModalPresentationStyle::custom;
        sheet->transitioningDelegate = delegate;
        log.clear();
    }
};
}  // namespace

TEST_F(TransitionsTest, AnimatedCustomPresentationAndDismissalRunInThePlatformsOrder) {
    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        log.clear();
        delegate->animator = std::make_shared<Animator>(log, true);
        delegate->interactive = interactive;
        // The container, the sheet's view in it and isBeingPresented are checked right after
        // present, before any pumping.
        root->present(sheet, true, [&] { log.push_back("presented"); });
        auto pc = sheet->presentationController();
        ASSERT_TRUE(pc);
        auto container = pc->containerView();
        ASSERT_TRUE(container);
        EXPECT_EQ(container->superview(), window);
        EXPECT_EQ(sheet->view()->superview(), container);
        EXPECT_TRUE(sheet->isBeingPresented());
        // 0.4 s is short of the animator's 0.5 s delay, so the last entry is still the animate
        // call. The next 0.2 s brings the total to 0.6 s, past the completion.
        pump(0.4);
        EXPECT_EQ(log.back(), std::string("animate ") + (interactive ? "interactive" : "plain"));
        pump(0.2);
        // log[5] accepts whichever animate entry this pass produced. No root appearance entries
        // appear, because a custom presentation leaves root on screen.
        EXPECT_EQ(log, (Log{"d.presentationController", "d.animationController", "d.interaction", "pc.presentWillBegin",
                            "sheet.willAppear", log[5], "pc.presentDidEnd 1", "sheet.didAppear", "presented"}));
        EXPECT_FALSE(sheet->isBeingPresented());
        EXPECT_EQ(root->view()->window(), window);  // a custom presentation keeps the presenter on screen

        log.clear();
        sheet->dismiss(true, [&] { log.push_back("dismissed"); });
        pump(1);
        EXPECT_EQ(log, (Log{"d.animationControllerForDismissed", "pc.dismissWillBegin", "sheet.willDisappear",
                            "animate plain", "pc.dismissDidEnd 1", "sheet.didDisappear", "dismissed"}));
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(sheet->presentationController(), nullptr);
        EXPECT_EQ(container->superview(), nullptr);
        EXPECT_EQ(sheet->view()->superview(), nullptr);
    }
}

// Without animation the delegate is asked only for the presentation controller. pump(0) runs
// queued work without moving the clock.
TEST_F(TransitionsTest, WithoutAnimationNoAnimatorIsAskedAndTheViewSitsWhereThePresentationSays) {
    delegate->animator = std::make_shared<Animator>(log, true);
    root->present(sheet, false, [&] { log.push_back("presented"); });
    pump(0);
    EXPECT_EQ(log, (Log{"d.presentationController", "pc.presentWillBegin", "sheet.willAppear", "pc.presentDidEnd 1",
                        "sheet.didAppear", "presented"}));
    EXPECT_EQ(sheet->view()->frame(), (CGRect{0, 500, 390, 344}));
    log.clear();
    sheet->dismiss(false);
    pump(0);
    // A non-animated dismissal does not ask for the dismissal animator.
    EXPECT_EQ(log, (Log{"pc.dismissWillBegin", "sheet.willDisappear", "pc.dismissDidEnd 1", "sheet.didDisappear"}));
}

// An animator that finishes with false makes the presentation roll back: the sheet gets
// willDisappear, presentDidEnd 0 and didDisappear, the completion never runs, and every presenter
// link is cleared.
TEST_F(TransitionsTest, ACancelledPresentationIsUndoneWithoutItsCompletion) {
    delegate->animator = std::make_shared<Animator>(log, false);
    bool presented = false;
    root->present(sheet, true, [&] { presented = true; });
    auto container = sheet->presentationController()->containerView();
    pump(1);
    EXPECT_FALSE(presented);
    EXPECT_EQ(log, (Log{"d.presentationController", "d.animationController", "d.interaction", "pc.presentWillBegin",
                        "sheet.willAppear", "animate plain", "sheet.willDisappear", "pc.presentDidEnd 0",
                        "sheet.didDisappear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
    EXPECT_EQ(sheet->presentationController(), nullptr);
    EXPECT_EQ(container->superview(), nullptr);
    // The presenter can present again.
    delegate->animator = std::make_shared<Animator>(log, true);
    root->present(sheet, true);
    pump(1);
    EXPECT_EQ(root->presentedViewController(), sheet);
}

// A dismissal that completes with false puts the sheet back: dismissDidEnd 0 is followed by
// willAppear and didAppear. The sheet stays presented, and its completion never runs.
TEST_F(TransitionsTest, ACancelledDismissalKeepsTheScreen) {
    delegate->animator = std::make_shared<Animator>(log, true);
    root->present(sheet, true);
    pump(1);
    delegate->animator = std::make_shared<Animator>(log, false);
    bool dismissed = false;
    log.clear();
    sheet->dismiss(true, [&] { dismissed = true; });
    pump(1);
    EXPECT_FALSE(dismissed);
    EXPECT_EQ(log, (Log{"d.animationControllerForDismissed", "pc.dismissWillBegin", "sheet.willDisappear",
                        "animate plain", "pc.dismissDidEnd 0", "sheet.willAppear", "sheet.didAppear"}));
    EXPECT_EQ(root->presentedViewController(), sheet);
    EXPECT_TRUE(sheet->presentationController());
    EXPECT_FALSE(sheet->isBeingDismissed());
}

TEST_F(TransitionsTest, ADelegateWithoutAnswersGivesThePlatformsPresentation) {
    auto plain = std::make_shared<UIViewControllerTransitioningDelegate>();
    sheet->transitioningDelegate = plain;
    bool presented = false;
    root->present(sheet, true, [&] { presented = true; });
    pump(0.1);
    EXPECT_FALSE(presented);
    pump(1);
    EXPECT_TRUE(presented);
    EXPECT_EQ(sheet->view()->frame(), window->bounds());
    EXPECT_EQ(sheet->appearance(), UIViewController::Appearance::appeared);
}

// transitionToSize informs root, then the presentation controller, then the sheet, and then runs
// the alongside block, all before returning. The completion block waits for the clock.
TEST_F(TransitionsTest, SizeChangesReachScreensAndPresentationsBeforeTheAlongsideBlocks) {
    delegate->animator = std::make_shared<Animator>(log, true);
    root->present(sheet, true);
    pump(1);
    log.clear();
    window->transitionToSize({844, 390});
    EXPECT_EQ(log, (Log{"root.willTransition 844", "pc.willTransition", "sheet.willTransition 844", "alongside 844"}));
    EXPECT_EQ(sheet->presentationController()->containerView()->frame().size, (CGSize{844, 390}));
    pump(0.5);
    EXPECT_EQ(log.back(), "sizeDone");
}

namespace {
// Stores the raw controller pointer and the animated flag for each didShow report.
struct NavRecorder : UINavigationControllerDelegate {
    std::vector<std::pair<UIViewController*, bool>> shown;
    void navigationControllerDidShow(UINavigationController&, const std::shared_ptr<UIViewController>& vc,
                                     bool animated) override {
        shown.emplace_back(vc.get(), animated);
    }
};
}  // namespace

// Setting the stack before nav is on screen reports nothing. After a non-animated present, one
// report arrives for `a`. An animated push reports after 0.2 s but by 0.4 s. A non-animated pop
// reports at once, with no pump.
TEST_F(TransitionsTest, NavigationReportsTheShownScreenOnceOnScreen) {
    auto nav = std::make_shared<UINavigationController>();
    auto recorder = std::make_shared<NavRecorder>();
    nav->delegate = recorder;
    auto a = std::make_shared<Screen>("a", log);
    auto b = std::make_shared<Screen>("b", log);
    nav->setViewControllers({a}, false);
    EXPECT_TRUE(recorder->shown.empty());  // not on screen yet
    nav->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    root->present(nav, false);
    pump(0);
    ASSERT_EQ(recorder->shown.size(), 1u);
    EXPECT_EQ(recorder->shown[0].first, a.get());
    EXPECT_EQ(a->view()->superview(), nav->view());

    nav->pushViewController(b, true);
    pump(0.2);
    EXPECT_EQ(recorder->shown.size(), 1u);  // after the push animation
    pump(0.2);
    ASSERT_EQ(recorder->shown.size(), 2u);
    EXPECT_EQ(recorder->shown[1], std::make_pair(static_cast<UIViewController*>(b.get()), true));
    nav->popViewController(false);
    ASSERT_EQ(recorder->shown.size(), 3u);
    EXPECT_EQ(recorder->shown[2].first, a.get());
}
