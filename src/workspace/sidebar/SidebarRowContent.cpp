/*
 * Turns the summary of an open tab, a pin, a history visit or a history site into everything one
 * sidebar row shows: texts, symbols, accessible labels and flags. Each builder starts from a
 * default RowContent with a key prefixed by its kind and sets only what applies to that kind, so
 * whatever it leaves alone keeps the struct's defaults. cellState then copies out the flags that
 * decide a cell's accessories and adds hovering, which is not part of the content. The functions
 * share no state, so equal input builds equal content as long as the localized texts stay the
 * same.
 */
#include "workspace/sidebar/SidebarRowContent.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "foundation/Localization.h"
#include "web/TabSchedules.h"
#include "workspace/chrome/TabSummaryTexts.h"

namespace quenmar::sidebar {
namespace {


// Replaces only the first "%@", after the text for the format has been looked up. The inserted
// value is not scanned again, so a page title that itself contains "%@" appears as it is. A text
// without the placeholder comes back unchanged, without the value.
std::string filled(const char* format, const std::string& value) {
    std::string text = workspaceText(format);
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

std::string hostOrAddress(const Url& url) { return url.host().empty() ? url.str() : url.host(); }

// Percent-decoded, or the encoded text itself when it does not decode.
std::string decoded(const std::string& text) {
    // Null means an escape is malformed, as in "100%", and the text is then shown as it came.
    char* plain = g_uri_unescape_string(text.c_str(), nullptr);
    if (!plain) return text;
    std::string result(plain);
    g_free(plain);
    // Escapes can be well formed and still yield bytes that are not UTF-8: "%FF" decodes to one
    // such byte, so the encoded text is returned instead of something the interface could not
    // draw.
    if (!g_utf8_validate(result.data(), static_cast<gssize>(result.size()), nullptr)) return text;
    return result;
}

RowContent baseContent(std::string key) {
    RowContent c;
    c.key = std::move(key);
    return c;
}

}  // namespace

RowContent tabRowContent(const WorkspaceTabSummary& t, bool closesAfterUnload) {
    RowContent c = baseContent("tab:" + t.id);
    c.name = t.title;
    c.privateIndicator = t.isPrivate;
    if (t.isPrivate) c.nameHelp = workspaceText("Private tab");
    c.detail = t.detail.empty() ? workspaceText("Search or enter a URL") : t.detail;
    c.tooltip = tabToolTip(t, closesAfterUnload, false);
    c.closeMenuTitle = workspaceText("Close");
    c.closeLabel = t.isPinned ? workspaceText("Remove") : filled("Close %@", t.title);
    c.canPin = true;
    c.isPinned = t.isPinned;
    c.pin = {t.isPinned ? "pin.fill" : "pin", "", filled(t.isPinned ? "Unpin %@" : "Pin %@", t.title)};
    // Playing is not the only reason to show the control: a silent tab keeps it while muted, below
    // full volume or being adjusted, so the setting can still be seen and undone.
    c.showsAudio = t.isPlayingAudio || t.isMuted || t.volume < 1 || t.isAdjustingVolume;
    c.isMuted = t.isMuted;
    c.volume = t.volume;
    c.volumeText = volumeText(t);
    const bool silent = t.isMuted || t.volume <= 0;
    // At volume 0.5 this gives one wave, at 1 two waves, and at 0 or when muted the slashed
    // speaker.
    c.audio.symbol = silent ? "speaker.slash.fill" : (t.volume < 1 ? "speaker.wave.1.fill" : "speaker.wave.2.fill");
    c.audio.description = t.isMuted ? workspaceText("Muted") : workspaceText("Playing sound");
    c.audio.label = volumeAccessibilityLabel(t.title);
    c.isAdjustingVolume = t.isAdjustingVolume;
    // Has to follow the assignment from isPrivate above, which would otherwise bring the indicator
    // back while the volume is being adjusted. The accessible help in nameHelp stays.
    if (t.isAdjustingVolume) c.privateIndicator = false;
    c.showsPictureInPicture = t.isInPictureInPicture || t.canEnterPictureInPicture;
    c.pictureInPicture = {t.isInPictureInPicture ? "play.rectangle.fill" : "play.rectangle", workspaceText("Picture in Picture"),
                          filled(t.isInPictureInPicture ? "Exit Picture in Picture for %@" : "Enter Picture in Picture for %@",
                                 t.title)};
    c.cameraState = t.cameraCapture;
    c.microphoneState = t.microphoneCapture;
    // Only the paused state switches to the slashed symbol and "Resume"; the other states, off
    // included, get the "Pause" look. Whether a button appears is left to cameraState and
    // microphoneState, which cellState passes on.
    const bool cameraPaused = t.cameraCapture == WorkspaceCaptureState::paused;
    const bool micPaused = t.microphoneCapture == WorkspaceCaptureState::paused;
    c.camera = {cameraPaused ? "video.slash.fill" : "video.fill", "",
                filled(cameraPaused ? "Resume camera for %@" : "Pause camera for %@", t.title)};
    c.microphone = {micPaused ? "mic.slash.fill" : "mic.fill", "",
                    filled(micPaused ? "Resume microphone for %@" : "Pause microphone for %@", t.title)};
    c.favicon = t.favicon;
    c.isLoading = t.isLoading;
    c.isUnloaded = t.isUnloaded;
    c.nameDimmed = t.isUnloaded;
    c.hasTimer = t.hasUnloadTimer;
    c.isPlayingSound = t.isPlayingAudio;
    c.mediaRemaining = t.mediaRemaining;
    c.countdown = t.countdown;
    return c;
}

// A given detail wins even when it is empty; only a missing one falls back to the host or address.
RowContent pinRowContent(const WorkspacePinSummary& p, const std::optional<std::string>& detail) {
    RowContent c = baseContent("pin:" + p.id);
    c.isHistory = true;
    c.name = p.title.empty() ? hostOrAddress(p.url) : p.title;
    c.detail = detail ? *detail : hostOrAddress(p.url);
    c.closeMenuTitle = workspaceText("Unpin");
    c.closeLabel = filled("Unpin %@", c.name);
    c.tooltip = p.url.str();
    // An overdue opening time is clamped to 0 before formatting. Without a time, or when
    // formatting yields nothing, the tooltip stays the plain address set above.
    if (const auto time = p.openRemaining ? formatRemainingTime(std::max(*p.openRemaining, 0.0)) : std::nullopt) {
        c.tooltip = workspaceText("Opens in %@\n%@");
        // Each pass fills the first placeholder still left, so the text must name the time before
        // the address. The address goes in last, so a "%@" inside it is never taken for a
        // placeholder.
        for (const auto& value : {*time, p.url.str()})
            if (const auto at = c.tooltip.find("%@"); at != std::string::npos) c.tooltip.replace(at, 2, value);
    }
    c.favicon = p.favicon;
    c.hasTimer = p.countdown.has_value();
    c.countdown = p.countdown;
    return c;
}

RowContent visitRowContent(const WorkspaceRecentSummary& v) {
    RowContent c = baseContent("visit:" + v.url.str());
    c.isHistory = true;
    c.isHistoryChild = true;
    const std::string path = displayPath(v.url);
    c.name = v.title.empty() ? path : v.title;
    c.detail = path;
    c.closeMenuTitle = workspaceText("Delete");
    // An untitled visit is named by what its row shows, not by an empty title.
    c.closeLabel = filled("Delete %@ from history", c.name);
    c.tooltip = v.url.str();
    c.favicon = v.favicon;
    return c;
}

RowContent domainRowContent(const std::string& domain, const std::vector<WorkspaceRecentSummary>& visits) {
    RowContent c = baseContent("domain:" + domain);
    c.isHistory = true;
    c.showsDisclosure = true;
    c.name = domain;
    for (const auto& visit : visits) {
        if (!visit.title.empty()) {
            c.name = visit.title;
            break;
        }
    }
    c.detail = "(" + std::to_string(visits.size()) + ") " + domain;
    c.closeMenuTitle = workspaceText("Delete");
    c.closeLabel = filled("Delete history for %@", domain);
    for (const auto& visit : visits) {
        if (visit.favicon) {
            c.favicon = visit.favicon;
            break;
        }
    }
    return c;
}

CellState cellState(const RowContent& c, bool isHovered) {
    CellState s;
    s.canClose = c.canClose;
    s.canPin = c.canPin;
    s.isPinned = c.isPinned;
    s.isHovered = isHovered;
    s.isAdjustingVolume = c.isAdjustingVolume;
    s.showsAudio = c.showsAudio;
    s.showsPictureInPicture = c.showsPictureInPicture;
    s.camera = c.cameraState;
    s.microphone = c.microphoneState;
    return s;
}

// Path, query and fragment are decoded one by one, so a part that fails to decode leaves the
// others readable: "/a%20b?q=%FF" shows as "/a b?q=%FF". The result is for display only, since a
// decoded "%3F" in the path looks like the start of a query.
std::string displayPath(const Url& url) {
    std::string text = url.path().empty() ? "/" : decoded(url.path());
    if (url.hasQuery()) text += "?" + decoded(url.query());
    if (url.hasFragment()) text += "#" + decoded(url.fragment());
    return text;
}

std::optional<std::string> shortcutBadgeText(std::optional<int> number) {
    // The cast folds both bounds into one test: -1 becomes a huge unsigned number and is refused
    // just like 10.
    if (!number || static_cast<unsigned>(*number) > 9u) return std::nullopt;
    return std::to_string(*number);
}

std::string shortcutBadgeLabel(const std::string& digit) { return "Ctrl+" + digit; }

ButtonLook liveVolumeLook(double value) {
    // Rounding to whole percent comes before the choice of symbol, so 0.004 counts as muted and
    // 0.996 as full volume.
    const double rounded = std::round(value * 100) / 100;
    if (rounded <= 0) return {"speaker.slash.fill", workspaceText("Muted"), ""};
    return {rounded < 1 ? "speaker.wave.1.fill" : "speaker.wave.2.fill", workspaceText("Playing sound"), ""};
}

}  // namespace quenmar::sidebar
