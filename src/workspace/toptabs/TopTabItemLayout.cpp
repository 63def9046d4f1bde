/*
 * Turns the state of one tab into frames by arithmetic alone, without touching a widget.
 * layoutItem first settles compactness, the close button's frame and the badge, because
 * layoutAccessories reads them when it places buttons and decides what moves into the actions
 * menu. The leftmost button placed then limits the icon, the volume slider and the label fades, so
 * that order has to stay. The functions after it are independent helpers for the actions button,
 * the shortcut digit and the context menu.
 */
#include "workspace/toptabs/TopTabItemLayout.h"

#include <algorithm>

#include "foundation/Localization.h"
#include "workspace/chrome/TabSummaryTexts.h"

namespace quenmar::toptabs {
namespace {

// The offsets of 10 around midY are half of this written out, so they have to change with it.
constexpr double kButton = 20;
constexpr double kContentLeft = 34;
// With less room than this the percentage goes first; if that is not enough, the slider starts at
// 8 and covers the icon.
constexpr double kLeastSliderWidth = 56;

// Audio counts as a capture, so its button stays without the pointer over the tab, unlike picture
// in picture.
bool isCapture(Accessory a) { return a == Accessory::camera || a == Accessory::microphone || a == Accessory::audio; }

std::vector<Accessory> captureAccessories(const std::vector<Accessory>& visible) {
    std::vector<Accessory> out;
    for (auto a : visible)
        if (isCapture(a)) out.push_back(a);
    return out;
}

// Returns a reference into the layout, so assigning to it shows the button. Close has no slot of
// its own here and shares that of the actions button.
std::optional<Rect>& slotOf(ItemLayout& l, Accessory a) {
    switch (a) {
        case Accessory::camera: return l.camera;
        case Accessory::microphone: return l.microphone;
        case Accessory::audio: return l.audio;
        case Accessory::pictureInPicture: return l.pictureInPicture;
        case Accessory::close: break;
    }
    return l.actions;
}

// Places each accessory of `list` leftwards from `edge`; answers the minX of the last placed one.
double placeLeftwards(ItemLayout& l, const std::vector<Accessory>& list, double edge, double midY) {
    // The first entry ends up rightmost. From edge 172 with a volume width of 30, camera gets x
    // 152 and audio, 50 wide, x 102, which is returned; an empty list returns the edge itself.
    for (auto a : list) {
        const double w = kButton + (a == Accessory::audio ? l.volumeWidth : 0);
        edge -= w;
        slotOf(l, a) = Rect{edge, midY - 10, w, kButton};
    }
    return edge;
}

void layoutAccessories(const ItemState& s, ItemLayout& l, bool hasHint, bool adjusting, double midY) {
    const bool hoverActive = s.hovering && !s.isDragPreview && !s.isDragging && !s.suspendsHover;
    // While adjusting, the widest text is reserved so that the buttons and the slider's end stay
    // put as the digits change.
    l.volumeWidth = !s.volumeTextWidth ? 0 : adjusting ? s.widestVolumeTextWidth : *s.volumeTextWidth;
    const auto visible = visibleAccessories(s);
    const auto captures = captureAccessories(visible);
    auto widthOf = [&](Accessory a) { return kButton + (a == Accessory::audio ? l.volumeWidth : 0); };
    auto totalOf = [&](const std::vector<Accessory>& list, size_t count) {
        double total = 0;
        for (size_t i = 0; i < count && i < list.size(); ++i) total += widthOf(list[i]);
        return total;
    };
    const double bw = s.width;

    if (adjusting) {
        const double edge = hasHint ? l.closeFrame.x : bw - 8;
        // The 4 is the gap layoutItem leaves right of the slider. At width 150 with only audio and
        // a 30 wide percentage, 142 - 20 - 30 - 4 - 34 = 54 is below 56, so the percentage goes.
        if (edge - kButton * static_cast<double>(captures.size()) - l.volumeWidth - 4 - kContentLeft < kLeastSliderWidth) l.volumeWidth = 0;
        placeLeftwards(l, captures, edge, midY);
    } else if (s.isPinned) {
        // A pinned tab has room for one button: a single capture shows itself, several share the
        // actions button. Hovering changes nothing here, and a badge leaves no button.
        if (!hasHint && !captures.empty()) {
            const Accessory shown = captures.size() == 1 ? captures.front() : Accessory::close;  // close: the actions button
            if (shown != Accessory::audio) l.volumeWidth = 0;
            const double w = std::min(shown == Accessory::close ? kButton : widthOf(shown), bw);
            const Rect frame{std::max(bw - 8 - w, 0.0), midY - 10, w, kButton};
            if (shown == Accessory::close) {
                l.actions = frame;
                l.actionsMenu = captures;
            } else {
                slotOf(l, shown) = frame;
            }
        } else {
            l.volumeWidth = 0;
        }
    } else if (l.compact) {
        // The menu is filled even when its button stays hidden. It ends with close because a
        // compact tab never shows the close button.
        l.volumeWidth = 0;
        l.actionsMenu = visible;
        l.actionsMenu.push_back(Accessory::close);
        if (!hasHint && (hoverActive || !captures.empty()))
            l.actions = Rect{std::max(bw - 28, 0.0), midY - 10, std::min(bw, kButton), kButton};
    } else {
        const auto candidates = hoverActive ? visible : captures;
        // The badge takes the close button's place, so either one moves the edge from 8 to 28
        // short of the right end.
        const double edge = (l.closeShown || hasHint) ? l.closeFrame.x : bw - 8;
        const double available = edge - kContentLeft;
        if (l.volumeWidth > 0 && totalOf(candidates, candidates.size()) > available) l.volumeWidth = 0;
        if (totalOf(candidates, candidates.size()) <= available) {
            placeLeftwards(l, candidates, edge, midY);
        } else {
            // Each step keeps 20 free for the actions button. At width 120, hovered, with four
            // entries and no percentage, 58 is available: one entry needs 40, two need 60, so
            // camera lands at 72, the actions button at 52, and the other three go into the menu.
            size_t fits = 0;
            while (fits < candidates.size() && totalOf(candidates, fits + 1) + kButton <= available) ++fits;
            const std::vector<Accessory> placed(candidates.begin(), candidates.begin() + static_cast<long>(fits));
            const double x = placeLeftwards(l, placed, edge, midY);
            l.actions = Rect{x - kButton, midY - 10, kButton, kButton};
            l.actionsMenu.assign(candidates.begin() + static_cast<long>(fits), candidates.end());
        }
    }
    l.audioShowsText = l.volumeWidth > 0;
}

// Right-to-left labels are shortened in place; others keep their width and get a mask in fractions
// of it. For a label at 34, 156 wide, and a button at 172, the fade ends at 136 / 156 = 0.87 and
// starts 28 points earlier, at 0.69.
sidebar::LabelFade fadeFor(Rect& label, const std::vector<Rect>& rightHand, double width, bool rightToLeft) {
    double minRight = 0;
    for (size_t i = 0; i < rightHand.size(); ++i) minRight = i == 0 ? rightHand[i].x : std::min(minRight, rightHand[i].x);
    if (rightToLeft) {
        const double limit = rightHand.empty() ? width - 10 : std::min(minRight - 6, width - 10);
        label.width = std::max(limit - label.x, 0.0);
        return {};
    }
    // Also keeps the divisions below from dividing by zero.
    if (label.width <= 0 || rightHand.empty()) return {};
    sidebar::LabelFade fade;
    fade.masked = true;
    fade.end = std::clamp(((minRight - 2) - label.x) / label.width, 0.0, 1.0);
    fade.start = std::max(fade.end - 28 / label.width, 0.0);
    return fade;
}

}  // namespace

std::vector<Accessory> visibleAccessories(const ItemState& s) {
    std::vector<Accessory> out;
    if (s.camera != WorkspaceCaptureState::off) out.push_back(Accessory::camera);
    if (s.microphone != WorkspaceCaptureState::off) out.push_back(Accessory::microphone);
    if (s.showsAudio) out.push_back(Accessory::audio);
    if (s.showsPictureInPicture) out.push_back(Accessory::pictureInPicture);
    return out;
}

ItemLayout layoutItem(const ItemState& s) {
    ItemLayout l;
    const double w = s.width;
    const double midY = s.height / 2;
    l.compact = isCompactItem(s.isPinned, w);
    const bool hasHint = s.hasBadge && !s.isDragPreview;
    const bool adjusting = s.isAdjustingVolume && !s.isDragPreview;

    // Set even while the button is hidden, since the badge and the accessories are positioned from
    // it.
    l.closeFrame = {std::max(w - 28, 0.0), midY - 10, kButton, kButton};
    l.closeShown = !(hasHint || l.compact || s.isDragPreview || s.isDragging || s.suspendsHover || !s.hovering || adjusting);
    if (hasHint) {
        const double refMid = s.isPinned && !adjusting ? w / 2 : l.closeFrame.x + kButton / 2;
        l.badge = Rect{refMid - 9, midY - 9, 18, 18};
    }

    layoutAccessories(s, l, hasHint, adjusting, midY);

    std::optional<double> minAccessoryX;
    for (const auto* r : {&l.camera, &l.microphone, &l.audio, &l.pictureInPicture, &l.actions})
        if (*r) minAccessoryX = minAccessoryX ? std::min(*minAccessoryX, (*r)->x) : (*r)->x;

    bool centredBesideAccessories = false;
    double iconX = 10;
    if (!minAccessoryX) {
        if (l.compact) iconX = w / 2 - 8;
    } else if (l.compact) {
        // 32 is the icon's right end at 28 plus a gap of 4. A pinned tab 40 wide with a camera
        // button at 12 fails this, so its icon gives way to the button.
        if (*minAccessoryX >= 32) {
            iconX = 12;
        } else {
            iconX = w / 2 - 8;
            centredBesideAccessories = true;
        }
    }
    l.icon = {iconX, midY - 8, 16, 16};

    const double rightLimit = minAccessoryX ? *minAccessoryX : hasHint ? l.closeFrame.x : w - 8;
    const double volumeLeft = rightLimit - 4 - kContentLeft < kLeastSliderWidth ? 8 : kContentLeft;
    if (s.hasVolumeControl) {
        // The frame exists whenever there is a volume control; volumeControlHidden tells whether
        // it is being adjusted.
        l.volumeSlider = Rect{volumeLeft, midY - 16, std::max(rightLimit - 4 - volumeLeft, 0.0), 32};
        l.volumeControlHidden = !adjusting;
    }

    const bool iconYields = (l.compact && ((hasHint && !adjusting) || centredBesideAccessories)) || (adjusting && volumeLeft < kContentLeft);
    l.iconShown = !s.isLoading && !iconYields;
    l.spinnerShown = s.isLoading && !iconYields;

    // Halving the width below 16 keeps the left end from passing the right one.
    const double barLeft = l.compact ? std::min(w / 2, 8.0) : kContentLeft;
    const double barRight = l.compact ? w - std::min(w / 2, 8.0) : w - 10;
    l.countdownBar = {barLeft, 0, countdownBarWidth(s.countdown, std::max(barRight - barLeft, 0.0)), 2};

    if (!l.compact) {
        Rect title{kContentLeft, midY - 2, std::max(w - 10 - kContentLeft, 0.0), 17};
        // Leaves room for the private indicator, which spans 34 to 44.
        const double detailX = s.isPrivate ? 48 : kContentLeft;
        Rect detail{detailX, midY - 16, std::max(w - 10 - detailX, 0.0), 14};
        std::vector<Rect> rightHand;
        if (l.closeShown) rightHand.push_back(l.closeFrame);
        if (l.badge) rightHand.push_back(*l.badge);
        for (const auto* r : {&l.camera, &l.microphone, &l.audio, &l.pictureInPicture, &l.actions})
            if (*r) rightHand.push_back(**r);
        // Has to run before the labels are stored, as it may shorten them.
        l.titleFade = fadeFor(title, rightHand, w, s.rightToLeft);
        l.detailFade = fadeFor(detail, rightHand, w, s.rightToLeft);
        if (!adjusting) {
            l.title = title;
            l.detail = detail;
            if (s.isPrivate) l.privateIndicator = Rect{kContentLeft, detail.y + detail.height / 2 - 5, 10, 10};
        }
    }
    return l;
}

std::optional<Accessory> actionsButtonStandIn(const std::vector<Accessory>& menu, WorkspaceCaptureState camera,
                                              WorkspaceCaptureState microphone) {
    auto listed = [&](Accessory a) { return std::find(menu.begin(), menu.end(), a) != menu.end(); };
    if (listed(Accessory::camera) && camera == WorkspaceCaptureState::on) return Accessory::camera;
    if (listed(Accessory::microphone) && microphone == WorkspaceCaptureState::on) return Accessory::microphone;
    // Without a live capture the first one in menu order stands in, whatever its state.
    for (auto a : menu)
        if (isCapture(a)) return a;
    return std::nullopt;
}

std::string actionsButtonTooltip(const std::vector<std::string>& labels) {
    std::string text = QM_TR("Tab Actions", "Workspace interface");
    for (const auto& label : labels)
        if (!label.empty()) text += "\n" + label;
    return text;
}

std::optional<int> tabShortcutNumber(const std::optional<BrowserShortcut>& binding) {
    // The modifiers must match exactly, so an additional Shift gives no digit.
    if (!binding || binding->modifierValue() != modifier::command) return std::nullopt;
    const auto& key = binding->key();
    if (key.size() != 1 || key[0] < '0' || key[0] > '9') return std::nullopt;
    return key[0] - '0';
}

std::vector<Accessory> contextMenuExtras(const std::vector<Accessory>& visible, bool baseHasPictureInPicture) {
    std::vector<Accessory> out;
    for (auto a : visible) {
        // visibleAccessories never yields close, but the menu of a compact tab does contain it.
        if (a == Accessory::audio || a == Accessory::close) continue;
        if (a == Accessory::pictureInPicture && baseHasPictureInPicture) continue;
        out.push_back(a);
    }
    return out;
}

}  // namespace quenmar::toptabs
