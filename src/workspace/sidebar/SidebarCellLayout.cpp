/*
 * Works out where the parts of a sidebar row go and which fill it paints, as plain arithmetic that
 * keeps no state between calls. The flags from accessoryVisibility have the form layoutCell takes
 * in its input; layoutCell then places the trailing accessories from the right edge inwards, gives
 * the labels their room and derives the label fades from the leftmost accessory. The remaining
 * functions stand apart from the cell: the row's background and fill, and a section's fade bands
 * with the strips where clicks pass through.
 */
#include "workspace/sidebar/SidebarCellLayout.h"

#include <algorithm>

namespace quenmar::sidebar {
namespace {

constexpr double kFadeWidth = 28;
constexpr double kMinSliderWidth = 56;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

struct ButtonPass {
    double left = 0;
    Rect close, pin, camera, microphone, audio, pictureInPicture;
};

// Right to left: close, pin, camera, microphone, audio, picture in picture; hidden ones take no room.
ButtonPass layoutButtons(const CellLayoutInput& in, double x, double extra, double m) {
    ButtonPass p;
    const auto place = [&](Rect& frame, bool shown, double size, double width) {
        // A hidden accessory still gets a frame, at the place it would take, but leaves x alone,
        // so the next one may share that place. With x at 192, a shown close button of 20 takes
        // 172 to 192 and the pin follows at 152.
        frame = {x - width, m - size / 2, width, size};
        if (shown) x = frame.x;
    };
    place(p.close, in.visible.close, in.isHistory ? 18 : 20, in.isHistory ? 18 : 20);
    place(p.pin, in.visible.pin, 20, 20);
    place(p.camera, in.visible.camera, 20, 20);
    place(p.microphone, in.visible.microphone, 20, 20);
    place(p.audio, in.visible.audio, 20, 20 + extra);
    place(p.pictureInPicture, in.visible.pictureInPicture, 20, 20);
    p.left = x;
    return p;
}

LabelFade fadeFor(const Rect& label, std::optional<double> leftmostAccessory) {
    LabelFade fade;
    if (!leftmostAccessory || label.width <= 0) return fade;
    fade.masked = true;
    // The fade ends 2 points before the accessory and begins 28 points earlier, both as fractions
    // of the label. A label at 34 of width 156 with an accessory at 172 ends at 136/156 = 0.87 and
    // starts at 0.69.
    fade.end = clamp01((*leftmostAccessory - 2 - label.x) / label.width);
    fade.start = std::max(fade.end - kFadeWidth / label.width, 0.0);
    return fade;
}

}  // namespace

AccessoryVisibility accessoryVisibility(const CellState& s) {
    AccessoryVisibility v;
    // Close, pin and picture in picture give way while the volume is adjusted, which leaves room
    // for the slider; audio and the capture signs do not depend on hovering.
    v.close = s.canClose && s.isHovered && !s.isAdjustingVolume;
    v.pin = s.canPin && (s.isHovered || s.isPinned) && !s.isAdjustingVolume;
    v.audio = s.showsAudio;
    v.pictureInPicture = s.showsPictureInPicture && s.isHovered && !s.isAdjustingVolume;
    v.camera = s.camera != WorkspaceCaptureState::off;
    v.microphone = s.microphone != WorkspaceCaptureState::off;
    return v;
}

CellLayout layoutCell(const CellLayoutInput& in) {
    CellLayout out;
    const double W = in.width;
    const double m = in.height / 2;
    const double L = (in.isHistory ? 6 : 10) + (in.isHistoryChild ? 10 : 0);
    const double T = L + 24;
    out.symbol = {L, m - 8, 16, 16};

    double x = W - (in.isHistory ? 6 : 8);
    out.badge = {x - 18, m - 9, 18, 18};
    if (in.badgeVisible) x = out.badge.x - 4;
    double extra = in.hasVolumeText ? in.volumeTextWidth : 0;
    ButtonPass pass = layoutButtons(in, x, extra, m);
    // The percentage is dropped when it would squeeze the slider below its minimum, and the
    // buttons are placed again without it. In a tab row 150 wide with only audio shown and a text
    // of 30, the slider would get 92 - 6 - 34 = 52; the second pass gives it 82.
    if (in.isAdjustingVolume && extra > 0 && (pass.left - 6) - T < kMinSliderWidth) {
        extra = 0;
        pass = layoutButtons(in, x, 0, m);
    }
    out.close = pass.close;
    out.pin = pass.pin;
    out.camera = pass.camera;
    out.microphone = pass.microphone;
    out.audio = pass.audio;
    out.pictureInPicture = pass.pictureInPicture;
    out.audioShowsText = out.audio.width > 20;
    if (in.isAdjustingVolume) out.volumeControl = Rect{T, m - 16, std::max(pass.left - 6 - T, 0.0), 32};
    out.disclosure = {W - 41, m - 5, 9, 10};

    const double w = std::max(W - T - 10, 0.0);
    out.name = {T, m - 2, w, 17};
    out.privateIndicator = {T, m - 14, 10, 10};
    const double indent = in.privateIndicatorVisible ? 14 : 0;
    out.detail = {T + indent, m - 16, std::max(w - indent, 0.0), 14};
    const double fraction = in.countdown ? clamp01(*in.countdown) : 0;
    out.countdown = {T, in.isHistory ? 2.0 : 0.0, fraction * w, 2};

    // Labels run on under the accessories and fade out just before the leftmost one.
    std::optional<double> leftmost;
    // Takes the smallest x instead of relying on the placing order, since the disclosure arrow has
    // a fixed place outside that order.
    const auto consider = [&](bool shown, const Rect& r) {
        if (shown) leftmost = leftmost ? std::min(*leftmost, r.x) : r.x;
    };
    consider(in.visible.audio, out.audio);
    consider(in.visible.pictureInPicture, out.pictureInPicture);
    consider(in.visible.microphone, out.microphone);
    consider(in.visible.camera, out.camera);
    consider(in.visible.pin, out.pin);
    consider(in.visible.close, out.close);
    consider(in.disclosureVisible, out.disclosure);
    consider(in.badgeVisible, out.badge);
    for (Rect* label : {&out.name, &out.detail}) {
        label->width = std::max(W - 10 - label->x, 0.0);
        if (in.rightToLeft) {
            // Right-to-left labels are cut 6 points before the leftmost accessory and get no fade.
            const double limit = leftmost ? *leftmost - 6 : W;
            label->width = std::max(std::min(limit, W - 10) - label->x, 0.0);
        }
    }
    if (!in.rightToLeft) {
        out.nameFade = fadeFor(out.name, leftmost);
        out.detailFade = fadeFor(out.detail, leftmost);
    }
    return out;
}

Rect rowBackgroundRect(const Rect& b, bool isBrowserTab) {
    const double v = isBrowserTab ? 0 : 3;
    // The halves keep the inset inside bounds smaller than the margins: a width of 3 is inset by
    // 1.5 and becomes 0, never negative.
    return {b.x + std::min(b.width / 2, 2.0), b.y + std::min(b.height / 2, v), std::max(b.width - 4, 0.0),
            std::max(b.height - 2 * v, 0.0)};
}

RowFill rowFillColor(const RowLook& l) {
    if (l.isPrivate) return l.isSelected ? RowFill::privateSelected : RowFill::privateUnselected;
    if (!l.isBrowserTab) return RowFill::sidebarSelection;
    if (!l.isSelected && l.isHovered) return RowFill::tabHover;
    return RowFill::tabActive;
}

RowFill rowPaintedFill(const RowLook& l) {
    if (l.isSelected || l.isPrivate || (l.isBrowserTab && l.isHovered)) return rowFillColor(l);
    return RowFill::none;
}

std::optional<std::array<FadeStop, 6>> fadeStops(double H, bool toolbar, bool search) {
    if (H <= 0 || (!toolbar && !search)) return std::nullopt;
    const double top = toolbar ? 52 : 0;
    // Shrinks both bands together when the section is too low for them, so the stops stay in
    // order. With both bands and a height of 50, s is 0.5 and the positions are 0, 6, 24, 24, 34
    // and 50.
    const double s = search ? std::min(H / std::max(top + 48, 1.0), 1.0) : std::min(H / 52, 1.0);
    std::array<FadeStop, 6> stops{{
        {0, search ? 0.0 : 1.0},
        {search ? 12 * s : 0, search ? 0.0 : 1.0},
        {search ? 48 * s : 0, 1},
        {H - top * s, 1},
        {toolbar ? H - (top - 20) * s : H, toolbar ? 0.0 : 1.0},
        {H, toolbar ? 0.0 : 1.0},
    }};
    for (auto& stop : stops) stop.location = clamp01(stop.position / H);
    return stops;
}

bool passesThroughToControls(double fromTop, double fromBottom, bool toolbar, bool search) {
    return (toolbar && fromTop <= 44) || (search && fromBottom < 12);
}

}  // namespace quenmar::sidebar
