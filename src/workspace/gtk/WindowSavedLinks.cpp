#include "workspace/gtk/WindowSavedLinks.h"

#include "base/SymbolIcons.h"
#include "open/SavedLinkLibrary.h"
#include "open/SavedPages.h"
#include "workspace/gtk/WindowActions.h"
#include "workspace/sidebar/gtk/SidebarStyle.h"

namespace quenmar {
namespace {
constexpr double kSavedLinkFlightDuration = 0.7;
constexpr int kIconSize = 32;
constexpr int kSymbolSize = 24;

// The page's own icon, else the link symbol (drawn in the text colour).
Glib::RefPtr<Gdk::Paintable> flightIcon(const WorkspaceTab& tab, Gtk::Widget& widget) {
    if (auto texture = faviconTexture(tab.favicon)) return texture;
    auto theme = Gtk::IconTheme::get_for_display(widget.get_display());
    const std::string name(symbolIconName("link").value_or("insert-link-symbolic"));
    return theme->lookup_icon(name, {}, kSymbolSize, 1, Gtk::TextDirection::NONE, Gtk::IconLookupFlags::FORCE_SYMBOLIC);
}
}  // namespace

WindowSavedLinks::WindowSavedLinks(WorkspaceWindowContext& window, Gtk::Overlay& windowOverlay) : window_(window), flights_(windowOverlay) {}

void WindowSavedLinks::install(Gtk::ApplicationWindow& w) {
    const auto weak = anchor_.ref();
    addTabAction<WindowSavedLinks>(w, "toggleSavedLinkTab", weak, [](WindowSavedLinks& s, const std::string& id) { s.toggleSaved(id); });
    // The tabs' menus and marks tell saved pages apart.
    savedLinksObservation_ = NotificationCenter::defaultCenter().addObserver(kSavedLinksDidChange, weak.bind([](WindowSavedLinks& s, const Notification&) {
        if (!s.window_.isClosing()) s.window_.refreshPresentation(false);
    }));
}

void WindowSavedLinks::toggleSaved(const std::string& tabID) {
    // No id means the selected tab, as with the other tab actions.
    auto* tab = tabID.empty() ? window_.selectedTab() : window_.tab(tabID);
    if (!tab) return;
    // The library tells every list of every window about the change before it returns: the new row exists.
    const auto change = toggleSavedPage(SavedLinkLibrary::shared(), tab->url(), tab->title(), window_.isAppWindow());
    if (change.outcome == SavedPageToggle::failed) {
        if (auto* w = window_.hostWindow()) w->error_bell();
    }
    if (change.added) fly(*change.added, tab->id);
}

void WindowSavedLinks::fly(const SavedLink& link, const std::string& tabID) {
    auto* w = window_.hostWindow();
    auto* tab = window_.tab(tabID);
    if (!w || !w->get_visible() || !tab || window_.isClosing() || !FlightOverlay::animationsEnabled()) return;
    // The flights are this object's own: no route is asked for after it has gone.
    flights_.launch(flightIcon(*tab, *w), kIconSize, [this, id = link.id, tabID] { return flightRoute(id, tabID); }, kSavedLinkFlightDuration);
}

std::optional<FlightRoute> WindowSavedLinks::flightRoute(const std::string& linkID, const std::string& tabID) {
    if (window_.isClosing()) return std::nullopt;
    auto& overlay = flights_.overlay();
    auto& layout = window_.layout();
    const auto targetAnchor = layout.savedLinkIconAnchor(linkID);
    if (!targetAnchor || !targetAnchor->widget) return std::nullopt;
    const auto target = FlightOverlay::rectIn(targetAnchor->widget->gobj(), targetAnchor->rect, overlay);
    if (!target) return std::nullopt;
    // From the tab's icon, else from the pointer, else from the middle of the window.
    std::optional<Point> start;
    if (auto source = layout.iconAnchor(tabID); source && source->widget)
        if (auto rect = FlightOverlay::rectIn(source->widget->gobj(), source->rect, overlay)) start = Point{rect->x + rect->width / 2, rect->y + rect->height / 2};
    if (!start)
        if (auto* w = window_.hostWindow()) start = FlightOverlay::pointerPosition(*w, overlay);
    if (!start) start = Point{overlay.get_width() / 2.0, overlay.get_height() / 2.0};
    return FlightRoute{*start, *target};
}

}  // namespace quenmar
