#include "workspace/gtk/WindowDownloads.h"

#include <cmath>

#include "web/BrowserDownloads.h"
#include "web/gtk/DownloadsBridge.h"
#include "workspace/WorkspaceWindowRules.h"
#include "workspace/gtk/WindowActions.h"

namespace quenmar {
namespace {
constexpr double kFlightDuration = 0.7;

// The pointer over the window, in the widget's coordinates; nothing when it is elsewhere.
std::optional<Point> pointerPosition(Gtk::Window& window, Gtk::Widget& widget) {
    auto surface = window.get_surface();
    auto display = window.get_display();
    if (!surface || !display) return std::nullopt;
    auto seat = display->get_default_seat();
    auto device = seat ? seat->get_pointer() : nullptr;
    if (!device) return std::nullopt;
    double x = 0, y = 0;
    Gdk::ModifierType mask;
    if (!surface->get_device_position(device, x, y, mask)) return std::nullopt;
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window.gobj()), &offsetX, &offsetY);
    double localX = 0, localY = 0;
    if (!window.translate_coordinates(widget, x - offsetX, y - offsetY, localX, localY)) return std::nullopt;
    return Point{localX, localY};
}

std::optional<Rect> boundsIn(GtkWidget* widget, Gtk::Widget& target) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget, target.gobj(), &bounds)) return std::nullopt;
    return Rect{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
}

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
    updateState();
}

void WindowDownloads::togglePopover() {
    if (!window_.hostWindow()) return;
    if (chrome_.isDownloadsPopoverVisible()) chrome_.closeDownloadsPopover();
    else chrome_.showDownloadsPopover();
}

void WindowDownloads::updateState() {
    const auto& downloads = BrowserDownloads::shared();
    bool hasUnviewed = false;
    for (const auto& record : downloads.records()) hasUnviewed = hasUnviewed || !record->hasBeenViewed;
    const bool hasDownloads = !downloads.records().empty();
    const int active = static_cast<int>(downloads.activeDownloadCount());
    window_.layout().updateDownloads(hasDownloads, active, downloads.activeProgress(), hasUnviewed);
    chrome_.updateDownloads(hasDownloads, active, downloads.activeProgress(), hasUnviewed);
}

void WindowDownloads::downloadDidStart(const Notification& note) {
    auto* view = webViewOfDownload(stringField(note.userInfo, "download"));
    if (!view) return;
    for (const auto& tab : window_.tabList().tabs()) {
        if (!tab->hasWebView() || tab->webView().view() != view) continue;
        showFlight(stringField(note.userInfo, "name"));
        return;
    }
}

void WindowDownloads::showFlight(const std::string& fileName) {
    auto* w = window_.hostWindow();
    auto* selected = window_.selectedTab();
    if (!w || !w->get_visible() || !selected) return;
    if (auto settings = Gtk::Settings::get_default(); settings && !settings->property_gtk_enable_animations().get_value()) return;
    updateState();
    auto page = boundsIn(selected->webView().widget(), pageArea_);
    if (!page) page = Rect{0, 0, static_cast<double>(pageArea_.get_width()), static_cast<double>(pageArea_.get_height())};
    const auto start = downloadFlightStart(*page, pointerPosition(*w, pageArea_));

    auto* flight = Gtk::make_managed<DownloadFlightView>(DownloadFlightView::icon(fileName));
    pageArea_.add_overlay(*flight);
    flight_ = flight;
    const auto weak = anchor_.ref();
    flight->onFinished = [weak](DownloadFlightView& view) {
        view.set_visible(false);
        // Out of the view's own call first.
        Glib::signal_idle().connect_once(weak.bind([raw = &view](WindowDownloads& d) { d.flightDidFinish(raw); }));
    };
    // The flight needs its own size and the downloads button in place: both are known after the next layout.
    Glib::signal_timeout().connect_once(weak.bind([flight, start](WindowDownloads& d) { d.launchFlight(flight, start.x, start.y); }), 30);
}

void WindowDownloads::launchFlight(DownloadFlightView* flight, double startX, double startY) {
    if (flight_ != flight || window_.isClosing()) return;
    auto target = boundsIn(GTK_WIDGET(chrome_.downloadsButton().gobj()), pageArea_);
    if (!target || target->width <= 0) {
        const double width = pageArea_.get_width();
        target = Rect{width - 80, 6, 34, 34};
    }
    Gdk::Rectangle rectangle(static_cast<int>(std::lround(target->x)), static_cast<int>(std::lround(target->y)),
                             static_cast<int>(std::lround(target->width)), static_cast<int>(std::lround(target->height)));
    flight->fly(startX, startY, rectangle, kFlightDuration);
}

void WindowDownloads::flightDidFinish(DownloadFlightView* flight) {
    if (window_.isClosing()) return;
    for (auto* child = pageArea_.get_first_child(); child; child = child->get_next_sibling()) {
        if (child != flight) continue;
        if (flight_ == flight) flight_ = nullptr;
        pageArea_.remove_overlay(*flight);
        return;
    }
}

}  // namespace quenmar
