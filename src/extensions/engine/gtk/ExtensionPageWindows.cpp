/*
 * Shows an extension's own pages outside the tabs and takes them away again. Opening a page asks
 * makeView_ for a web view, wraps it in a Page record, hosts it in a window or popover, wires the
 * signals, starts the load and hands the record to pages_, which owns it. Closing runs through
 * dismiss, whether started by the user, the page or the caller: it marks and hides the page at
 * once and erases the record on a later idle turn. Until then the record is still in pages_, so
 * lookups for a shown page have to skip dismissed ones. Size reports from a popup's page go
 * through sizePopup to placePopup, which fits the popover again.
 */
#include "extensions/engine/gtk/ExtensionPageWindows.h"

#include <algorithm>
#include <climits>

#include "extensions/ExtensionFailure.h"
#include "extensions/engine/gtk/PopupPageFrame.h"
#include "extensions/engine/gtk/PopupQuestionWatch.h"
#include "extensions/engine/gtk/ExtensionWindowHost.h"
#include "extensions/engine/gtk/PopupSizeWatch.h"
#include "extensions/engine/gtk/ScreenRoom.h"
#include "extensions/list/gtk/PopoverAnchor.h"

namespace quenmar {
namespace {

constexpr const char* kUnavailablePageText = "Enable this extension before opening its controls.";
// What a popover adds around its page: the arrow, frame and shadow.
constexpr int kPopoverChrome = 40;
}  // namespace

// One shown page with everything tied to it. Signal handlers keep raw pointers to the record, so
// it lives on the heap: moving its unique_ptr into pages_ leaves the address unchanged.
struct ExtensionPageWindows::Page {
    ExtensionPageWindows* owner = nullptr;
    std::string recordId;
    // Declared before the window and popover, so this reference is released after both of them are
    // destroyed.
    GObjectPtr<WebKitWebView> view;
    std::unique_ptr<Gtk::Window> window;    // an options page
    std::unique_ptr<Gtk::Popover> popover;  // an action popup
    GtkWidget* frame = nullptr;               // the popup's child, holding its page
    // Lets go of the popover when the button it points at is destroyed (its window closed, its toolbar
    // rebuilt), which dismisses the page.
    std::unique_ptr<PopoverAnchor> attachment;
    std::vector<SignalConnection> signals;
    std::unique_ptr<PopupSizeWatch> sizeWatch;
    std::unique_ptr<PopupQuestionWatch> questions;
    // Kept because placePopup measures the room around the button again at every size report.
    Gdk::Rectangle pointing;  // the button, in its widget's coordinates
    int preferredWidth = kExtensionPopupMinimumWidth;
    int preferredHeight = kExtensionPopupMinimumHeight;
    // Set once and never cleared: a dismissed record is not shown again, it only waits to be
    // erased.
    bool dismissed = false;

    ~Page() {
        // Going away is not a dismissal to report.
        dismissed = true;
        // Handlers and watchers go first, while the view and popover they were set up on still
        // exist.
        signals.clear();
        sizeWatch.reset();
        questions.reset();
        attachment.reset();
    }
};

ExtensionPageWindows::ExtensionPageWindows(ViewMaker makeView) : makeView_(std::move(makeView)) {}

// Clearing here destroys the pages while the other members are still alive. An idle erase still
// queued then finds its weak reference empty and does nothing.
ExtensionPageWindows::~ExtensionPageWindows() { pages_.clear(); }

// The record's address is the handler's data. The connection is stored in the record itself, so
// ~Page lets go of it before that address goes stale.
void ExtensionPageWindows::watchClose(Page& page) {
    // The page closed itself (window.close()).
    page.signals.emplace_back(page.view.get(), g_signal_connect(page.view.get(), "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                                                                   auto* page = static_cast<Page*>(data);
                                                                   page->owner->dismiss(*page);
                                                               }),
                                                               &page));
}

// The flag is set before anything is hidden, because popping down raises the popover's closed
// signal, whose handler calls back here; that second call returns on the first line.
void ExtensionPageWindows::dismiss(Page& page) {
    if (page.dismissed) return;
    page.dismissed = true;
    if (page.popover) page.popover->popdown();
    if (page.window) page.window->set_visible(false);
    // The call may come from a signal of the very view or popover being closed, so destroying them
    // has to wait until that signal has returned. The captured target is compared as an address
    // and not dereferenced, so a record that is already gone simply matches nothing.
    Glib::signal_idle().connect_once([this, alive = anchor_.ref(), target = &page] {
        if (!alive) return;
        pages_.erase(std::remove_if(pages_.begin(), pages_.end(), [target](const auto& page) { return page.get() == target; }), pages_.end());
    });
}

// Returns nullptr when there is no maker or it gives no view. The record is not in pages_ yet; the
// caller adds it once the window or popover is wired up.
std::unique_ptr<ExtensionPageWindows::Page> ExtensionPageWindows::makePage(const std::string& recordId) {
    auto view = makeView_ ? makeView_(recordId) : GObjectPtr<WebKitWebView>();
    if (!view) return nullptr;
    auto page = std::make_unique<Page>();
    page->owner = this;
    page->recordId = recordId;
    page->view = std::move(view);
    return page;
}

Status ExtensionPageWindows::openOptions(const std::string& recordId, const std::string& url, const std::string& title) {
    auto page = makePage(recordId);
    if (!page) return extensionFailure(ExtensionFailureCode::unavailablePage, kUnavailablePageText);
    auto* view = page->view.get();
    page->window = std::make_unique<Gtk::Window>();
    auto& window = *page->window;
    window.set_title(title.empty() ? std::string("Extension Options") : title);
    window.set_default_size(kExtensionOptionsWidth, kExtensionOptionsHeight);
    window.set_name("extension-options-window");
    gtk_window_set_child(window.gobj(), GTK_WIDGET(view));
    // Returning true stops GTK's default handler from destroying a window that the record owns.
    // The final false connects this handler ahead of that default one.
    window.signal_close_request().connect(
        [this, target = page.get()] {
            dismiss(*target);
            return true;
        },
        false);
    watchClose(*page);
    webkit_web_view_load_uri(view, url.c_str());
    window.present();
    // A dismissal raised before this point still finds the record, since its erase waits for an
    // idle turn.
    pages_.push_back(std::move(page));
    return success();
}

// Skipping dismissed records lets a popup be opened again right after it closed, before the idle
// erase has run: the old record is passed over and a new one is made.
ExtensionPageWindows::Page* ExtensionPageWindows::popupOf(const std::string& recordId) const {
    for (const auto& page : pages_)
        if (page->recordId == recordId && page->popover && !page->dismissed) return page.get();
    return nullptr;
}

Status ExtensionPageWindows::presentPopup(const std::string& recordId, const std::string& url) {
    // The page already loaded is kept and url is not loaded again. The popup may be hidden at this
    // point: when it closes while its question watch is stepping aside, its record stays
    // undismissed.
    if (auto* shown = popupOf(recordId)) {
        shown->popover->popup();
        gtk_widget_grab_focus(GTK_WIDGET(shown->view.get()));
        return success();
    }
    auto* host = ExtensionWindowHost::installed();
    const auto place = host ? host->popupPlace() : std::nullopt;
    if (!place || !place->widget) return failure("No browser window is available to show the extension.");
    Gtk::Widget* parent = place->widget;
    const Gdk::Rectangle pointing = place->rect;
    // The view is made after a place has been found, so a missing browser window costs no web
    // view.
    auto page = makePage(recordId);
    if (!page) return extensionFailure(ExtensionFailureCode::unavailablePage, kUnavailablePageText);
    auto* view = page->view.get();
    page->popover = std::make_unique<Gtk::Popover>();
    auto& popover = *page->popover;
    popover.set_name("extension-popup");
    page->attachment = std::make_unique<PopoverAnchor>(popover);
    page->attachment->attach(*parent);
    page->attachment->onAnchorDestroyed = [this, target = page.get()] { dismiss(*target); };
    popover.set_pointing_to(pointing);
    page->pointing = pointing;
    page->frame = makePopupPageFrame(GTK_WIDGET(view));
    gtk_popover_set_child(popover.gobj(), page->frame);
    // placePopup reads the attachment, the pointing rectangle and the frame, so all three are set
    // by now. This first fit uses the minimum size, as the page has not reported its own.
    placePopup(*page);
    // Escape closes the popup before the page sees it; a click elsewhere closes it as any popover.
    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase the popover gets the key on its way down to the focused web view, and
    // returning true ends its journey there.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [target = page.get()](guint key, guint, Gdk::ModifierType) {
            if (key != GDK_KEY_Escape) return false;
            // Popping down is enough: the closed handler below does the dismissing.
            target->popover->popdown();
            return true;
        },
        false);
    popover.add_controller(keys);
    // A popover hidden while the question watch steps aside is coming back, so its page is kept.
    // The null check covers the time before the watch is made.
    popover.signal_closed().connect([this, target = page.get()] {
        if (!target->questions || !target->questions->isSteppingAside()) dismiss(*target);
    });
    page->questions = std::make_unique<PopupQuestionWatch>(popover);

    // The size and close watchers are in place before the load starts, so nothing the page does
    // early is missed.
    page->sizeWatch = std::make_unique<PopupSizeWatch>(view, [this, target = page.get()](int width, int height) { sizePopup(*target, width, height); });
    watchClose(*page);
    webkit_web_view_load_uri(view, url.c_str());
    popover.popup();
    gtk_widget_grab_focus(GTK_WIDGET(view));
    pages_.push_back(std::move(page));
    return success();
}

// Stores the size as the page reported it; the limits are applied in placePopup, so a later fit
// starts from the wish and not from an earlier clamped result.
void ExtensionPageWindows::sizePopup(Page& page, int width, int height) {
    if (page.dismissed) return;
    page.preferredWidth = width;
    page.preferredHeight = height;
    placePopup(page);
}

void ExtensionPageWindows::placePopup(Page& page) {
    auto* anchor = page.attachment ? page.attachment->anchor() : nullptr;
    // Without a known screen, INT_MAX / 2 (1073741823 with a 32-bit int) stands for unlimited room
    // and leaves headroom for sums that INT_MAX itself would overflow.
    const auto room = anchor ? screenRoomAround(*anchor, page.pointing) : std::nullopt;
    // Off any screen there is nothing to fit: below the button, within the page's own limits.
    const auto placement = room ? extensionPopupPlacement(page.preferredWidth, page.preferredHeight, room->above, room->below, room->screenWidth, kPopoverChrome)
                                : extensionPopupPlacement(page.preferredWidth, page.preferredHeight, 0, INT_MAX / 2, INT_MAX / 2, 0);
    page.popover->set_position(placement.above ? Gtk::PositionType::TOP : Gtk::PositionType::BOTTOM);
    setPopupPageSize(page.frame, placement.width, placement.height);
}

WebKitWebView* ExtensionPageWindows::currentTabView() {
    auto* host = ExtensionWindowHost::installed();
    return host ? host->currentTabView() : nullptr;
}

// Stricter than popupOf, which also finds a popup that is hidden for the moment but not dismissed.
bool ExtensionPageWindows::isPopupVisible(const std::string& recordId) const {
    auto* page = popupOf(recordId);
    return page && page->popover->get_visible();
}

// Looping over pages_ while dismissing works because dismiss leaves the vector alone until the
// idle turn.
void ExtensionPageWindows::closePages(const std::string& recordId) {
    for (const auto& page : pages_)
        if (page->recordId == recordId) dismiss(*page);
}

void ExtensionPageWindows::closePopup(const std::string& recordId) {
    if (auto* page = popupOf(recordId)) dismiss(*page);
}

// The record keeps ownership, so the pointer must not be held past the popup's dismissal.
Gtk::Popover* ExtensionPageWindows::popover(const std::string& recordId) const {
    auto* page = popupOf(recordId);
    return page ? page->popover.get() : nullptr;
}

// New pages are appended and remove_if keeps the order of the rest, which is what makes the result
// oldest first.
std::vector<Gtk::Window*> ExtensionPageWindows::optionsWindows(const std::string& recordId) const {
    std::vector<Gtk::Window*> windows;
    for (const auto& page : pages_)
        if (page->recordId == recordId && page->window && !page->dismissed) windows.push_back(page->window.get());
    return windows;
}

}  // namespace quenmar
