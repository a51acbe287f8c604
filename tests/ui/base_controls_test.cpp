/*
 * Checks how the UI kit's configurable controls apply their config records, and how related views
 * lay out and report their release. Each control holds a config value that applyConfig copies onto
 * it. The tests pin which fields a missing value clears and which it leaves alone, and show that
 * changing a record after it was assigned does not reach the control. Further cases cover the
 * button's platform-version switch for content insets, the padded label's size and text rect, the
 * footer view's button layout and delegate, and the line written to stderr when a view is
 * released.
 */
#include "tests/ui/ui_kit_fixture.h"
#include "ui/animation_view.h"
#include "ui/base_controls.h"

using namespace tvx;
using namespace tvx::platform;

// Each applyConfig reads only the record last assigned to b->config, so each step below builds on
// the button state the previous one left.
TEST_F(UIKitTest, ButtonConfigRules) {
    auto b = std::make_shared<TVXButton>();
    b->setBackgroundColor(UIColor::redColor());
    b->setTitle("keep");
    b->layer()->cornerRadius = 3;
    // An empty record: its nil background clears the red one, while the title and corner radius
    // set directly stay.
    b->config = TVXButtonConfigurable{};
    b->applyConfig();
    EXPECT_FALSE(b->backgroundColor());  // a nil background clears it
    EXPECT_EQ(b->title(), "keep");        // everything else stays
    EXPECT_EQ(b->layer()->cornerRadius, 3);
    EXPECT_FALSE(b->configuration);

    auto img = UIImage::filled(2, 2, UIColor::black());
    // Set before applying so the test can see whether applyConfig touches the mode.
    b->imageView()->setContentMode(UIViewContentMode::center);
    TVXButtonConfigurable withImage;
    withImage.image = img;
    b->config = withImage;
    b->applyConfig();
    EXPECT_EQ(b->image(), img);
    EXPECT_EQ(b->imageView()->contentMode(), UIViewContentMode::center);  // no mode given: left alone

    TVXButtonConfigurable modeOnly;
    modeOnly.imageContentMode = UIViewContentMode::scaleAspectFill;
    b->config = modeOnly;
    b->applyConfig();
    EXPECT_EQ(b->imageView()->contentMode(), UIViewContentMode::center);  // mode without image: no effect

    // A record with every field filled; the checks below pin what reaches the button: title, title
    // colour, font size 13, clipping, border width 2, shadow opacity 0.5, insets as a
    // configuration, and tint.
    TVXButtonConfig full("T", UIColor(0, 0, 1), UIFont::systemFont(13), UIColor(1, 1, 1), 8, 44, 2, UIColor(0, 1, 0),
                         nullptr, std::nullopt, UIEdgeInsets{8, 16, 8, 16}, UIColor::black(), CGSize{0, 2}, 0.5f, 4,
                         UIColor(1, 0, 1));
    b->config = full;
    b->applyConfig();
    EXPECT_EQ(b->title(), "T");
    EXPECT_EQ(b->titleColor(), UIColor(0, 0, 1));
    EXPECT_EQ(b->titleLabel()->font.pointSize(), 13);
    EXPECT_TRUE(b->clipsToBounds());
    EXPECT_EQ(b->layer()->borderWidth, 2);
    EXPECT_EQ(b->layer()->shadowOpacity, 0.5f);
    ASSERT_TRUE(b->configuration);
    EXPECT_EQ(b->configuration->contentInsets, (NSDirectionalEdgeInsets{8, 16, 8, 16}));
    EXPECT_EQ(b->tintColor(), UIColor(1, 0, 1));
    // A record changed after it was given has no effect until applied again.
    full.title = "later";
    b->applyConfig();
    EXPECT_EQ(b->title(), "T");
}

// Content insets become a plain button configuration from platform version 15; before it they
// are the button's legacy content edge insets and no configuration is installed.
TEST_F(UIKitTest, ButtonContentInsetsFollowThePlatformVersion) {
    struct Case {
        int version;
        bool configured;
    };
    // Version 14 sits just below the switch and 15 at it; SCOPED_TRACE names the row in any
    // failure.
    for (const Case& row : {Case{14, false}, Case{15, true}}) {
        SCOPED_TRACE(row.version);
        // The version is set on the shared current device before the button is made and
        // configured.
        UIDevice::current().systemMajorVersion = row.version;
        auto b = std::make_shared<TVXButton>();
        TVXButtonConfigurable c;
        c.contentEdgeInsets = UIEdgeInsets{8, 16, 8, 12};
        b->config = c;
        b->applyConfig();
        if (row.configured) {
            ASSERT_TRUE(b->configuration);
            EXPECT_EQ(b->configuration->contentInsets, (NSDirectionalEdgeInsets{8, 16, 8, 12}));
            // With a configuration installed, the legacy insets stay at their zero default.
            EXPECT_EQ(b->contentEdgeInsets, UIEdgeInsets{});
        } else {
            EXPECT_FALSE(b->configuration);
            EXPECT_EQ(b->contentEdgeInsets, (UIEdgeInsets{8, 16, 8, 12}));
        }
    }
}

TEST_F(UIKitTest, LabelImageAndTextFieldConfigRules) {
    auto label = std::make_shared<TVXLabel>();
    label->text = "old";
    label->numberOfLines = 3;
    // nil text empties the label, while numberOfLines set directly stays at 3.
    label->config = TVXLabelConfigurable{};
    label->applyConfig();
    EXPECT_FALSE(label->text);  // nil text empties the label
    EXPECT_EQ(label->numberOfLines, 3);

    auto image = std::make_shared<TVXImageView>();
    image->image = UIImage::filled(1, 1, UIColor::black());
    // The record has a null image and corner radius 12; applying it clears the image but leaves
    // the radius at 0.
    image->config = TVXImageViewConfig(nullptr, std::nullopt, std::nullopt, std::nullopt, 12);
    image->applyConfig();
    EXPECT_FALSE(image->image);
    EXPECT_EQ(image->layer()->cornerRadius, 0);  // radius is not read

    auto field = std::make_shared<TVXTextField>();
    field->text = "typed";
    TVXTextFieldConfigurable f;
    f.placeholder = "p";
    f.borderStyle = UITextBorderStyle::line;
    field->config = f;
    field->applyConfig();
    EXPECT_EQ(field->text, "typed");  // nil text keeps the field's text
    EXPECT_EQ(field->placeholder, "p");
    EXPECT_EQ(field->borderStyle, UITextBorderStyle::line);

    // A label that was never given a config: applyConfig must change nothing.
    auto untouched = std::make_shared<TVXLabel>();
    untouched->text = "x";
    untouched->applyConfig();  // no config: nothing
    EXPECT_EQ(untouched->text, "x");
}

TEST_F(UIKitTest, PaddedLabelAddsInsetsAndDrawsInside) {
    auto plain = std::make_shared<UILabel>();
    plain->text = "Sample";
    auto padded = std::make_shared<PaddedLabel>();
    padded->text = "Sample";
    padded->contentInsets = {4, 8, 4, 8};
    CGSize base = plain->intrinsicContentSize();
    // Insets {4, 8, 4, 8} add 8 + 8 = 16 to the width and 4 + 4 = 8 to the height of the plain
    // label's size.
    EXPECT_EQ(padded->intrinsicContentSize(), (CGSize{base.width + 16, base.height + 8}));
    padded->setFrame({0, 0, 116, 28});
    padded->draw();
    // A 116 by 28 frame minus those insets leaves the text rect at (8, 4) with size 100 by 20.
    EXPECT_EQ(padded->lastTextRect, CGRect(8, 4, 100, 20));
}

TEST_F(UIKitTest, BaseViewHasNoNibAndFooterButtonNeedsItsDelegate) {
    auto v = std::make_shared<TVXView>(CGRect(0, 0, 10, 10));
    EXPECT_TRUE(v->subviews().empty());
    EXPECT_FALSE(v->config);
    EXPECT_FALSE(v->setupNib());

    struct Delegate : TVXButtonFooterDelegate {
        int taps = 0;
        void buttonFooterViewDidTapNext() override { ++taps; }
    };
    auto footer = std::make_shared<TVXButtonFooterView>(CGRect(0, 0, 300, 100));
    auto d = std::make_shared<Delegate>();
    footer->delegate = d;
    footer->layoutIfNeeded();
    // The button sits 16 points in from the left, top and right of the 300-wide footer, so it is
    // 300 - 32 = 268 wide and 50 high.
    EXPECT_EQ(footer->nextButton()->frame(), CGRect(16, 16, 268, 50));
    EXPECT_EQ(footer->nextButton()->title(), "Next");
    footer->nextButton()->tap();
    EXPECT_EQ(d->taps, 1);
    // Drops the test's only shared owner of the delegate; the next tap must still report success.
    d.reset();
    EXPECT_TRUE(footer->nextButton()->tap());  // released delegate: nothing happens
}

// Either constructor builds the button and its constraints: a footer made as a collection view
// makes its reusable views shows the button with nothing else asked of it.
TEST_F(UIKitTest, TheFooterIsBuiltByEitherConstructorAsACollectionFooter) {
    // Both the default and the frame constructor are tried, and the frame is set afterwards in
    // both cases so their layouts are compared on equal terms.
    for (bool framed : {false, true}) {
        SCOPED_TRACE(framed);
        std::shared_ptr<UICollectionReusableView> footer =
            framed ? std::make_shared<TVXButtonFooterView>(CGRect(0, 0, 300, 100)) : std::make_shared<TVXButtonFooterView>();
        footer->setFrame({0, 0, 300, 100});
        footer->layoutIfNeeded();
        // The button must be the footer's only subview, found through the base-class pointer
        // without any footer-specific API.
        ASSERT_EQ(footer->subviews().size(), 1u);
        auto button = std::dynamic_pointer_cast<UIButton>(footer->subviews().front());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->frame(), CGRect(16, 16, 268, 50));
        EXPECT_EQ(button->title(), "Next");
        EXPECT_EQ(button->backgroundColor(), UIColor::systemBlue());
        EXPECT_EQ(button->layer()->cornerRadius, 8);
    }
}

// The release line names the view's own class.
TEST_F(UIKitTest, TheReleaseLineNamesTheViewsOwnClass) {
    ::testing::internal::CaptureStderr();
    { auto v = std::make_shared<TVXView>(); }
    // The view is released when its scope closes, so its release line is already in the captured
    // stderr.
    const std::string base = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(base.find("\xE2\x9C\x85 TVXView\n"), std::string::npos) << base;
    ::testing::internal::CaptureStderr();
    { auto v = std::make_shared<TVXAnimationView>(CGRect(0, 0, 10, 10)); }
    const std::string animation = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(animation.find("\xE2\x9C\x85 TVXAnimationView\n"), std::string::npos) << animation;
    // The animation view's line must name only its own class, so no text mentioning TVXView may
    // appear at all.
    EXPECT_EQ(animation.find("TVXView"), std::string::npos) << animation;
}
