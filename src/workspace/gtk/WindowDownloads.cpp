/*
 * Keeps the downloads button and popover in step with the shared downloads, and flies a file icon
 * to the button when a page of this window starts one. install connects the callbacks and both
 * notifications. A change leads to updateState, which tells the layout and the window's own
 * chrome; a start leads to downloadDidStart, which looks for the page among the window's tabs
 * before showFlight launches the icon. The start point is fixed at launch, but flightRoute works
 * out the target when the overlay asks for it.
 */
#include "workspace/gtk/WindowDownloads.h"

#include "web/BrowserDownloads.h"
#include "web/gtk/DownloadsBridge.h"
#include "workspace/WorkspaceWindowRules.h"
#include "workspace/gtk/WindowActions.h"

namespace quenmar {
namespace {
constexpr double kDownloadFlightDuration = 0.7;

// The contains check must precede the lookup, since indexing a const json object with a missing
// key is undefined; a missing or non-string field gives an empty string.
std::string stringField(const nlohmann::json& info, const char* key) {
    return info.is_object() && info.contains(key) && info[key].is_string() ? info[key].get<std::string>() : "";
}
}  // namespace

WindowDownloads::WindowDownloads(WorkspaceWindowContext& window, Gtk::Overlay& pageArea, WorkspaceWindowChrome& chrome)
    : window_(window), pageArea_(pageArea), chrome_(chrome) {}

void WindowDownloads::install(Gtk::ApplicationWindow& w) {
    const auto weak = anchor_.ref();
    chrome_.onDownloads = weak.bind([](WindowDownloads& d) { d.togglePopover(); });
    chrome_.onDownloadsPopoverClosed = weak.bind([](WindowDownloads& d) { d.updateState(); });
    // From a menu: one main-loop turn later, once the menu has gone.
    w.add_action("showDownloads", [weak] { Glib::signal_idle().connect_once(weak.bind([](WindowDownloads& d) { d.togglePopover(); })); });
    auto& center = NotificationCenter::defaultCenter();
    changeObservation_ = center.addObserver(kQuenmarDownloadsDidChange, weak.bind([](WindowDownloads& d, const Notification&) {
        if (!d.window_.isClosing()) d.updateState();
    }));
    startObservation_ = center.addObserver(kQuenmarDownloadDidStart, weak.bind([](WindowDownloads& d, const Notification& note) {
        if (!d.window_.isClosing()) d.downloadDidStart(note);
    }));
    // The observers report only later changes, so downloads that already exist are shown by this
    // first call.
    updateState();
}

void WindowDownloads::togglePopover() {
    if (!window_.hostWindow()) return;
    if (chrome_.isDownloadsPopoverVisible()) {
        chrome_.closeDownloadsPopover();
        return;
    }
    const auto anchor = window_.layout().downloadsAnchor();
    if (anchor && anchor->widget) chrome_.showDownloadsPopover(*anchor->widget, anchor->rect);
    else chrome_.showDownloadsPopover();
}

void WindowDownloads::updateState() {
    const auto& downloads = BrowserDownloads::shared();
    bool hasUnviewed = false;
    for (const auto& record : downloads.records()) hasUnviewed = hasUnviewed || !record->hasBeenViewed;
    const bool hasDownloads = !downloads.records().empty();
    const int active = static_cast<int>(downloads.activeDownloadCount());
    auto& layout = window_.layout();
    // Comes before the anchor is read, so that a layout which gains or loses its button through
    // this update is judged by its new state.
    layout.updateDownloads(hasDownloads, active, downloads.activeProgress(), hasUnviewed);
    // The window's own button stands in only for an arrangement without one.
    const bool layoutHasButton = layout.downloadsAnchor().has_value();
    chrome_.updateDownloads(hasDownloads && !layoutHasButton, active, downloads.activeProgress(), hasUnviewed);
}

void WindowDownloads::downloadDidStart(const Notification& note) {
    auto* view = webViewOfDownload(stringField(note.userInfo, "download"));
    if (!view) return;
    for (const auto& tab : window_.tabList().tabs()) {
        // Tabs without a web view are passed over before webView() is called.
        if (!tab->hasWebView() || tab->webView().view() != view) continue;
        showFlight(stringField(note.userInfo, "name"));
        return;
    }
}

void WindowDownloads::showFlight(const std::string& fileName) {
    auto* w = window_.hostWindow();
    auto* selected = window_.selectedTab();
    if (!w || !w->get_visible() || !selected) return;
    if (!FlightOverlay::animationsEnabled()) return;
    // Brings the button up to date before the flight looks for it.
    updateState();
    auto page = FlightOverlay::boundsIn(selected->webView().widget(), pageArea_);
    if (!page) page = Rect{0, 0, static_cast<double>(pageArea_.get_width()), static_cast<double>(pageArea_.get_height())};
    const auto start = downloadFlightStart(*page, FlightOverlay::pointerPosition(*w, pageArea_));
    // The flights are this object's own: no route is asked for after it has gone.
    flights_.launch(DownloadFlightView::icon(fileName), DownloadFlightPath::kIconSize, [this, start] { return flightRoute(start); }, kDownloadFlightDuration);
}

std::optional<FlightRoute> WindowDownloads::flightRoute(Point start) {
    if (window_.isClosing()) return std::nullopt;
    std::optional<Rect> target;
    if (auto anchor = window_.layout().downloadFlightTarget(); anchor && anchor->widget) {
        // The anchor's rectangle is relative to its widget, so the widget's origin is added: a
        // widget at 100, 0 with a rectangle at 8, 6 gives 108, 6 in the page area.
        if (auto frame = FlightOverlay::boundsIn(GTK_WIDGET(anchor->widget->gobj()), pageArea_))
            target = Rect{frame->x + anchor->rect.get_x(), frame->y + anchor->rect.get_y(), double(anchor->rect.get_width()), double(anchor->rect.get_height())};
    }
    if (!target) target = FlightOverlay::boundsIn(GTK_WIDGET(chrome_.downloadsButton().gobj()), pageArea_);
    // Last resort when no button has a usable place: at a width of 1000 the icon flies to a 34 by
    // 34 square at x 920, 6 below the top.
    if (!target || target->width <= 0) {
        const double width = pageArea_.get_width();
        target = Rect{width - 80, 6, 34, 34};
    }
    return FlightRoute{start, *target};
}

}  // namespace quenmar
