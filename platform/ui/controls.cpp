/*
 * Implements the behaviour behind several standard controls. Label text is measured on one line
 * and wrapped only when needed. Controls keep a list of event actions and run them on taps or
 * edits. Buttons keep per-state titles, colours and images, and only the normal state is mirrored
 * into their subviews. The stack view measures its visible arranged views through fitOf, then
 * sizes and places them along its axis by distribution and across it by alignment.
 */
#include "platform/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/text_layout.h"

namespace tvx::platform {

// Wrapping is measured only when several lines are allowed (any value other than 1, including 0),
// the frame has a width, and the single line overflows it. For example, a 250-wide line in a
// 100-wide label is measured again wrapped at 100.
CGSize UILabel::textSize() const {
    if (!text || text->empty()) return {0, 0};
    TextLayoutSpec spec;
    spec.text = *text;
    spec.font = font;
    spec.numberOfLines = numberOfLines;
    spec.lineBreakMode = lineBreakMode;
    spec.alignment = textAlignment;
    CGSize oneLine = measureText(spec);
    if (numberOfLines != 1 && frame().width() > 0 && oneLine.width > frame().width()) {
        spec.width = frame().width();
        return measureText(spec);
    }
    return oneLine;
}

// Each action gets the current counter value as its token, which removeAction later matches. The
// same event may collect any number of actions, and they run in the order they were added.
std::size_t UIControl::addAction(UIControlEvent event, Action action) {
    actions_.push_back({next_, event, std::move(action)});
    return next_++;
}

// Removing a token that was never issued, or was already removed, changes nothing.
void UIControl::removeAction(std::size_t token) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&](const Entry& e) { return e.token == token; }),
                   actions_.end());
}

void UIControl::sendActions(UIControlEvent event) {
    // Holding a shared reference keeps the control alive if an action detaches it. This requires
    // the control to be owned by a shared_ptr.
    auto keep = shared_from_this();
    // The matching actions are copied first, so actions added or removed while they run do not
    // disturb this round's iteration.
    std::vector<Action> run;
    for (auto& e : actions_)
        if (e.event == event) run.push_back(e.action);
    for (auto& a : run)
        if (a) a();
}

std::size_t UIControl::actionCount(UIControlEvent event) const {
    return static_cast<std::size_t>(
        std::count_if(actions_.begin(), actions_.end(), [&](const Entry& e) { return e.event == event; }));
}

UIButton::UIButton(UIButtonType type)
    : type_(type), titleLabel_(std::make_shared<UILabel>()), imageView_(std::make_shared<UIImageView>()) {
    titleLabel_->font = UIFont::systemFont(15);
    // Only system-type buttons get a default normal title colour.
    if (type == UIButtonType::system) titleColors_[UIControlState::normal] = UIColor::systemBlue();
}

// A nullopt title erases that state's entry. Only the normal state is copied into the visible
// label, so other states change what title() returns but not the label.
void UIButton::setTitle(std::optional<std::string> title, UIControlState state) {
    if (title) titles_[state] = *title;
    else titles_.erase(state);
    if (state == UIControlState::normal) titleLabel_->text = title;
}

std::optional<std::string> UIButton::title(UIControlState state) const {
    auto it = titles_.find(state);
    if (it != titles_.end()) return it->second;
    // A state without its own title falls back to the normal title. Title colours and images below
    // have no such fallback and return none.
    if (state != UIControlState::normal) return title(UIControlState::normal);
    return std::nullopt;
}

void UIButton::setTitleColor(std::optional<UIColor> color, UIControlState state) {
    if (color) titleColors_[state] = *color;
    else titleColors_.erase(state);
    if (state == UIControlState::normal) titleLabel_->textColor = color;
}

std::optional<UIColor> UIButton::titleColor(UIControlState state) const {
    auto it = titleColors_.find(state);
    if (it != titleColors_.end()) return it->second;
    return std::nullopt;
}

void UIButton::setImage(std::shared_ptr<UIImage> image, UIControlState state) {
    if (image) images_[state] = image;
    else images_.erase(state);
    if (state == UIControlState::normal) imageView_->image = image;
}

std::shared_ptr<UIImage> UIButton::image(UIControlState state) const {
    auto it = images_.find(state);
    return it != images_.end() ? it->second : nullptr;
}

// The tap is refused if the button is disabled, hidden or non-interactive, or if any ancestor is.
// Otherwise touchDown and then touchUpInside fire, in that order.
bool UIButton::tap() {
    if (!isEnabled || !isUserInteractionEnabled() || isHidden()) return false;
    for (auto v = superview(); v; v = v->superview())
        if (v->isHidden() || !v->isUserInteractionEnabled()) return false;
    sendActions(UIControlEvent::touchDown);
    sendActions(UIControlEvent::touchUpInside);
    return true;
}

// Title and image sit side by side, and the height is the taller of the two. Configuration insets
// replace contentEdgeInsets, with leading mapped to left and trailing to right. For example, a
// 40x18 title, a 20x20 image and insets of 5 give 70x30.
CGSize UIButton::intrinsicContentSize() const {
    CGSize t = titleLabel_->textSize();
    CGSize i = imageView_->image ? imageView_->image->size() : CGSize{};
    UIEdgeInsets in = contentEdgeInsets;
    if (configuration) {
        const auto& c = configuration->contentInsets;
        in = {c.top, c.leading, c.bottom, c.trailing};
    }
    return {t.width + i.width + in.left + in.right, std::max(t.height, i.height) + in.top + in.bottom};
}

// Becoming first responder needs a window. A second call while already first responder sends
// editingDidBegin again.
bool UITextField::becomeFirstResponder() {
    if (!window()) return false;
    firstResponder_ = true;
    sendActions(UIControlEvent::editingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder() {
    // Resigning when not first responder succeeds silently, without an editingDidEnd event.
    if (!firstResponder_) return true;
    firstResponder_ = false;
    sendActions(UIControlEvent::editingDidEnd);
    return true;
}

void UITextField::type(const std::string& newText) {
    text = newText;
    sendActions(UIControlEvent::editingChanged);
}

CGSize UITextField::intrinsicContentSize() const {
    UIFont f = font.value_or(UIFont::systemFont(17));
    std::string shown = text.empty() ? placeholder.value_or("") : text;
    // An empty text is measured by its placeholder, and the default font is 17-point system. Both
    // dimensions get 14 points of padding.
    return {f.measureWidth(shown) + 14, f.lineHeight() + 14};
}

void UIStackView::addArrangedSubview(const std::shared_ptr<UIView>& view) { insertArrangedSubview(view, arranged_.size()); }

void UIStackView::insertArrangedSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
    if (!view) return;
    // Any existing entry is removed first, so re-inserting a view moves it rather than duplicating
    // it. The index is clamped after that removal: with [a,b,c], inserting a at 3 clamps the index
    // to 2 and gives [b,c,a].
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    index = std::min(index, arranged_.size());
    arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(index), view);
    if (view->superview().get() != this) addSubview(view);
    view->translatesAutoresizingMaskIntoConstraints = false;
    setNeedsLayout();
}

// The view stays a subview; it is only no longer placed by the stack.
void UIStackView::removeArrangedSubview(const std::shared_ptr<UIView>& view) {
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    setNeedsLayout();
}

bool UIStackView::placesSubview(const UIView& child) const {
    return std::any_of(arranged_.begin(), arranged_.end(), [&](const auto& v) { return v.get() == &child; });
}

// Keeps arranged_ in step when an arranged view leaves the hierarchy by other means.
void UIStackView::willRemoveSubview(const std::shared_ptr<UIView>& view) {
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
}

namespace {
// A negative dimension from systemLayoutSizeFitting is treated as unknown and replaced by the
// largest fit among the subviews, measured recursively. Equal-relation size constraints with no
// second item override the content size.
CGSize fitOf(const UIView& v) {
    CGSize s = v.systemLayoutSizeFitting({0, 0});
    // Explicit size constraints on the view itself win over its content.
    for (const auto& k : v.constraintsAffecting()) {
        if (k->firstItem().get() != &v || k->secondItem() || k->relation() != NSLayoutRelation::equal) continue;
        if (k->firstAttribute() == NSLayoutAttribute::width) s.width = k->constant();
        if (k->firstAttribute() == NSLayoutAttribute::height) s.height = k->constant();
    }
    // A view sized by what it holds (a plain container) measures its pinned subviews.
    if (s.width < 0 || s.height < 0) {
        CGSize inner{0, 0};
        for (const auto& c : v.subviews()) {
            CGSize cs = fitOf(*c);
            inner.width = std::max(inner.width, cs.width);
            inner.height = std::max(inner.height, cs.height);
        }
        if (s.width < 0) s.width = inner.width;
        if (s.height < 0) s.height = inner.height;
    }
    return s;
}
}  // namespace

// Two constraint forms are recognised. One is view = stack × multiplier + constant, so a 300-wide
// vertical stack with 0.5 and 10 gives 160. The other is stack = view × m + constant, solved for
// the view. Results are clamped at 0, and the first matching constraint wins.
std::optional<CGFloat> UIStackView::crossSizeTiedToStack(const UIView& v) const {
    // An arranged view whose width (in a vertical stack; height in a horizontal one) is tied to
    // the stack's takes that size, as far as alignment lets it.
    const bool vertical = axis == UILayoutConstraintAxis::vertical;
    const NSLayoutAttribute cross = vertical ? NSLayoutAttribute::width : NSLayoutAttribute::height;
    const CGFloat mine = vertical ? frame().width() : frame().height();
    for (const auto& k : v.constraintsAffecting()) {
        if (k->relation() != NSLayoutRelation::equal || k->firstAttribute() != cross || k->secondAttribute() != cross) continue;
        const CGFloat m = k->multiplier() == 0 ? 1 : k->multiplier();
        if (k->firstItem().get() == &v && k->secondItem().get() == this)
            return std::max<CGFloat>(0, mine * k->multiplier() + k->constant());
        if (k->firstItem().get() == this && k->secondItem().get() == &v) return std::max<CGFloat>(0, (mine - k->constant()) / m);
    }
    return std::nullopt;
}

// The along-axis fits of visible views are summed and the largest cross fit is taken. fillEqually
// instead uses the largest length times the count. Spacing goes between views only, and margins
// are added last. For example, vertical heights of 20 and 30 with spacing 8 give 58 plus margins.
CGSize UIStackView::systemLayoutSizeFitting(CGSize) const {
    auto m = margins();
    bool vertical = axis == UILayoutConstraintAxis::vertical;
    CGFloat along = 0, across = 0;
    int count = 0;
    CGFloat largest = 0;
    for (auto& v : arranged_) {
        if (v->isHidden()) continue;
        CGSize s = fitOf(*v);
        CGFloat a = vertical ? s.height : s.width;
        along += a;
        largest = std::max(largest, a);
        across = std::max(across, vertical ? s.width : s.height);
        ++count;
    }
    if (distribution == UIStackViewDistribution::fillEqually) along = largest * count;
    if (count > 1) along += spacing * (count - 1);
    if (vertical) return {across + m.leading + m.trailing, along + m.top + m.bottom};
    return {along + m.leading + m.trailing, across + m.top + m.bottom};
}

void UIStackView::layoutSubviews() {
    UIView::layoutSubviews();
    auto m = margins();
    bool vertical = axis == UILayoutConstraintAxis::vertical;
    CGRect area(m.leading, m.top, frame().width() - m.leading - m.trailing, frame().height() - m.top - m.bottom);
    std::vector<std::shared_ptr<UIView>> shown;
    for (auto& v : arranged_)
        if (!v->isHidden()) shown.push_back(v);
    // With no visible arranged views nothing is placed, and hidden views keep their old frames.
    if (shown.empty()) return;
    CGFloat available = vertical ? area.height() : area.width();
    CGFloat gaps = spacing * static_cast<CGFloat>(shown.size() - 1);
    std::vector<CGSize> fits;
    CGFloat total = 0;
    for (auto& v : shown) {
        fits.push_back(fitOf(*v));
        total += vertical ? fits.back().height : fits.back().width;
    }
    std::vector<CGFloat> lengths;
    for (auto& f : fits) lengths.push_back(vertical ? f.height : f.width);
    CGFloat gap = spacing;
    if (distribution == UIStackViewDistribution::fillEqually) {
        CGFloat each = std::max<CGFloat>(0, (available - gaps) / static_cast<CGFloat>(shown.size()));
        std::fill(lengths.begin(), lengths.end(), each);
    } else if (distribution == UIStackViewDistribution::equalSpacing && shown.size() > 1) {
        // equalSpacing widens the gap to share the leftover length, but never below spacing.
        gap = std::max(spacing, (available - total) / static_cast<CGFloat>(shown.size() - 1));
    } else if (distribution == UIStackViewDistribution::fill) {
        // The last view takes up (or gives back) what is left.
        lengths.back() = std::max<CGFloat>(0, lengths.back() + available - total - gaps);
    }
    CGFloat cursor = vertical ? area.minY() : area.minX();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        CGFloat crossAvail = vertical ? area.width() : area.height();
        CGFloat crossFit = vertical ? fits[i].width : fits[i].height;
        if (auto tied = crossSizeTiedToStack(*shown[i])) crossFit = *tied;
        // fill alignment takes the whole cross extent. Other alignments use the fit (or the tied
        // size) capped to the area, and lastBaseline is positioned like trailing.
        CGFloat crossLen = alignment == UIStackViewAlignment::fill ? crossAvail : std::min(crossFit, crossAvail);
        CGFloat crossStart = vertical ? area.minX() : area.minY();
        if (alignment == UIStackViewAlignment::center) crossStart += (crossAvail - crossLen) / 2;
        if (alignment == UIStackViewAlignment::trailing || alignment == UIStackViewAlignment::lastBaseline)
            crossStart += crossAvail - crossLen;
        CGRect f = vertical ? CGRect(crossStart, cursor, crossLen, lengths[i]) : CGRect(cursor, crossStart, lengths[i], crossLen);
        // The frame is set only when it differs from the current one.
        if (!(f == shown[i]->frame())) shown[i]->setFrame(f);
        cursor += lengths[i] + gap;
    }
}

// The content view is created on the first call, sized to the bounds at that moment, and then
// follows later size changes through its autoresizing mask.
const std::shared_ptr<UIView>& UIVisualEffectView::contentView() {
    if (!content_) {
        content_ = std::make_shared<UIView>(bounds());
        content_->autoresizingMask = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;
        addSubview(content_);
    }
    return content_;
}

}  // namespace tvx::platform
