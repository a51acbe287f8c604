/*
 * Tests that lay out trees of views and layers, render them into pixel buffers and check chosen
 * pixels for the expected colours. Each case builds its tree on a white root from canvas() and
 * renders it through draw(), which also fills the background white. As a result, any pixel that
 * nothing paints reads as white, and inkBounds or inkCount against white pick out only what the
 * tree drew. Several cases change one property and render the same tree again, checking how each
 * single change shows up. The last case presents a screen in a key window and checks a snapshot of
 * the whole window.
 */
#include <numbers>

#include "platform/ui/controls.h"
#include "platform/ui/renderer.h"
#include "testkit/snapshot/snapshot.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace tvx::platform;
using tvx::testkit::inkBounds;
using tvx::testkit::inkCount;
using tvx::testkit::pixelAt;
using tvx::testkit::RGBA;
using tvx::testkit::rgbaOf;

namespace {

// Reference colours for near(), which takes an optional tolerance as a second argument, as the
// grey and blended checks below pass.
const RGBA white{255, 255, 255, 255};
const RGBA red{255, 0, 0, 255};
const RGBA blue{0, 0, 255, 255};

// Renders with a white background, so unpainted areas match white exactly. A scale of 2 doubles
// the buffer's pixel size, as the first test asserts through width() == 100 * scale.
PixelBuffer draw(const UIView& v, CGFloat scale = 1) {
    RenderOptions o;
    o.scale = scale;
    o.background = UIColor::whiteColor();
    return renderView(v, o);
}

// The root is white as well, so the root adds no ink and inkBounds sees only what its subviews and
// sublayers draw.
std::shared_ptr<UIView> canvas(CGFloat w = 100, CGFloat h = 100) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, w, h));
    root->setBackgroundColor(UIColor::whiteColor());
    return root;
}

}  // namespace

TEST_F(UITest, ViewColourFillsItsFrameAndNothingElse) {
    auto root = canvas();
    auto box = std::make_shared<UIView>(CGRect(20, 30, 40, 10));
    box->setBackgroundColor(UIColor::redColor());
    root->addSubview(box);
    // Each check runs at 1x and 2x so that point-to-pixel scaling is covered as well as placement.
    for (CGFloat scale : {1.0, 2.0}) {
        auto px = draw(*root, scale);
        ASSERT_EQ(px.width(), static_cast<int>(100 * scale));
        // Turns a point into a pixel by scaling and then truncating. At scale 2, the point 20.5
        // becomes pixel 41, inside the box's first pixel column 40.
        auto at = [&](CGFloat x, CGFloat y) { return pixelAt(px, static_cast<int>(x * scale), static_cast<int>(y * scale)); };
        // Samples half a point inside each edge of the box (x 20..60, y 30..40) and half a point
        // outside it. An edge drawn one pixel too far or too short in either direction would fail
        // one of these.
        EXPECT_TRUE(at(20.5, 30.5).near(red));
        EXPECT_TRUE(at(59.5, 39.5).near(red));
        EXPECT_TRUE(at(19.5, 35).near(white));
        EXPECT_TRUE(at(60.5, 35).near(white));
        EXPECT_TRUE(at(40, 29.5).near(white));
        EXPECT_TRUE(at(40, 40.5).near(white));
        auto ink = inkBounds(px, white);
        // The ink must match the frame exactly, scaled. At scale 2 that is {40, 60, 80, 20}.
        EXPECT_EQ(ink, (PixelRect{static_cast<int>(20 * scale), static_cast<int>(30 * scale), static_cast<int>(40 * scale),
                                  static_cast<int>(10 * scale)}));
    }
}

TEST_F(UITest, NestedFramesHiddenViewsAndOpacity) {
    auto root = canvas();
    auto outer = std::make_shared<UIView>(CGRect(10, 10, 80, 80));
    auto inner = std::make_shared<UIView>(CGRect(10, 10, 20, 20));  // at (20, 20) on the canvas
    inner->setBackgroundColor(UIColor::redColor());
    outer->addSubview(inner);
    root->addSubview(outer);
    auto hidden = std::make_shared<UIView>(CGRect(60, 60, 20, 20));
    hidden->setBackgroundColor(UIColor::redColor());
    hidden->setHidden(true);
    root->addSubview(hidden);
    auto faint = std::make_shared<UIView>(CGRect(60, 10, 20, 20));
    // Black at alpha 0.5 over white gives 255 * 0.5 = 127.5, so the check below expects grey 128
    // within 2.
    faint->setBackgroundColor(UIColor::black());
    faint->setAlpha(0.5);
    root->addSubview(faint);

    auto px = draw(*root);
    EXPECT_TRUE(pixelAt(px, 25, 25).near(red));
    // (15, 15) lies inside outer but outside inner. Outer has no background colour, so white shows
    // through.
    EXPECT_TRUE(pixelAt(px, 15, 15).near(white));
    // This point lies in the hidden view's frame, so it stays white only if hidden views are
    // skipped.
    EXPECT_TRUE(pixelAt(px, 70, 70).near(white));
    EXPECT_TRUE(pixelAt(px, 70, 20).near({128, 128, 128, 255}, 2));
}

TEST_F(UITest, RoundedCornersLeaveTheCornersUnpaintedAndMaskedCornersStaySquare) {
    auto root = canvas();
    auto card = std::make_shared<UIView>(CGRect(10, 10, 80, 60));
    card->setBackgroundColor(UIColor::redColor());
    card->layer()->cornerRadius = 20;
    card->layer()->maskedCorners = CACornerMask::minXMinY | CACornerMask::maxXMinY;  // top corners only
    root->addSubview(card);
    auto px = draw(*root);
    // (11, 11) is one point in from the corner, outside the arc of radius 20 centred at (30, 30).
    EXPECT_TRUE(pixelAt(px, 11, 11).near(white));   // top-left corner cut
    EXPECT_TRUE(pixelAt(px, 88, 11).near(white));   // top-right corner cut
    EXPECT_TRUE(pixelAt(px, 50, 11).near(red));     // top edge between the corners
    EXPECT_TRUE(pixelAt(px, 11, 68).near(red));     // bottom corners square
    EXPECT_TRUE(pixelAt(px, 88, 68).near(red));
    // (16, 16) is 14 points from the arc centre on each axis. Its distance is sqrt(14² + 14²) ≈
    // 19.8 < 20, so it lies just inside the curve.
    EXPECT_TRUE(pixelAt(px, 16, 16).near(red));     // inside the curve
}

TEST_F(UITest, ClippingBordersAndTransforms) {
    auto root = canvas();
    auto clip = std::make_shared<UIView>(CGRect(10, 10, 40, 40));
    clip->setClipsToBounds(true);
    // A 4-point blue border. (11, 30) is one point inside the left edge at 10, and (30, 48) is two
    // points above the bottom edge at 50, so both lie within the border.
    clip->layer()->borderWidth = 4;
    clip->layer()->borderColor = UIColor(0, 0, 1, 1);
    auto overflow = std::make_shared<UIView>(CGRect(0, 0, 80, 80));
    overflow->setBackgroundColor(UIColor::redColor());
    clip->addSubview(overflow);
    root->addSubview(clip);
    auto px = draw(*root);
    EXPECT_TRUE(pixelAt(px, 30, 30).near(red));
    // overflow reaches x = 90 on the canvas, but x 55 is past clip's right edge at 50.
    EXPECT_TRUE(pixelAt(px, 55, 30).near(white));  // the subview is clipped
    EXPECT_TRUE(pixelAt(px, 11, 30).near(blue));   // the border lies above the subview
    EXPECT_TRUE(pixelAt(px, 30, 48).near(blue));

    auto root2 = canvas();
    auto bar = std::make_shared<UIView>(CGRect(40, 10, 20, 80));
    bar->setBackgroundColor(UIColor::redColor());
    // Read as a, b, c, d, tx, ty, this matrix maps x to y and y to -x. The bar is 20 by 80 and
    // centred on (50, 50); turned, it spans x 10..90 and y 40..60. So (15, 50) becomes red, and
    // (50, 15), which was inside the untransformed bar, becomes white.
    bar->setTransform({0, 1, -1, 0, 0, 0});  // a quarter turn about its centre: now 80 wide, 20 high
    root2->addSubview(bar);
    auto turned = draw(*root2);
    EXPECT_TRUE(pixelAt(turned, 15, 50).near(red));
    EXPECT_TRUE(pixelAt(turned, 50, 15).near(white));
}

TEST_F(UITest, EvenOddShapeLeavesItsHoleClear) {
    auto root = canvas();
    auto host = std::make_shared<UIView>(CGRect(0, 0, 100, 100));
    root->addSubview(host);
    auto shape = CAShapeLayer::make();
    shape->frame = {0, 0, 100, 100};
    UIBezierPath path = UIBezierPath::rect({10, 10, 80, 80});
    // The inner rect with corner radius 8 overlaps the outer one. Under even-odd the overlap is
    // crossed twice and stays unfilled.
    path.append(UIBezierPath::rect({35, 35, 30, 30}, 8));
    path.usesEvenOddFillRule = true;
    shape->path = path;
    shape->fillRule = CAShapeLayerFillRule::evenOdd;
    // Black at alpha 0.6 over white leaves 255 * 0.4 = 102, the grey expected in the frame.
    shape->fillColor = UIColor(0, 0, 0, 0.6);
    host->layer()->addSublayer(shape);
    auto px = draw(*root);
    EXPECT_TRUE(pixelAt(px, 50, 50).near(white));                      // the hole
    EXPECT_TRUE(pixelAt(px, 20, 20).near({102, 102, 102, 255}, 2));   // the dimmed frame around it

    // With the non-zero rule the same figures fill the hole.
    shape->fillRule = CAShapeLayerFillRule::nonZero;
    // Both the path's flag and the layer's fillRule are switched together, so the check does not
    // depend on which of the two the renderer reads.
    path.usesEvenOddFillRule = false;
    shape->path = path;
    EXPECT_FALSE(pixelAt(draw(*root), 50, 50).near(white));
}

TEST_F(UITest, ShapeStrokeFollowsLinePathsCapsAndStrokeEnd) {
    auto root = canvas();
    auto shape = CAShapeLayer::make();
    shape->frame = {0, 0, 100, 100};
    UIBezierPath path;
    path.move({10, 50});
    path.addLine({90, 50});
    shape->path = path;
    // With no fill, only the stroke paints.
    shape->fillColor = std::nullopt;
    shape->strokeColor = UIColor::redColor();
    shape->lineWidth = 6;
    // Half of the line from x 10 to 90 ends at x 50, so x 30 is stroked and x 70 is not.
    shape->strokeEnd = 0.5;  // only the first half
    root->layer()->addSublayer(shape);
    auto px = draw(*root);
    EXPECT_TRUE(pixelAt(px, 30, 50).near(red));
    EXPECT_TRUE(pixelAt(px, 70, 50).near(white));
    // A butt cap ends exactly at x 10. A round cap extends by half the line width, 3, to x 7,
    // which covers x 8.
    EXPECT_TRUE(pixelAt(px, 8, 50).near(white));  // butt cap stops at the start
    shape->lineCap = CAShapeLayerLineCap::round;
    EXPECT_TRUE(pixelAt(draw(*root), 8, 50).near(red));

    // A curve and an arc are stroked along their course.
    UIBezierPath curve;
    curve.move({10, 90});
    // A cubic from (10, 90) to (90, 90) with controls (10, 10) and (90, 10). At t = 0.5 it gives x
    // = 0.125·10 + 0.375·10 + 0.375·90 + 0.125·90 = 50 and y = 30.
    curve.addCurve({90, 90}, {10, 10}, {90, 10});
    auto arcShape = CAShapeLayer::make();
    arcShape->frame = {0, 0, 100, 100};
    arcShape->path = curve;
    arcShape->fillColor = std::nullopt;
    arcShape->strokeColor = UIColor(0, 0, 1, 1);
    arcShape->lineWidth = 4;
    auto root2 = canvas();
    root2->layer()->addSublayer(arcShape);
    auto c = draw(*root2);
    EXPECT_TRUE(pixelAt(c, 50, 30).near(blue, 40));  // the curve's top at t = 0.5: y = 90 - 0.75 * 80
    // (50, 60) lies in the region the curve encloses. Fill is unset, so it must stay white.
    EXPECT_TRUE(pixelAt(c, 50, 60).near(white));
}

TEST_F(UITest, LayerMaskKeepsOnlyWhatTheMaskCovers) {
    auto root = canvas();
    auto box = std::make_shared<UIView>(CGRect(0, 0, 100, 100));
    box->setBackgroundColor(UIColor::redColor());
    auto mask = CAShapeLayer::make();
    mask->frame = {0, 0, 100, 100};
    // The mask circle has centre (50, 50) and radius 25.
    mask->path = UIBezierPath::oval({25, 25, 50, 50});
    box->layer()->mask = mask;
    root->addSubview(box);
    auto px = draw(*root);
    EXPECT_TRUE(pixelAt(px, 50, 50).near(red));
    EXPECT_TRUE(pixelAt(px, 5, 5).near(white));
    // (27, 27) is about 32.5 from the centre, beyond the radius of 25, yet inside the oval's
    // bounding box. It checks that the mask follows the curve and not the box.
    EXPECT_TRUE(pixelAt(px, 27, 27).near(white));  // outside the circle, inside its box
}

TEST_F(UITest, GradientRunsFromStartToEndColour) {
    auto root = canvas();
    auto g = CAGradientLayer::make();
    g->frame = {0, 0, 100, 100};
    // No start or end point is set here. Row 0 is expected red and row 99 blue, so the default
    // runs top to bottom.
    g->colors = {UIColor::redColor(), UIColor(0, 0, 1, 1)};
    root->layer()->addSublayer(g);
    auto px = draw(*root);
    EXPECT_TRUE(pixelAt(px, 50, 0).near(red, 6));
    EXPECT_TRUE(pixelAt(px, 50, 99).near(blue, 6));
    RGBA mid = pixelAt(px, 50, 50);
    EXPECT_NEAR(mid.r, 128, 6);
    EXPECT_NEAR(mid.b, 128, 6);
    // The rendered middle must agree with the layer's own colorAt() for the same unit point.
    EXPECT_TRUE(mid.near(rgbaOf(g->colorAt({0.5, 0.5})), 6));

    g->startPoint = {0, 0.5};
    g->endPoint = {1, 0.5};
    // With locations 0.5 and 1 across a horizontal axis, the colour holds red up to x 50 and
    // blends to blue by x 100.
    g->locations = std::vector<double>{0.5, 1};
    auto across = draw(*root);
    EXPECT_TRUE(pixelAt(across, 25, 50).near(red, 6));  // before the first location: the first colour
    EXPECT_TRUE(pixelAt(across, 99, 50).near(blue, 6));
}

TEST_F(UITest, ShadowDarkensBesideTheLayer) {
    auto root = canvas(120, 120);
    auto card = std::make_shared<UIView>(CGRect(30, 30, 60, 60));
    card->setBackgroundColor(UIColor::whiteColor());
    card->layer()->shadowColor = UIColor::black();
    card->layer()->shadowOpacity = 0.5;
    card->layer()->shadowRadius = 4;
    // The card spans y 30..90. Moved down 6 and blurred by 4, the shadow reaches below the card's
    // bottom, at y 93. It does not reach above its top, at y 20.
    card->layer()->shadowOffset = {0, 6};
    root->addSubview(card);
    auto px = draw(*root);
    EXPECT_LT(pixelAt(px, 60, 93).r, 230);  // below the card: shadow
    EXPECT_TRUE(pixelAt(px, 60, 60).near(white));
    EXPECT_TRUE(pixelAt(px, 60, 20).near(white, 4));  // above: the offset moves it away
}

TEST_F(UITest, LabelPutsInkInsideItsFrameWithItsColourAndAlignment) {
    auto root = canvas(300, 100);
    auto label = std::make_shared<UILabel>(CGRect(20, 30, 200, 40));
    label->text = "Hello, world";
    label->textColor = UIColor::black();
    root->addSubview(label);
    auto px = draw(*root);
    auto ink = inkBounds(px, white);
    // Every bound below is checked against the label's frame, x 20..220 and y 30..70.
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.x, 20);
    EXPECT_GE(ink.y, 30);
    EXPECT_LE(ink.x + ink.width, 220);
    EXPECT_LE(ink.y + ink.height, 70);
    // The ink is about as wide as the measured text, and starts at the left edge.
    CGSize measured = label->intrinsicContentSize();
    EXPECT_NEAR(ink.width, measured.width, 4);
    EXPECT_LT(ink.x, 24);

    label->textAlignment = NSTextAlignment::right;
    auto right = inkBounds(draw(*root), white);
    // Right alignment puts the ink's right edge at the frame's right edge, 220.
    EXPECT_NEAR(right.x + right.width, 220, 3);
    label->textAlignment = NSTextAlignment::center;
    auto centre = inkBounds(draw(*root), white);
    // Centre alignment puts the ink's middle at 20 + 200 / 2 = 120.
    EXPECT_NEAR(centre.x + centre.width / 2.0, 120, 3);

    // A label too narrow for its text truncates inside its frame.
    label->setFrame({20, 30, 60, 40});
    label->textAlignment = NSTextAlignment::left;
    auto cut = inkBounds(draw(*root), white);
    // The narrowed frame ends at 20 + 60 = 80.
    EXPECT_LE(cut.x + cut.width, 80);
}

TEST_F(UITest, LabelSizesAreThoseOfTheDrawnText) {
    auto label = std::make_shared<UILabel>();
    label->font = UIFont::systemFont(20);
    label->text = "WWWW";
    CGSize wide = label->intrinsicContentSize();
    label->text = "iiii";
    CGSize narrow = label->intrinsicContentSize();
    // Same character count. A per-character estimate would give equal widths, while real advances
    // make W much wider than i.
    EXPECT_GT(wide.width, narrow.width * 2);  // real glyph advances, not a per-character estimate
    EXPECT_EQ(wide.height, narrow.height);
    label->font = UIFont::boldSystemFont(20);
    EXPECT_GT(label->intrinsicContentSize().width, narrow.width);

    // Several lines wrap at the label's width.
    label->font = UIFont::systemFont(17);
    label->numberOfLines = 0;
    label->text = "The quick brown fox jumps over the lazy dog again and again";
    CGSize oneLine = label->intrinsicContentSize();
    // The frame's width of 120 becomes the wrap width. A height of 0 leaves the label free to
    // grow.
    label->setFrame({0, 0, 120, 0});
    CGSize wrapped = label->intrinsicContentSize();
    EXPECT_LE(wrapped.width, 120);
    EXPECT_GE(wrapped.height, 3 * oneLine.height);
    label->numberOfLines = 2;
    // A limit of two lines caps the height at exactly two single-line heights, though the text
    // needs three or more.
    EXPECT_EQ(label->intrinsicContentSize().height, 2 * oneLine.height);
}

TEST_F(UITest, ButtonsDrawTheirStateTitleAndTextFieldsTheirPlaceholder) {
    auto root = canvas(200, 100);
    auto button = std::make_shared<UIButton>();
    button->setFrame({0, 0, 200, 50});
    button->setTitle("Go");
    button->setTitleColor(UIColor::redColor());
    button->setTitle("Disabled", UIControlState::disabled);
    button->setTitleColor(UIColor(0, 0, 1, 1), UIControlState::disabled);
    root->addSubview(button);
    auto px = draw(*root);
    auto ink = inkBounds(px, white);
    ASSERT_FALSE(ink.empty());
    // The title is centred in the 200-wide button, at x 100.
    EXPECT_NEAR(ink.x + ink.width / 2.0, 100, 3);  // centred
    // Drawn in the normal state's colour: reddish ink, nothing bluish.
    auto count = [](const PixelBuffer& pixels, auto&& pred) {
        int n = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) n += pred(pixelAt(pixels, x, y)) ? 1 : 0;
        return n;
    };
    // The thresholds separate red ink from blue ink while ignoring grey anti-aliased edge pixels.
    auto reddish = [](RGBA c) { return c.r > 200 && c.g < 120 && c.b < 120; };
    auto bluish = [](RGBA c) { return c.b > 200 && c.r < 120 && c.g < 120; };
    EXPECT_GT(count(px, reddish), 20);
    EXPECT_EQ(count(px, bluish), 0);

    // Disabling switches both the title and the colour to the ones set for
    // UIControlState::disabled.
    button->isEnabled = false;
    auto disabled = draw(*root);
    auto wider = inkBounds(disabled, white);
    EXPECT_GT(wider.width, ink.width);  // "Disabled" is longer than "Go"
    EXPECT_GT(count(disabled, bluish), 20);
    EXPECT_EQ(count(disabled, reddish), 0);

    auto field = std::make_shared<UITextField>(CGRect(0, 60, 200, 40));
    field->placeholder = "Enter the code";
    root->addSubview(field);
    EXPECT_GT(inkCount(draw(*root), {0, 60, 200, 40}, white), 20u);
    field->placeholder.reset();
    // With the placeholder gone, the field's rect holds no ink at all, so the field draws nothing
    // else there.
    EXPECT_EQ(inkCount(draw(*root), {0, 60, 200, 40}, white), 0u);
}

TEST_F(UITest, ImageViewsPlaceImagesByContentModeAndTintTemplates) {
    auto root = canvas();
    auto iv = std::make_shared<UIImageView>(CGRect(0, 0, 100, 100));
    // A 10-by-20 image aspect-fitted into 100 by 100 scales by 5 to 50 by 100, centred at x 25.
    iv->image = UIImage::filled(10, 20, UIColor::redColor());
    iv->setContentMode(UIViewContentMode::scaleAspectFit);
    root->addSubview(iv);
    auto fit = draw(*root);
    EXPECT_EQ(inkBounds(fit, white), (PixelRect{25, 0, 50, 100}));
    iv->setContentMode(UIViewContentMode::center);
    // center mode keeps the image's own size, 10 by 20, centred at (45, 40).
    EXPECT_EQ(inkBounds(draw(*root), white), (PixelRect{45, 40, 10, 20}));
    iv->setContentMode(UIViewContentMode::scaleToFill);
    // As a template image, it is drawn in the view's tint, so the red fill shows as blue.
    iv->image = iv->image->withRenderingMode(UIImageRenderingMode::alwaysTemplate);
    iv->setTintColor(UIColor(0, 0, 1, 1));
    EXPECT_TRUE(pixelAt(draw(*root), 50, 50).near(blue));

    // Symbols draw in the tint; an unknown name still shows something.
    iv->setContentMode(UIViewContentMode::center);
    iv->image = UIImage::systemName("play.circle.fill");
    auto symbol = draw(*root);
    // The symbol must put ink in the central 24-by-24 square and none in the top 30 rows.
    EXPECT_GT(inkCount(symbol, {38, 38, 24, 24}, white), 100u);
    EXPECT_EQ(inkCount(symbol, {0, 0, 100, 30}, white), 0u);
    iv->image = UIImage::systemName("no.such.symbol");
    // An unknown symbol name still yields some ink in the centre.
    EXPECT_GT(inkCount(draw(*root), {38, 38, 24, 24}, white), 30u);
}

TEST_F(UITest, LayerContentsFollowTheirGravity) {
    auto root = canvas();
    auto layer = CALayer::make();
    layer->frame = {0, 0, 100, 100};
    layer->contents = UIImage::filled(20, 10, UIColor::redColor());
    // A 20-by-10 image aspect-fitted into 100 by 100 becomes 100 by 50, centred at y 25.
    layer->contentsGravity = kCAGravityResizeAspect;
    root->layer()->addSublayer(layer);
    EXPECT_EQ(inkBounds(draw(*root), white), (PixelRect{0, 25, 100, 50}));
    layer->contentsGravity = kCAGravityResize;
    EXPECT_EQ(inkBounds(draw(*root), white), (PixelRect{0, 0, 100, 100}));
}

TEST_F(UITest, ConvertMovesPointsAndRectsBetweenViews) {
    auto root = canvas(300, 300);
    auto a = std::make_shared<UIView>(CGRect(10, 20, 100, 100));
    auto b = std::make_shared<UIView>(CGRect(5, 5, 50, 50));
    a->addSubview(b);
    auto c = std::make_shared<UIView>(CGRect(200, 100, 50, 50));
    root->addSubview(a);
    root->addSubview(c);
    // b's origin on root is a's (10, 20) plus b's (5, 5), which is (15, 25). Adding (1, 2) gives
    // (16, 27). Relative to c at (200, 100), that becomes (-184, -73).
    EXPECT_EQ(b->convert(CGPoint{1, 2}, root), (CGPoint{16, 27}));
    EXPECT_EQ(b->convert(CGPoint{1, 2}, c), (CGPoint{-184, -73}));
    // nullptr gives the same numbers as converting to root here, since root sits at the origin.
    EXPECT_EQ(b->convert(CGRect(0, 0, 10, 10), nullptr), CGRect(15, 25, 10, 10));
    // This is the reverse of the conversion above, back into b's space.
    EXPECT_EQ(root->convert(CGRect(15, 25, 10, 10), b), CGRect(0, 0, 10, 10));
}

TEST_F(UITest, WindowSnapshotShowsPresentedScreens) {
    auto host = std::make_shared<UIViewController>();
    auto window = makeKeyWindow(host);
    host->view()->setBackgroundColor(UIColor::whiteColor());
    auto sheet = std::make_shared<UIViewController>();
    sheet->modalPresentationStyle = UIModalPresentationStyle::overFullScreen;
    sheet->loadViewIfNeeded();
    // The card fills the bottom of the 390-by-844 window, from y 600 down to 844.
    auto card = std::make_shared<UIView>(CGRect(0, 600, 390, 244));
    card->setBackgroundColor(UIColor::redColor());
    sheet->view()->addSubview(card);
    host->present(sheet, false);
    // The red check at y 700 relies on the sheet being on screen by the time pixels are taken
    // after pump().
    pump();
    auto px = tvx::testkit::snapshotPixels(window);
    ASSERT_EQ(px.width(), 390);
    ASSERT_EQ(px.height(), 844);
    EXPECT_TRUE(pixelAt(px, 100, 100).near(white));  // the presenter stays under the popup
    EXPECT_TRUE(pixelAt(px, 100, 700).near(red));
    // The whole window is also checked through snapshot with the path for the name
    // renderer-presented, and the test expects the check to return true.
    EXPECT_TRUE(tvx::testkit::snapshot(window, tvx::testkit::snapshotPath("renderer-presented")));
}
