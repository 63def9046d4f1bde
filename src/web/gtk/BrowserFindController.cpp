/*
 * Puts a find bar above a web page and carries searches between its widgets, the session and
 * WebKit's find controller. User input reaches session_, which was given this object as its
 * FindEngine and so searches through find() and clearHighlight(). WebKit answers later by signal:
 * the static handlers pass on a result or store a match count, and updateControls() redraws the
 * bar from both. engineQuery_ and engineQueryValid_ decide whether the next find() steps through
 * matches or starts a new search, so whatever makes the engine's search stale must clear the flag.
 */
#include "web/gtk/BrowserFindController.h"
#include "foundation/gtk/TooltipText.h"

#include "foundation/Localization.h"

namespace quenmar {
namespace {
// Shared by the search and the count, so that the number shown follows the same case rule as the
// search.
constexpr guint kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
constexpr guint kMaxMatches = 10000;
// The current match is the page's selection, which the engine paints in the faint inactive colour while the
// focus is in the find field: while the bar shows it gets the strong colour that find bars use.
constexpr const char* kCurrentMatchStyle =
    "::selection { background-color: #ff9632 !important; color: #000000 !important; }";

void setupButton(Gtk::Button& button, const char* icon, const std::string& title) {
    button.set_icon_name(icon);
    setTooltipText(button, title);
    button.set_has_frame(false);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
}
}  // namespace

BrowserFindController::BrowserFindController(QMWebView& webView) : webView_(webView) {
    g_object_set(searchField_.gobj(), "placeholder-text", QM_TR("Find on Page", "Find on page controls").c_str(), nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(searchField_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   QM_TR("Find on Page", "Find on page controls").c_str(), -1);
    searchField_.set_hexpand(true);
    searchField_.set_search_delay(0);
    statusLabel_.set_name("pageFindStatus");
    statusLabel_.add_css_class("dim-label");
    setupButton(previousButton_, "go-up-symbolic", QM_TR("Previous match", "Find on page controls"));
    setupButton(nextButton_, "go-down-symbolic", QM_TR("Next match", "Find on page controls"));
    setupButton(closeButton_, "window-close-symbolic", QM_TR("Close Find", "Find on page controls"));
    previousButton_.set_sensitive(false);
    nextButton_.set_sensitive(false);
    bar_.set_margin(6);
    bar_.append(searchField_);
    bar_.append(statusLabel_);
    bar_.append(previousButton_);
    bar_.append(nextButton_);
    bar_.append(closeButton_);
    bar_.set_visible(false);
    content_.append(bar_);
    auto* page = webView_.widget();
    gtk_widget_set_vexpand(page, TRUE);
    gtk_widget_set_hexpand(page, TRUE);
    gtk_box_append(content_.gobj(), page);
    container_.set_child(content_);

    searchField_.signal_search_changed().connect([this] {
        if (updatingField_) return;
        session_.textChanged(searchField_.get_text());
    });
    searchField_.signal_activate().connect([this] {
        // Shift-Return searches backwards.
        bool backwards = false;
        // The activate signal carries no modifier state, so it is read from the keyboard. Without
        // a display, seat or keyboard the search goes forwards.
        if (auto* display = gdk_display_get_default()) {
            if (auto* seat = gdk_display_get_default_seat(display)) {
                if (auto* keyboard = gdk_seat_get_keyboard(seat))
                    backwards = (gdk_device_get_modifier_state(keyboard) & GDK_SHIFT_MASK) != 0;
            }
        }
        showBar();
        search(backwards);
    });
    searchField_.signal_stop_search().connect([this] { hide(true); });
    previousButton_.signal_clicked().connect([this] {
        showBar();
        search(true);
    });
    nextButton_.signal_clicked().connect([this] {
        showBar();
        search(false);
    });
    closeButton_.signal_clicked().connect([this] { hide(true); });
    // Handles Escape for the whole container, so the bar can also be closed while the focus is
    // outside the search field. With the bar hidden it returns false and the key goes on to other
    // handlers.
    auto escape = Gtk::EventControllerKey::create();
    escape->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            if (key != GDK_KEY_Escape || !session_.isBarVisible()) return false;
            hide(true);
            return true;
        },
        false);
    container_.add_controller(escape);

    auto* finder = webkit_web_view_get_find_controller(webView_.view());
    connections_.emplace_back(finder, g_signal_connect(finder, "found-text", G_CALLBACK(foundText), this));
    connections_.emplace_back(finder, g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(failedToFind), this));
    connections_.emplace_back(finder, g_signal_connect(finder, "counted-matches", G_CALLBACK(countedMatches), this));
    connections_.emplace_back(webView_.view(),
                              g_signal_connect(webView_.view(), "notify::is-loading", G_CALLBACK(loadingChanged), this));
    session_.onChange = [this] { updateControls(); };
}

BrowserFindController::~BrowserFindController() {
    // The engine's signals carry a raw pointer to this object, so they are cut first. session_ is
    // declared before the widgets and is thus destroyed after them; without onChange it can no
    // longer reach updateControls() when they are gone.
    connections_.clear();
    session_.onChange = nullptr;
}

void BrowserFindController::updateControls() {
    bar_.set_visible(session_.isBarVisible());
    showCurrentMatchStyle(session_.isBarVisible());
    // A search that found its text says how many times the page holds it, once counted.
    std::string status = session_.status();
    // The count is shown just when the session has no status of its own, its arrows are enabled
    // and at least one match was counted; -1 (not counted yet) and 0 leave the label empty.
    if (status.empty() && session_.arrowsEnabled() && matchCount_ > 0)
        status = findMatchCountText(static_cast<unsigned>(matchCount_), kMaxMatches);
    statusLabel_.set_text(status);
    previousButton_.set_sensitive(session_.arrowsEnabled());
    nextButton_.set_sensitive(session_.arrowsEnabled());
}

// currentMatchStyle_ doubles as the record of whether the sheet is installed. updateControls()
// calls this on every redraw, and the comparison keeps a second copy from being added.
void BrowserFindController::showCurrentMatchStyle(bool shown) {
    auto* manager = webkit_web_view_get_user_content_manager(webView_.view());
    if (!manager || shown == static_cast<bool>(currentMatchStyle_)) return;
    if (shown) {
        currentMatchStyle_.reset(webkit_user_style_sheet_new(kCurrentMatchStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                             WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
        webkit_user_content_manager_add_style_sheet(manager, currentMatchStyle_.get());
    } else {
        webkit_user_content_manager_remove_style_sheet(manager, currentMatchStyle_.get());
        currentMatchStyle_.reset();
    }
}

// Besides opening the bar, this selects the whole text so that typing replaces it; showBar() has
// no such step. The focus is grabbed only once the field sits in a window.
void BrowserFindController::show() {
    session_.setText(searchField_.get_text());
    session_.show();
    updateControls();
    if (searchField_.get_root()) searchField_.grab_focus();
    searchField_.select_region(0, -1);
}

void BrowserFindController::showBar() {
    session_.setText(searchField_.get_text());
    session_.showBar();
    updateControls();
    if (searchField_.get_root()) searchField_.grab_focus();
}

void BrowserFindController::hide(bool focusWebView) {
    session_.hide();
    updateControls();
    if (focusWebView && session_.isActive() && container_.get_root()) gtk_widget_grab_focus(webView_.widget());
}

void BrowserFindController::search(bool backwards) {
    session_.setText(searchField_.get_text());
    session_.search(backwards);
}

void BrowserFindController::addOverPage(Gtk::Widget& view) {
    view.set_halign(Gtk::Align::FILL);
    view.set_valign(Gtk::Align::FILL);
    container_.add_overlay(view);
}

void BrowserFindController::removeOverPage(Gtk::Widget& view) {
    if (view.get_parent() == &container_) container_.remove_overlay(view);
}

void BrowserFindController::setActive(bool active) { session_.setActive(active); }

void BrowserFindController::refresh() {
    session_.setText(searchField_.get_text());
    // With the flag cleared, the same text makes find() start a new search and count instead of
    // stepping to the next match.
    engineQueryValid_ = false;
    session_.refresh();
}

// Starts, steps or ends a search, depending on the text. A first find("cat") stores the text,
// starts a search and asks for a count; a second find("cat") only moves to the next match and
// keeps the count; find("cats") starts over. Results come later through the signal handlers, never
// from this call itself.
void BrowserFindController::find(const std::string& query, bool backwards) {
    auto* finder = webkit_web_view_get_find_controller(webView_.view());
    if (query.empty()) {
        // The engine reports nothing for an empty text: answer here, after this call returns.
        engineQueryValid_ = false;
        matchCount_ = -1;
        webkit_find_controller_search_finish(finder);
        // Goes through a weak reference, since the controller may be destroyed before the idle
        // handler runs.
        Glib::signal_idle().connect_once(anchor_.ref().bind([](BrowserFindController& self) { self.session_.resultArrived(false); }));
        return;
    }
    if (engineQueryValid_ && query == engineQuery_) {
        // Same text: step to the next or previous match.
        if (backwards) webkit_find_controller_search_previous(finder);
        else webkit_find_controller_search_next(finder);
        return;
    }
    engineQuery_ = query;
    engineQueryValid_ = true;
    matchCount_ = -1;
    guint options = kFindOptions | (backwards ? WEBKIT_FIND_OPTIONS_BACKWARDS : 0);
    webkit_find_controller_search(finder, query.c_str(), options, kMaxMatches);
    // Goes up once per request, so that countedMatches() can tell older answers from the newest.
    // The count leaves out the backwards flag, as direction does not change the number.
    ++pendingCounts_;
    webkit_find_controller_count_matches(finder, query.c_str(), kFindOptions, kMaxMatches);
}

void BrowserFindController::clearHighlight() {
    engineQueryValid_ = false;
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(webView_.view()));
    // The current match is also the page's selection and would stay marked after the search ends,
    // so it is removed as well. getSelection() can return null, hence the ?. operator.
    webkit_web_view_evaluate_javascript(webView_.view(), "window.getSelection()?.removeAllRanges()", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void BrowserFindController::foundText(WebKitFindController*, guint, gpointer self) {
    static_cast<BrowserFindController*>(self)->session_.resultArrived(true);
}

void BrowserFindController::failedToFind(WebKitFindController*, gpointer self) {
    auto* controller = static_cast<BrowserFindController*>(self);
    // A text that was not found has no match to step from, so asking for it again runs a full
    // search.
    controller->engineQueryValid_ = false;
    controller->session_.resultArrived(false);
}

void BrowserFindController::countedMatches(WebKitFindController*, guint count, gpointer self) {
    auto* controller = static_cast<BrowserFindController*>(self);
    // Counts arrive in the order asked; only the one for the newest text counts.
    if (controller->pendingCounts_ > 0 && --controller->pendingCounts_ > 0) return;
    // With "ca" and "cat" asked in quick succession pendingCounts_ is 2: the answer for "ca"
    // lowers it to 1 and is dropped, the one for "cat" lowers it to 0 and gets here. Anything over
    // 10000 is stored as 10001; cast directly, a count of 4294967295 would turn into -1, the mark
    // for not counted.
    controller->matchCount_ = count > kMaxMatches ? static_cast<int>(kMaxMatches) + 1 : static_cast<int>(count);
    controller->updateControls();
}

void BrowserFindController::loadingChanged(GObject*, GParamSpec*, gpointer self) {
    auto* controller = static_cast<BrowserFindController*>(self);
    bool loading = webkit_web_view_is_loading(controller->webView_.view());
    // A new load replaces the document the engine searched, so the next find() has to start afresh
    // even for the same text.
    if (loading) controller->engineQueryValid_ = false;
    controller->session_.setLoading(loading);
}

}  // namespace quenmar
