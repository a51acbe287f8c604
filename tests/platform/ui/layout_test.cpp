// The constraint forms the screens use: squares (a dimension equal to the view's own other
// dimension), a size that is a fraction of a sibling's, and vertical chains of labels.

#include "platform/ui/controls.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace tvx::platform;

namespace {

// Creates a T, turns off translation of the autoresizing mask and adds it to parent, so only the
// constraints a test activates place the view.
template <class T = UIView>
std::shared_ptr<T> constrained(const std::shared_ptr<UIView>& parent) {
    auto v = std::make_shared<T>();
    v->translatesAutoresizingMaskIntoConstraints = false;
    parent->addSubview(v);
    return v;
}

// A constrained label with the given text in the system font at size points, so its intrinsic size
// depends on both.
std::shared_ptr<UILabel> label(const std::shared_ptr<UIView>& parent, const std::string& text, CGFloat size) {
    auto l = constrained<UILabel>(parent);
    l->text = text;
    l->font = UIFont::systemFont(size);
    return l;
}

::testing::AssertionResult near(const CGRect& a, const CGRect& b) {
    // Compares origin and size within 1e-9 instead of testing exact equality. On failure it prints
    // both rects as (x, y, w, h).
    auto close = [](CGFloat x, CGFloat y) { return std::fabs(x - y) < 1e-9; };
    if (close(a.minX(), b.minX()) && close(a.minY(), b.minY()) && close(a.width(), b.width()) &&
        close(a.height(), b.height()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.minX() << ", " << a.minY() << ", " << a.width() << ", "
                                         << a.height() << ") is not (" << b.minX() << ", " << b.minY() << ", "
                                         << b.width() << ", " << b.height() << ")";
}

}  // namespace

// The camera sits under the 44-point safe top, is 375 wide and as high as it is wide, giving (0,
// 44, 375, 375). The stack has only ≥ and ≤ edge constraints, so it takes the title's intrinsic
// size. It is centred at x = (375 − w) / 2 and starts at 44 + 375 + 16 = 435.
TEST_F(UITest, HeightEqualToOwnWidthMakesASquareAsWideAsTheScreen) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 375, 812));
    root->setSafeAreaInsets({44, 0, 34, 0});
    auto camera = constrained(root);
    auto stack = constrained<UIStackView>(root);
    stack->axis = UILayoutConstraintAxis::vertical;
    stack->spacing = 8;
    auto title = std::make_shared<UILabel>();
    title->text = "Front side";
    stack->addArrangedSubview(title);
    NSLayoutConstraint::activate({
        camera->topAnchor().constraint(root->safeAreaLayoutGuide().topAnchor()),
        camera->leadingAnchor().constraint(root->leadingAnchor()),
        camera->trailingAnchor().constraint(root->trailingAnchor()),
        camera->heightAnchor().constraint(camera->widthAnchor()),
        stack->topAnchor().constraint(camera->bottomAnchor(), 16),
        stack->centerXAnchor().constraint(root->centerXAnchor()),
        stack->leadingAnchor().constraintGreaterThanOrEqual(root->leadingAnchor(), 16),
        stack->trailingAnchor().constraintLessThanOrEqual(root->trailingAnchor(), -16),
    });
    root->layoutIfNeeded();
    EXPECT_TRUE(near(camera->frame(), CGRect(0, 44, 375, 375)));
    CGSize text = title->intrinsicContentSize();
    EXPECT_TRUE(near(stack->frame(), CGRect((375 - text.width) / 2, 44 + 375 + 16, text.width, text.height)));
    EXPECT_EQ(title->frame().size, text);

    // An aspect ratio: a card 0.63 times as high as it is wide, whichever way round it is written.
    auto card = constrained(root);
    // constraint(anchor, multiplier, constant) makes width = height × (1 / 0.63). The width is 375
    // − 40 = 335, so the height is 335 × 0.63 = 211.05, and the bottom is at 812 − 34 − 24 = 754.
    NSLayoutConstraint::activate({
        card->widthAnchor().constraint(card->heightAnchor(), 1 / 0.63, 0),
        card->leadingAnchor().constraint(root->leadingAnchor(), 20),
        card->trailingAnchor().constraint(root->trailingAnchor(), -20),
        card->bottomAnchor().constraint(root->safeAreaLayoutGuide().bottomAnchor(), -24),
    });
    root->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(card->frame().width(), 335);
    EXPECT_NEAR(card->frame().height(), 335 * 0.63, 1e-9);
    EXPECT_NEAR(card->frame().maxY(), 812 - 34 - 24, 1e-9);
}

// The card is a 390-point square at y = 47, and both images fill it at (0, 0) in its own
// coordinates. sides starts at 47 + 390 + 24 = 461. actions is 350 wide, bottom at 844 − 34 − 24 =
// 786, 40 high. fillEqually with spacing 12 gives (350 − 12) / 2 = 169 per button, and the second
// starts at 169 + 12 = 181.
TEST_F(UITest, SquarePreviewCardWithPinnedImagesAndStacksBelowAndAtTheBottom) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 390, 844));
    root->setSafeAreaInsets({47, 0, 34, 0});
    auto card = constrained(root);
    auto front = constrained<UIImageView>(card);
    auto back = constrained<UIImageView>(card);
    auto sides = constrained<UIStackView>(root);
    auto sideLabel = std::make_shared<UILabel>();
    sideLabel->text = "Front";
    sides->addArrangedSubview(sideLabel);
    auto actions = constrained<UIStackView>(root);
    actions->distribution = UIStackViewDistribution::fillEqually;
    actions->spacing = 12;
    auto retake = std::make_shared<UIButton>(), confirm = std::make_shared<UIButton>();
    actions->addArrangedSubview(retake);
    actions->addArrangedSubview(confirm);
    std::vector<ConstraintPtr> k{
        card->topAnchor().constraint(root->safeAreaLayoutGuide().topAnchor()),
        card->leadingAnchor().constraint(root->leadingAnchor()),
        card->trailingAnchor().constraint(root->trailingAnchor()),
        card->heightAnchor().constraint(card->widthAnchor()),
        sides->topAnchor().constraint(card->bottomAnchor(), 24),
        sides->centerXAnchor().constraint(root->centerXAnchor()),
        actions->leadingAnchor().constraint(root->leadingAnchor(), 20),
        actions->trailingAnchor().constraint(root->trailingAnchor(), -20),
        actions->bottomAnchor().constraint(root->safeAreaLayoutGuide().bottomAnchor(), -24),
        actions->heightAnchor().constraintEqualToConstant(40),
    };
    for (auto& iv : {front, back}) {
        k.push_back(iv->leadingAnchor().constraint(card->leadingAnchor()));
        k.push_back(iv->trailingAnchor().constraint(card->trailingAnchor()));
        k.push_back(iv->topAnchor().constraint(card->topAnchor()));
        k.push_back(iv->bottomAnchor().constraint(card->bottomAnchor()));
    }
    NSLayoutConstraint::activate(k);
    root->layoutIfNeeded();
    EXPECT_TRUE(near(card->frame(), CGRect(0, 47, 390, 390)));
    EXPECT_TRUE(near(front->frame(), CGRect(0, 0, 390, 390)));
    EXPECT_TRUE(near(back->frame(), CGRect(0, 0, 390, 390)));
    EXPECT_EQ(sides->frame().minY(), 47 + 390 + 24);
    EXPECT_NEAR(sides->frame().midX(), 195, 0.5);
    EXPECT_TRUE(near(actions->frame(), CGRect(20, 844 - 34 - 24 - 40, 350, 40)));
    EXPECT_TRUE(near(retake->frame(), CGRect(0, 0, 169, 40)));
    EXPECT_TRUE(near(confirm->frame(), CGRect(181, 0, 169, 40)));
}

// Run twice with the sibling order swapped, to show the result does not depend on which sibling
// was added first. The overlay fills 400 × 600. The QR frame is 0.55 × 400 = 220 square, centred
// at ((400 − 220) / 2, (600 − 220) / 2) = (90, 190). The fractional width must not shrink the
// overlay.
TEST_F(UITest, AFractionOfAnEarlierSiblingsWidthLeavesThatSiblingWhole) {
    // The dimmed overlay is pinned to all four edges; the QR frame is centred, 0.55 of the
    // overlay's width wide and as high as it is wide.
    for (bool frameFirst : {false, true}) {
        auto root = std::make_shared<UIView>(CGRect(0, 0, 400, 600));
        std::shared_ptr<UIView> overlay, qrFrame;
        if (frameFirst) {
            qrFrame = constrained(root);
            overlay = constrained(root);
        } else {
            overlay = constrained(root);
            qrFrame = constrained(root);
        }
        NSLayoutConstraint::activate({
            overlay->topAnchor().constraint(root->topAnchor()),
            overlay->leadingAnchor().constraint(root->leadingAnchor()),
            overlay->trailingAnchor().constraint(root->trailingAnchor()),
            overlay->bottomAnchor().constraint(root->bottomAnchor()),
            qrFrame->widthAnchor().constraint(overlay->widthAnchor(), 0.55, 0),
            qrFrame->heightAnchor().constraint(qrFrame->widthAnchor()),
            qrFrame->centerXAnchor().constraint(overlay->centerXAnchor()),
            qrFrame->centerYAnchor().constraint(overlay->centerYAnchor()),
        });
        root->layoutIfNeeded();
        EXPECT_TRUE(near(overlay->frame(), CGRect(0, 0, 400, 600))) << frameFirst;
        EXPECT_TRUE(near(qrFrame->frame(), CGRect(90, 190, 220, 220))) << frameFirst;
    }

    // The same against the superview.
    auto root = std::make_shared<UIView>(CGRect(0, 0, 400, 600));
    // The same 220-point square, now sized from root's width instead of a sibling's.
    auto qr = constrained(root);
    NSLayoutConstraint::activate({qr->widthAnchor().constraint(root->widthAnchor(), 0.55, 0),
                                  qr->heightAnchor().constraint(qr->widthAnchor()),
                                  qr->centerXAnchor().constraint(root->centerXAnchor()),
                                  qr->centerYAnchor().constraint(root->centerYAnchor())});
    root->layoutIfNeeded();
    EXPECT_TRUE(near(qr->frame(), CGRect(90, 190, 220, 220)));
}

// The image and video are 180 × 180 squares at the top. The tabs fill the remaining 230 − 180 =
// 50, which agrees with their 50-point height constraint. The 24-point play button is centred on
// the image's centre at 90, so it starts at 90 − 12 = 78.
TEST_F(UITest, SquareMediaCellImageWithTabsBelowAndACentredButton) {
    auto content = std::make_shared<UIView>(CGRect(0, 0, 180, 230));
    auto image = constrained<UIImageView>(content);
    auto video = constrained(content);
    auto tabs = constrained(content);
    auto play = constrained<UIButton>(content);
    play->setImage(UIImage::sized({24, 24}));
    auto tabHeight = tabs->heightAnchor().constraintEqualToConstant(50);
    std::vector<ConstraintPtr> k;
    for (auto& v : {std::static_pointer_cast<UIView>(image), video}) {
        k.push_back(v->topAnchor().constraint(content->topAnchor()));
        k.push_back(v->leadingAnchor().constraint(content->leadingAnchor()));
        k.push_back(v->trailingAnchor().constraint(content->trailingAnchor()));
        k.push_back(v->heightAnchor().constraint(v->widthAnchor()));
    }
    k.push_back(tabs->topAnchor().constraint(image->bottomAnchor()));
    k.push_back(tabs->leadingAnchor().constraint(content->leadingAnchor()));
    k.push_back(tabs->trailingAnchor().constraint(content->trailingAnchor()));
    k.push_back(tabs->bottomAnchor().constraint(content->bottomAnchor()));
    k.push_back(tabHeight);
    k.push_back(play->centerXAnchor().constraint(image->centerXAnchor()));
    k.push_back(play->centerYAnchor().constraint(image->centerYAnchor()));
    NSLayoutConstraint::activate(k);
    content->layoutIfNeeded();
    EXPECT_TRUE(near(image->frame(), CGRect(0, 0, 180, 180)));
    EXPECT_TRUE(near(video->frame(), CGRect(0, 0, 180, 180)));
    EXPECT_TRUE(near(tabs->frame(), CGRect(0, 180, 180, 50)));
    EXPECT_TRUE(near(play->frame(), CGRect(78, 78, 24, 24)));
}

// In the reversed pass the labels are added to root in the opposite order, and the vector is then
// reversed back. labels[0] is therefore still "Full name" and the chain is the same; only the
// order in which subviews were added differs.
TEST_F(UITest, TitleValueChainsStackDownwardInWhateverOrderTheyWereAdded) {
    for (bool reversed : {false, true}) {
        auto root = std::make_shared<UIView>(CGRect(0, 0, 390, 600));
        std::vector<std::pair<std::string, CGFloat>> texts{
            {"Full name", 13}, {"NGUYEN VAN AN", 17}, {"Date of birth", 13}, {"01/02/1990", 17}};
        if (reversed) std::reverse(texts.begin(), texts.end());
        std::vector<std::shared_ptr<UILabel>> labels;
        for (auto& [t, s] : texts) labels.push_back(label(root, t, s));
        if (reversed) std::reverse(labels.begin(), labels.end());
        auto& title = labels[0];
        auto& value = labels[1];
        auto& title2 = labels[2];
        auto& value2 = labels[3];
        // Each label is pinned 16 from both sides, so it is 390 − 32 = 358 wide. Its height is its
        // intrinsic height, chained 20 from the top and then 4, 20 and 4 below the previous label.
        std::vector<ConstraintPtr> k{
            title->topAnchor().constraint(root->topAnchor(), 20),
            value->topAnchor().constraint(title->bottomAnchor(), 4),
            title2->topAnchor().constraint(value->bottomAnchor(), 20),
            value2->topAnchor().constraint(title2->bottomAnchor(), 4),
        };
        for (auto& l : labels) {
            k.push_back(l->leadingAnchor().constraint(root->leadingAnchor(), 16));
            k.push_back(l->trailingAnchor().constraint(root->trailingAnchor(), -16));
        }
        NSLayoutConstraint::activate(k);
        root->layoutIfNeeded();
        CGFloat y = 20;
        // The gap after each label; the last entry, 0, only advances y past the final label and
        // checks nothing.
        CGFloat gaps[] = {4, 20, 4, 0};
        for (std::size_t i = 0; i < labels.size(); ++i) {
            CGFloat h = labels[i]->intrinsicContentSize().height;
            EXPECT_GT(h, 10) << i;
            EXPECT_TRUE(near(labels[i]->frame(), CGRect(16, y, 358, h))) << "label " << i << (reversed ? " reversed" : "");
            y += h + gaps[i];
        }
    }
}

// The body gets 200 − 20 = 180 points of width and wraps to at least three lines. Its frame height
// must equal its intrinsic height at that width, and the 10-point box below starts 8 under it.
TEST_F(UITest, WrappedLabelHeightFollowsTheWidthItIsGiven) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 200, 600));
    auto body = label(root, "A long explanation that needs several lines at this width to be read whole", 15);
    body->numberOfLines = 0;
    auto below = constrained(root);
    NSLayoutConstraint::activate({body->topAnchor().constraint(root->topAnchor(), 10),
                                  body->leadingAnchor().constraint(root->leadingAnchor(), 10),
                                  body->trailingAnchor().constraint(root->trailingAnchor(), -10),
                                  below->topAnchor().constraint(body->bottomAnchor(), 8),
                                  below->leadingAnchor().constraint(root->leadingAnchor()),
                                  below->widthAnchor().constraintEqualToConstant(10),
                                  below->heightAnchor().constraintEqualToConstant(10)});
    root->layoutIfNeeded();
    EXPECT_EQ(body->frame().width(), 180);
    CGFloat oneLine = UIFont::systemFont(15).lineHeight();
    EXPECT_GE(body->frame().height(), 3 * oneLine);
    EXPECT_EQ(body->frame().height(), body->intrinsicContentSize().height);
    EXPECT_EQ(below->frame().minY(), body->frame().maxY() + 8);
}

// viewDidLoad makes box half the view's width and square, so a 390-wide window gives 195 × 195.
// The test expects every will-hook to be matched by a did-hook and box to have its frame by the
// time the did-hook runs.
TEST_F(UITest, ScreensHearOfTheirViewsLayout) {
    struct Screen : UIViewController {
        int will = 0, did = 0;
        CGRect seen;
        std::shared_ptr<UIView> box;
        void viewDidLoad() override {
            box = constrained(view());
            NSLayoutConstraint::activate({box->topAnchor().constraint(view()->topAnchor()),
                                          box->leadingAnchor().constraint(view()->leadingAnchor()),
                                          box->widthAnchor().constraint(view()->widthAnchor(), 0.5, 0),
                                          box->heightAnchor().constraint(box->widthAnchor())});
        }
        void viewWillLayoutSubviews() override { ++will; }
        void viewDidLayoutSubviews() override {
            ++did;
            seen = box->frame();
            view()->layoutIfNeeded();  // asking again from the hook does not recurse
        }
    };
    auto screen = std::make_shared<Screen>();
    auto window = makeKeyWindow(screen);
    pump();
    EXPECT_GE(screen->will, 1);
    EXPECT_EQ(screen->will, screen->did);
    EXPECT_EQ(screen->seen, CGRect(0, 0, 195, 195));
}

// The container has no size constraints; its edges are pinned to the first circle's leading and
// top, the last circle's trailing and the caption's bottom, so the chain sizes it. Centred in 390
// × 80, it starts at ((390 − 260) / 2, (80 − 36) / 2) = (65, 22).
TEST_F(UITest, AContainerCentredOnItsChainOfSubviewsTakesTheChainsSize) {
    // Step circles chained leading to trailing inside a centred container, a label under the last.
    auto bar = std::make_shared<UIView>(CGRect(0, 0, 390, 80));
    auto container = constrained(bar);
    std::vector<ConstraintPtr> k{container->centerXAnchor().constraint(bar->centerXAnchor()),
                                 container->centerYAnchor().constraint(bar->centerYAnchor())};
    std::vector<std::shared_ptr<UIView>> circles;
    for (int i = 0; i < 4; ++i) {
        auto c = constrained(container);
        k.push_back(c->widthAnchor().constraintEqualToConstant(20));
        k.push_back(c->heightAnchor().constraintEqualToConstant(20));
        if (circles.empty()) {
            k.push_back(c->leadingAnchor().constraint(container->leadingAnchor()));
            k.push_back(c->topAnchor().constraint(container->topAnchor()));
        } else {
            k.push_back(c->leadingAnchor().constraint(circles.back()->trailingAnchor(), 60));
            k.push_back(c->topAnchor().constraint(circles.back()->topAnchor()));
        }
        circles.push_back(c);
    }
    k.push_back(circles.back()->trailingAnchor().constraint(container->trailingAnchor()));
    auto caption = constrained(container);
    k.push_back(caption->centerXAnchor().constraint(circles.back()->centerXAnchor()));
    k.push_back(caption->topAnchor().constraint(circles.back()->bottomAnchor(), 4));
    k.push_back(caption->heightAnchor().constraintEqualToConstant(12));
    k.push_back(caption->widthAnchor().constraintEqualToConstant(40));
    k.push_back(container->bottomAnchor().constraint(caption->bottomAnchor()));
    NSLayoutConstraint::activate(k);
    bar->layoutIfNeeded();
    // 4 × 20 + 3 × 60 = 260 wide, 20 + 4 + 12 = 36 high.
    EXPECT_TRUE(near(container->frame(), CGRect(65, 22, 260, 36)));
    // Circle i starts at i × (20 + 60), so the fourth is at 240. The caption is centred on its
    // centre, 250, giving x = 250 − 20 = 230 and y = 20 + 4 = 24.
    EXPECT_TRUE(near(circles[0]->frame(), CGRect(0, 0, 20, 20)));
    EXPECT_TRUE(near(circles[3]->frame(), CGRect(240, 0, 20, 20)));
    EXPECT_TRUE(near(caption->frame(), CGRect(230, 24, 40, 12)));
}

// The banner is full width and takes its 200-point intrinsic height from the image, with its
// centre at 844 / 2 − 70 = 352. The band, its superview, is centred on it with 0.9 × 200 = 180
// height, so it starts at 352 − 90 = 262. The banner, at y 10 inside the band, sits at 252 in the
// window, and the heading starts at 352 + 100 + 24.
TEST_F(UITest, AViewCentredOnItsOwnSubviewFollowsWhereTheSubviewIsPlaced) {
    // A gradient band holds the banner; the banner is placed by the screen's view, and the band is
    // centred on it at 0.9 of its height. A heading hangs 24 below the banner.
    auto root = std::make_shared<UIView>(CGRect(0, 0, 390, 844));
    auto band = constrained(root);
    auto banner = constrained<UIImageView>(band);
    banner->image = UIImage::sized({300, 200});
    auto heading = label(root, "Examples", 18);
    NSLayoutConstraint::activate({
        banner->centerYAnchor().constraint(root->centerYAnchor(), -70),
        banner->leadingAnchor().constraint(root->leadingAnchor()),
        banner->trailingAnchor().constraint(root->trailingAnchor()),
        band->centerXAnchor().constraint(banner->centerXAnchor()),
        band->centerYAnchor().constraint(banner->centerYAnchor()),
        band->widthAnchor().constraint(root->widthAnchor()),
        band->heightAnchor().constraint(banner->heightAnchor(), 0.9, 0),
        heading->topAnchor().constraint(banner->bottomAnchor(), 24),
        heading->centerXAnchor().constraint(root->centerXAnchor()),
    });
    root->layoutIfNeeded();
    const CGFloat mid = 844 / 2.0 - 70;
    EXPECT_TRUE(near(band->frame(), CGRect(0, mid - 90, 390, 180)));
    EXPECT_TRUE(near(banner->frameInWindow(), CGRect(0, mid - 100, 390, 200)));
    EXPECT_DOUBLE_EQ(heading->frame().minY(), mid + 100 + 24);
    // Laying out again changes nothing.
    root->setNeedsLayout();
    root->layoutIfNeeded();
    EXPECT_TRUE(near(band->frame(), CGRect(0, mid - 90, 390, 180)));
}

// The spacers are placed only between fixed items and are tied to equal heights. The sample ends
// at 844 − 34 − 100 = 710 and starts at 550, so s = (550 − 47 − 100 − 40 − statusHeight) / 2. That
// is above the spacers' 40 and 30 minimums as long as the status line is short enough.
TEST_F(UITest, EqualSpacersAroundABlockPlacedOnlyByThemShareTheSpace) {
    // A scanning frame with a status line under it; spacers of equal height above the frame
    // (from the safe area's top) and between the status line and a sample picture.
    auto root = std::make_shared<UIView>(CGRect(0, 0, 390, 844));
    root->setSafeAreaInsets({47, 0, 34, 0});
    auto frame = constrained(root);
    auto status = label(root, "Scanning", 16);
    auto sample = constrained(root);
    auto upper = constrained(root);
    auto lower = constrained(root);
    NSLayoutConstraint::activate({
        frame->centerXAnchor().constraint(root->centerXAnchor()),
        frame->widthAnchor().constraintEqualToConstant(330),
        frame->heightAnchor().constraintEqualToConstant(100),
        status->topAnchor().constraint(frame->bottomAnchor(), 40),
        status->centerXAnchor().constraint(root->centerXAnchor()),
        sample->centerXAnchor().constraint(root->centerXAnchor()),
        sample->bottomAnchor().constraint(root->safeAreaLayoutGuide().bottomAnchor(), -100),
        sample->widthAnchor().constraintEqualToConstant(280),
        sample->heightAnchor().constraintEqualToConstant(160),
        upper->topAnchor().constraint(root->safeAreaLayoutGuide().topAnchor()),
        upper->bottomAnchor().constraint(frame->topAnchor()),
        upper->heightAnchor().constraintGreaterThanOrEqualToConstant(40),
        upper->heightAnchor().constraint(lower->heightAnchor()),
        lower->topAnchor().constraint(status->bottomAnchor()),
        lower->bottomAnchor().constraint(sample->topAnchor()),
        lower->heightAnchor().constraintGreaterThanOrEqualToConstant(30),
    });
    root->layoutIfNeeded();
    const CGFloat statusHeight = status->intrinsicContentSize().height;
    // 47 + s + 100 + 40 + statusHeight + s = 844 - 34 - 100 - 160.
    const CGFloat s = (844 - 34 - 100 - 160 - 47 - 100 - 40 - statusHeight) / 2;
    EXPECT_NEAR(upper->frame().height(), s, 1e-6);
    EXPECT_NEAR(lower->frame().height(), s, 1e-6);
    EXPECT_NEAR(frame->frame().minY(), 47 + s, 1e-6);
    // The status line's top is the frame's bottom plus 40, which is 47 + s + 100 + 40.
    EXPECT_NEAR(status->frame().minY(), 47 + s + 140, 1e-6);
    EXPECT_NEAR(lower->frame().maxY(), sample->frame().minY(), 1e-6);
    EXPECT_DOUBLE_EQ(sample->frame().maxY(), 844 - 34 - 100);
}

// The text is 16 from the card's top and left and centred in it, so the card is the text plus 16
// on each side, 32 in each dimension. The card is centred in 390 × 844, which gives the origin
// ((390 − w − 32) / 2, (844 − h − 32) / 2).
TEST_F(UITest, ACardCentredOnItsInsetContentTakesTheContentAndTwiceTheInset) {
    // A dialog's card: its content pinned 16 from the card's top and left and centred in it; the
    // card itself centred in the screen and sized by nothing else.
    auto root = std::make_shared<UIView>(CGRect(0, 0, 390, 844));
    auto card = constrained(root);
    auto text = label(card, "Something went wrong", 16);
    NSLayoutConstraint::activate({
        card->centerXAnchor().constraint(root->centerXAnchor()),
        card->centerYAnchor().constraint(root->centerYAnchor()),
        text->topAnchor().constraint(card->topAnchor(), 16),
        text->leftAnchor().constraint(card->leftAnchor(), 16),
        text->centerXAnchor().constraint(card->centerXAnchor()),
        text->centerYAnchor().constraint(card->centerYAnchor()),
    });
    root->layoutIfNeeded();
    const CGSize size = text->intrinsicContentSize();
    EXPECT_TRUE(near(card->frame(), CGRect((390 - size.width - 32) / 2, (844 - size.height - 32) / 2,
                                           size.width + 32, size.height + 32)));
    EXPECT_TRUE(near(text->frame(), CGRect(16, 16, size.width, size.height)));
}

// A pill as wide as its wrapping label (inset 16 on each side), centred in a frame it may not
// overflow: the label gets the width its text needs, whatever text it showed before.
TEST_F(UITest, PillAroundAWrappingLabelWidensForLongerText) {
    // The frame is 390 − 40 = 350 wide. The pill is centred with leading ≥ 16, so it is at most
    // 350 − 32 = 318 wide, and the text at most 318 − 32 = 286. The text is then as wide as its
    // one-line width up to that cap, and the pill is the text + 32 wide and + 16 high.
    auto root = std::make_shared<UIView>(CGRect(0, 0, 390, 400));
    auto frame = constrained(root);
    auto pill = constrained(root);
    auto text = label(pill, "Hold", 14);
    text->numberOfLines = 0;
    NSLayoutConstraint::activate({
        frame->topAnchor().constraint(root->topAnchor(), 50),
        frame->leadingAnchor().constraint(root->leadingAnchor(), 20),
        frame->trailingAnchor().constraint(root->trailingAnchor(), -20),
        frame->heightAnchor().constraintEqualToConstant(220),
        pill->centerXAnchor().constraint(frame->centerXAnchor()),
        pill->centerYAnchor().constraint(frame->centerYAnchor()),
        pill->leadingAnchor().constraintGreaterThanOrEqual(frame->leadingAnchor(), 16),
        text->topAnchor().constraint(pill->topAnchor(), 8),
        text->bottomAnchor().constraint(pill->bottomAnchor(), -8),
        text->leadingAnchor().constraint(pill->leadingAnchor(), 16),
        text->trailingAnchor().constraint(pill->trailingAnchor(), -16),
    });
    const CGFloat line = UIFont::systemFont(14).lineHeight();
    struct Case {
        const char* text;
        int lines;  // at most, with the frame's width to spare
    };
    // The cases switch between short and long text and back, checking that the width fitted to
    // earlier text does not stick. The long sentence reaches the 286-point cap and wraps onto at
    // most 3 lines.
    for (const Case& c : {Case{"Hold", 1}, Case{"Photograph the back side", 1}, Case{"Hold", 1},
                          Case{"Centre the whole document in the frame, on a flat surface, in good light", 3},
                          Case{"Photograph the back side", 1}}) {
        SCOPED_TRACE(c.text);
        text->text = c.text;
        text->setNeedsLayout();
        root->layoutIfNeeded();
        // A separate label with the same text and font gives the one-line width the wrapping label
        // should take.
        UILabel oneLine;
        oneLine.text = c.text;
        oneLine.font = text->font;
        const CGFloat wanted = std::min<CGFloat>(oneLine.intrinsicContentSize().width, 350 - 32 - 32);
        EXPECT_NEAR(text->frame().width(), wanted, 0.5);
        EXPECT_NEAR(pill->frame().width(), text->frame().width() + 32, 1e-9);
        EXPECT_LE(text->frame().height(), c.lines * line + 0.5);
        EXPECT_NEAR(pill->frame().height(), text->frame().height() + 16, 1e-9);
        // The pill stays centred on the frame's midpoint, (20 + 370) / 2 = 195.
        EXPECT_NEAR(pill->frame().midX(), 195, 1e-9);
    }
}
