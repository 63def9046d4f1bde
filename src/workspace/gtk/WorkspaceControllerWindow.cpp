// The window-level actions of a workspace window: the workspace menu, the downloads popover and the
// download flight, the window-size menu and always on top.
#include <cmath>
#include <cstdlib>

#include "app/BrowserSettings.h"
#include "app/LaunchMode.h"
#include "app/UserDefaults.h"
#include "app/gtk/QMWindow.h"
#include "app/gtk/ShortcutMenus.h"
#include "foundation/Dialogs.h"
#include "data/AppStorage.h"
#include "foundation/Localization.h"
#include "foundation/Logger.h"
#include "web/BrowserDownloads.h"
#include "web/gtk/DownloadFlightView.h"
#include "web/gtk/DownloadsBridge.h"
#include "workspace/WorkspaceWindowRules.h"
#include "workspace/gtk/WindowKeepAbove.h"
#include "workspace/gtk/WindowSizeMenu.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {
namespace {
// One stored choice shared by the windows that are not apps. App windows keep theirs on the opened
// item instead.
constexpr const char* kAlwaysOnTopKey = "QuenmarAlwaysOnTop";
constexpr double kFlightDuration = 0.7;

// The pointer over the window, in the widget's coordinates; nothing when it is elsewhere.
std::optional<Point> pointerPosition(Gtk::Window& window, Gtk::Widget& widget) {
    // Each step that can fail returns nothing, so a window without a surface, or a display without
    // a pointer, simply gives no position.
    auto surface = window.get_surface();
    auto display = window.get_display();
    if (!surface || !display) return std::nullopt;
    auto seat = display->get_default_seat();
    auto device = seat ? seat->get_pointer() : nullptr;
    if (!device) return std::nullopt;
    double x = 0, y = 0;
    Gdk::ModifierType mask;
    // GDK answers false when the pointer is not over this surface, which is how "elsewhere" is
    // told apart from a real position.
    if (!surface->get_device_position(device, x, y, mask)) return std::nullopt;
    double offsetX = 0, offsetY = 0;
    // GDK measures from the surface's corner, but the surface can be larger than the window
    // widget, for instance by its shadow. With an offset of 14, a surface x of 110 is 96 in the
    // window, and that value is what gets translated to the widget.
    gtk_native_get_surface_transform(GTK_NATIVE(window.gobj()), &offsetX, &offsetY);
    double localX = 0, localY = 0;
    if (!window.translate_coordinates(widget, x - offsetX, y - offsetY, localX, localY)) return std::nullopt;
    return Point{localX, localY};
}

// Through the window's frame lock, so that its first showing keeps the new size.
void resizeWindow(Gtk::Window& window, int width, int height) {
    // Other window classes have no frame lock. In GTK 4 the default size also resizes a window
    // that is already shown.
    if (auto* framed = dynamic_cast<QMWindow*>(&window)) framed->setFrameSize(width, height);
    else window.set_default_size(width, height);
}

// Measures a widget in the target's coordinates. The flight uses it for both the page and the
// downloads button, so its start and end share one coordinate system. When GTK cannot relate the
// two widgets the result is empty, and the callers put in a rectangle of their own.
std::optional<Rect> boundsIn(GtkWidget* widget, Gtk::Widget& target) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget, target.gobj(), &bounds)) return std::nullopt;
    return Rect{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
}
}  // namespace

// Builds one section per run of entries between separators. A separator closes the current section
// and starts a fresh one, and the last section is appended after the loop: A, separator, B gives
// the sections [A] and [B].
Glib::RefPtr<Gio::Menu> makeWindowSizeMenu() {
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (const auto& entry : windowSizeMenuEntries()) {
        if (entry.isSeparator) {
            menu->append_section(section);
            section = Gio::Menu::create();
            continue;
        }
        auto item = Gio::MenuItem::create(entry.title, "");
        // The tag as text, like every other menu target.
        item->set_action_and_target("win.changeScreenSize", Glib::Variant<Glib::ustring>::create(std::to_string(entry.tag)));
        section->append_item(item);
    }
    menu->append_section(section);
    return menu;
}

// The leading :: is needed: inside the class the bare name finds this method first, which would
// then call itself without end.
Glib::RefPtr<Gio::Menu> WorkspaceController::makeWindowSizeMenu() { return ::quenmar::makeWindowSizeMenu(); }

// Connects the chrome, the window's actions and the notifications to this controller. The layout
// must already exist, since the tab toggle's first state and the download state at the end both go
// through it.
void WorkspaceController::setupWindowChrome() {
    workspaceContent_.add_overlay(windowChrome_.view());
    // The callbacks below can be called after the controller has gone, so they hold this weak
    // reference and look it up at the moment they run. Capturing "this" instead would leave them
    // with a dangling pointer.
    auto weak = anchor_.ref();
    auto withSelf = [weak](std::function<void(WorkspaceController&)> body) {
        return [weak, body] {
            if (auto* self = weak.get()) body(*self);
        };
    };
    windowChrome_.onMenu = withSelf([](WorkspaceController& c) { c.showWorkspaceMenu(); });
    windowChrome_.onDownloads = withSelf([](WorkspaceController& c) { c.toggleDownloadsPopover(); });
    windowChrome_.onDownloadsPopoverClosed = withSelf([](WorkspaceController& c) { c.updateDownloadsState(); });

    auto& w = window();
    auto size = Gio::SimpleAction::create("changeScreenSize", Glib::VARIANT_TYPE_STRING);
    size->signal_activate().connect([weak](const Glib::VariantBase& value) {
        // The cast throws on another type. The string type declared for the action and the string
        // targets of the size menu have to stay in step.
        const std::string text = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
        char* end = nullptr;
        const long tag = std::strtol(text.c_str(), &end, 10);
        // The whole text must be a number: strtol stops at the first character it cannot read, so
        // "12" ends at the terminator and passes, while "12x" does not. Empty text would read as 0
        // and also end at the terminator, hence its own test.
        if (text.empty() || *end != '\0') return;
        if (auto* self = weak.get()) self->changeScreenSize(static_cast<int>(tag));
    });
    w.add_action(size);
    // Stateful, so that menus show the check mark.
    auto onTop = Gio::SimpleAction::create_bool("alwaysOnTopAction", isAlwaysOnTop());
    // Once a handler is connected, GIO no longer flips a boolean action by itself, so
    // alwaysOnTopAction() has to set the new state.
    onTop->signal_activate().connect([weak](const Glib::VariantBase&) {
        if (auto* self = weak.get()) self->alwaysOnTopAction();
    });
    w.add_action(onTop);
    auto tabsToggle = Gio::SimpleAction::create_bool("toggleTabSidebar", layout_->areTabsVisible());
    tabsToggle->signal_activate().connect([weak](const Glib::VariantBase&) {
        if (auto* self = weak.get()) self->toggleTabSidebar();
    });
    w.add_action(tabsToggle);
    w.add_action("showWorkspaceMenu", withSelf([](WorkspaceController& c) { c.showWorkspaceMenu(); }));
    // From a menu: one main-loop turn later, once the menu has gone.
    w.add_action("showDownloads", [weak] {
        // The weak reference is looked up inside the idle call, because the window can close
        // during that turn.
        Glib::signal_idle().connect_once([weak] {
            if (auto* self = weak.get()) self->toggleDownloadsPopover();
        });
    });

    downloadsObservation_ = NotificationCenter::defaultCenter().addObserver(kQuenmarDownloadsDidChange, [weak](const Notification&) {
        if (auto* self = weak.get()) self->updateDownloadsState();
    });
    downloadStartObservation_ = NotificationCenter::defaultCenter().addObserver(kQuenmarDownloadDidStart, [weak](const Notification& note) {
        auto* self = weak.get();
        if (!self) return;
        auto& c = *self;
        const auto& info = note.userInfo;
        // The object, the key and the type are each tested before the value is read, so a note
        // without a usable id gives an empty string instead of an error.
        const std::string id = info.is_object() && info.contains("download") && info["download"].is_string() ? info["download"].get<std::string>() : "";
        auto* view = webViewOfDownload(id);
        if (!view) return;
        for (const auto& tab : c.tabs()) {
            // The notification reaches the observers of every window, so a window starts the
            // flight only when one of its own tabs shows the web view behind the download. A tab's
            // web view is asked for only after hasWebView() has confirmed it.
            if (!tab->hasWebView() || tab->webView().view() != view) continue;
            c.showDownloadFlight(info.is_object() && info.contains("name") && info["name"].is_string() ? info["name"].get<std::string>() : "");
            return;
        }
    });
    // The observers report later changes only, so the downloads that already exist are shown here.
    updateDownloadsState();
    if (!isApp_ && isAlwaysOnTop()) applyAlwaysOnTop();
    // The passkey offer waits for the window to become key.
    w.property_is_active().signal_changed().connect([weak] {
        auto* self = weak.get();
        if (!self) return;
        auto& c = *self;
        // The signal comes both when the window gains focus and when it loses it, so the current
        // state is tested before anything is offered.
        if (c.window().is_active() && c.selectedTab()) c.passkeys_.offerIfNeeded(*c.selectedTab());
    });
}

// MARK: Workspace menu

Glib::RefPtr<Gio::Menu> WorkspaceController::makeWorkspaceMenu() {
    WorkspaceMenuInput input;
    input.isApp = isApp_;
    input.hasTabPlacement = !isApp_ && !isPopup_ && !isGeneratedApp();
    input.areTabsVisible = layout_->areTabsVisible();
    input.isBorderTransparent = BrowserSettings::shared().transparentBorder();
    // Reloading needs a selected tab that already has an address.
    input.canReload = selectedTab() && selectedTab()->url().has_value();
    input.isAlwaysOnTop = isAlwaysOnTop();
    // Another window may have switched the shared setting and updated just its own action, so the
    // check mark is brought up to date each time the menu is built.
    if (auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(window().lookup_action("alwaysOnTopAction")))
        action->set_state(Glib::Variant<bool>::create(input.isAlwaysOnTop));

    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (const auto& entry : workspaceMenuEntries(input)) {
        switch (entry.kind) {
        case WorkspaceMenuEntry::Kind::separator:
            menu->append_section(section);
            section = Gio::Menu::create();
            break;
        case WorkspaceMenuEntry::Kind::tabPlacement: {
            auto placement = Gio::Menu::create();
            // The first of each pair is the translated title, the second the fixed value sent to
            // the action. They need not look alike: "Left" sends "sidebar".
            for (const auto& [title, value] : {std::pair{QM_TR("Top", "Tab placement menu"), "top"}, std::pair{QM_TR("Left", "Tab placement menu"), "sidebar"}}) {
                auto item = Gio::MenuItem::create(title, "");
                item->set_action_and_target("app.changeTabPlacement", Glib::Variant<Glib::ustring>::create(value));
                placement->append_item(item);
            }
            section->append_submenu(entry.title, placement);
            break;
        }
        case WorkspaceMenuEntry::Kind::windowSize:
            section->append_submenu(entry.title, makeWindowSizeMenu());
            break;
        case WorkspaceMenuEntry::Kind::item: {
            // The application answers what works without a window; the rest is the window's.
            std::string action;
            // The prefix picks the action group that answers: "makeApp" becomes "app.makeApp",
            // while a name outside the two listed gets "win.". A disabled entry keeps the empty
            // string.
            if (entry.isEnabled) action = (entry.action == "makeApp" || entry.action == "showSettings" ? "app." : "win.") + entry.action;
            auto item = Gio::MenuItem::create(entry.title, action);  // no action: shown disabled
            if (entry.state && !action.empty()) setActionState(entry.action.c_str(), *entry.state);  // the check mark
            shortcut_menus::bind(item, entry.commandID);
            section->append_item(item);
            break;
        }
        }
    }
    // The loop appends a section only on meeting a separator, so the entries after the last one
    // are added here.
    menu->append_section(section);
    return menu;
}

void WorkspaceController::showWorkspaceMenu() {
    if (!isWindowLoaded()) return;
    // The menu is built anew for each opening, so its entries match the window's state at that
    // moment.
    windowChrome_.showMenu(makeWorkspaceMenu());
}

void WorkspaceController::toggleTabSidebar() {
    if (isApp_) return;
    layout_->setTabsVisible(!layout_->areTabsVisible());
}

std::string WorkspaceController::tabsToggleTitle() const {
    // The plain tab list is a sidebar.
    return ::quenmar::tabsToggleTitle(true, false, layout_->areTabsVisible());
}

// MARK: Downloads

void WorkspaceController::toggleDownloadsPopover() {
    if (!isWindowLoaded()) return;
    if (windowChrome_.isDownloadsPopoverVisible()) {
        windowChrome_.closeDownloadsPopover();
        return;
    }
    windowChrome_.showDownloadsPopover();
}

void WorkspaceController::toggleExtensionsPopover() {
    const auto anchor = isWindowLoaded() && !isApp_ ? layout_->extensionsAnchor() : std::nullopt;
    if (!anchor || !anchor->widget || !BrowserExtensions::shared()) return;
    // Made on first use and then kept, so that the next toggle reaches the same popover and can
    // close it.
    if (!extensionsPopover_) extensionsPopover_ = std::make_unique<ExtensionsPopover>(std::make_unique<BrowserExtensionsListSource>(*BrowserExtensions::shared()));
    extensionsPopover_->toggle(*anchor->widget, anchor->rect);
}

// Boils the download records down to four values and gives the same four to the layout and the
// chrome, so both show the same state. One record not yet viewed is enough to set hasUnviewed;
// with no records both flags are false.
void WorkspaceController::updateDownloadsState() {
    const auto& downloads = BrowserDownloads::shared();
    bool hasUnviewed = false;
    for (const auto& record : downloads.records()) hasUnviewed = hasUnviewed || !record->hasBeenViewed;
    const bool hasDownloads = !downloads.records().empty();
    const int active = static_cast<int>(downloads.activeDownloadCount());
    layout_->updateDownloads(hasDownloads, active, downloads.activeProgress(), hasUnviewed);
    windowChrome_.updateDownloads(hasDownloads, active, downloads.activeProgress(), hasUnviewed);
}

void WorkspaceController::showDownloadFlight(const std::string& fileName) {
    if (!isWindowLoaded() || !window().get_visible() || !webView()) return;
    // With animations switched off in GTK's settings there is no flight at all.
    if (auto settings = Gtk::Settings::get_default(); settings && !settings->property_gtk_enable_animations().get_value()) return;
    updateDownloadsState();
    auto page = boundsIn(GTK_WIDGET(webView()), workspaceContent_);
    // Without bounds for the page, the whole content area stands in for it.
    if (!page) page = Rect{0, 0, static_cast<double>(workspaceContent_.get_width()), static_cast<double>(workspaceContent_.get_height())};
    const auto start = downloadFlightStart(*page, pointerPosition(window(), workspaceContent_));

    // A managed widget belongs to the container it is added to, so removing it from the overlay
    // below also ends its life unless something else holds it.
    auto* flight = Gtk::make_managed<DownloadFlightView>(DownloadFlightView::icon(fileName));
    workspaceContent_.add_overlay(*flight);
    downloadFlight_ = flight;
    auto weak = anchor_.ref();
    flight->onFinished = [weak](DownloadFlightView& view) {
        // Hidden at once, so that nothing stays on screen while the removal waits for the idle
        // call.
        view.set_visible(false);
        // Out of the view's own call first.
        Glib::signal_idle().connect_once([weak, raw = &view] {
            auto* self = weak.get();
            if (!self) return;
            auto& c = *self;
            // The view may have left the overlay before this runs, so its address is looked for
            // among the present children and used only once found.
            for (auto* child = c.workspaceContent_.get_first_child(); child; child = child->get_next_sibling()) {
                if (child != raw) continue;
                // A later flight may have taken this place, and its pointer must stay.
                if (c.downloadFlight_ == raw) c.downloadFlight_ = nullptr;
                c.workspaceContent_.remove_overlay(*raw);
                // The loop has to end here: the child just removed can no longer be asked for its
                // next sibling.
                return;
            }
        });
    };
    // The flight needs its own size and the downloads button in place: both are known after the next layout.
    Glib::signal_timeout().connect_once(
        [weak, raw = flight, start] {
            auto* self = weak.get();
            if (!self) return;
            auto& c = *self;
            if (c.downloadFlight_ != raw) return;
            auto target = boundsIn(GTK_WIDGET(c.windowChrome_.downloadsButton().gobj()), c.workspaceContent_);
            if (!target || target->width <= 0) {
                const double width = c.workspaceContent_.get_width();
                // Without a laid-out button the flight heads for a 34 by 34 square near the top
                // right corner: in a content area 1000 wide it spans 920 to 954.
                target = Rect{width - 80, 6, 34, 34};
            }
            // Rounded to the nearest pixel, since a plain cast would cut 100.6 down to 100.
            Gdk::Rectangle rectangle(static_cast<int>(std::lround(target->x)), static_cast<int>(std::lround(target->y)),
                                     static_cast<int>(std::lround(target->width)), static_cast<int>(std::lround(target->height)));
            raw->fly(start.x, start.y, rectangle, kFlightDuration);
        },
        30);
}

// MARK: Window size

bool WorkspaceController::setPageSize(double width, double height) {
    if (!isUsablePageSize({width, height}) || !isWindowLoaded()) return false;
    auto& w = window();
    if (workspaceContent_.get_width() > 0 && workspaceContent_.get_height() > 0) {
        // Laid out: what surrounds the page area now (tab list, borders, a menu bar) stays as it is.
        const int aroundWidth = w.get_width() - workspaceContent_.get_width();
        const int aroundHeight = w.get_height() - workspaceContent_.get_height();
        // For example, a 1200 by 800 window around a 960 by 720 content area has 240 and 80 around
        // it, so a page of 1024 by 768 asks for a window of 1264 by 848.
        resizeWindow(w, static_cast<int>(std::lround(width)) + aroundWidth, static_cast<int>(std::lround(height)) + aroundHeight);
        return true;
    }
    // Not shown yet: the layout knows what it adds around the page.
    const auto content = layout_->windowContentSize({width, height});
    resizeWindow(w, static_cast<int>(std::lround(content.width)), static_cast<int>(std::lround(content.height)));
    // Checked again once laid out, since the layout's own numbers are only its estimate.
    auto weak = anchor_.ref();
    // The second call measures the real surroundings and, with both content measures above zero,
    // takes the branch above. That branch starts no timer, so the check does not go on repeating.
    Glib::signal_timeout().connect_once(
        [weak, width, height] {
            auto* self = weak.get();
            if (!self) return;
            auto& c = *self;
            // A width of zero means there is still no layout to compare with.
            if (c.workspaceContent_.get_width() <= 0) return;
            if (std::lround(width) != c.workspaceContent_.get_width() || std::lround(height) != c.workspaceContent_.get_height())
                c.setPageSize(width, height);
        },
        150);
    // True says that a size was asked for, not that the window has already reached it.
    return true;
}

// Handles a size menu tag. A tag with a prompt asks the user for a value and resizes when the
// answer arrives; other tags are looked up as presets, and one without a preset changes nothing.
void WorkspaceController::changeScreenSize(int tag) {
    if (auto prompt = customSizePrompt(tag)) {
        if (!isWindowLoaded()) return;
        TextPromptRequest request;
        request.title = prompt->title;
        request.detail = prompt->detail;
        request.parent = &window();
        auto weak = anchor_.ref();
        Dialogs::shared().promptText(request, [weak, tag](std::optional<std::string> text) {
            auto* self = weak.get();
            if (!self || !text) return;
            auto& c = *self;
            auto value = parseCustomSize(*text);
            if (!value) return;
            // Read when the answer arrives, not when the question was asked, because the window
            // may have been resized in between.
            const PageSize current{static_cast<double>(c.workspaceContent_.get_width()), static_cast<double>(c.workspaceContent_.get_height())};
            if (auto size = customPageSize(tag, *value, current)) c.setPageSize(size->width, size->height);
        });
        return;
    }
    // This comes after the prompt lookup, so a negative tag is dropped only when it has no prompt.
    if (tag < 0) return;
    if (auto preset = windowSizePreset(tag)) setPageSize(preset->width, preset->height);
}

// MARK: Always on top

bool WorkspaceController::isAlwaysOnTop() const {
    // An app window without a selected tab or an opened item counts as not on top, and so does an
    // item whose choice was never set.
    if (isApp_) return selectedTab() && selectedTab()->openedItem && selectedTab()->openedItem->alwaysOnTop.value_or(false);
    return UserDefaults::standard().boolean(kAlwaysOnTopKey);
}

void WorkspaceController::alwaysOnTopAction() {
    // Read once before anything is written, since the writes below change what isAlwaysOnTop()
    // answers.
    const bool wasOn = isAlwaysOnTop();
    if (isApp_) {
        if (selectedTab() && selectedTab()->openedItem) {
            selectedTab()->openedItem->alwaysOnTop = !wasOn;
            // The item in memory has already changed, so a failed save is logged and the switch
            // still holds for this window.
            if (auto saved = SystemService::saveApp(*selectedTab()->openedItem, appName_); !saved)
                Logger::error("Unable to save the app: " + saved.error().message, "alwaysOnTopAction()", __LINE__);
        }
    } else {
        UserDefaults::standard().set(kAlwaysOnTopKey, !wasOn);
    }
    if (isWindowLoaded()) setKeepAbove(GTK_WINDOW(window().gobj()), !wasOn);
    if (auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(window().lookup_action("alwaysOnTopAction")))
        action->set_state(Glib::Variant<bool>::create(isAlwaysOnTop()));
}

// Only turns the state on and does not look at the setting, so the caller has to ask
// isAlwaysOnTop() first.
void WorkspaceController::applyAlwaysOnTop() {
    if (isWindowLoaded()) setKeepAbove(GTK_WINDOW(window().gobj()), true);
}

}  // namespace quenmar
