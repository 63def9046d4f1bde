/*
 * Lists the visited pages in a window and keeps the list current while its rows are made on a
 * worker thread. Setting up the window or a history change leads to reloadHistory, whose snapshot
 * goes to fill; typing leads to searchChanged. Both end in list, which posts work on the shared
 * model, and the answer comes back through listed to show, which fills the table. Counters on the
 * main thread decide which answers still count, so a request takes its number before its work is
 * posted. Menus, keys and shortcuts end in openPages, copy or deletePages.
 */
#include "open/gtk/HistoryWindowController.h"

#include "data/gtk/FaviconServices.h"
#include "base/UrlText.h"
#include "base/UserDefaults.h"
#include "foundation/Localization.h"
#include "foundation/MainLoopStallLog.h"
#include "foundation/Scheduler.h"
#include "foundation/SequencedWorker.h"
#include "open/BrowserPageOpener.h"
#include "open/StoreHistorySource.h"

namespace quenmar {
namespace {

std::string tr(const char* text) { return QM_TR(text, "History window"); }

// Reads, follows and searches of the window's model, one after another. Its thread is joined at quit.
SequencedWorker& listingWork() {
    // Held by a pointer that is not deleted here, so static destruction at exit does not destroy
    // the worker under work still running.
    static auto* worker = new SequencedWorker();
    return *worker;
}

// An icon that is absent, has no bytes or cannot be decoded gives a null texture. The decoding
// error is caught because GDK reports unreadable image data by throwing.
Glib::RefPtr<Gdk::Texture> cachedFavicon(const Url& url) {
    auto icon = favicons::sharedCache().cachedIcon(url);
    if (!icon || icon->png.empty()) return {};
    try {
        return Gdk::Texture::create_from_bytes(Glib::Bytes::create(icon->png.data(), icon->png.size()));
    } catch (const Glib::Error&) {
        return {};
    }
}

// Packs the addresses as a string array, the variant type "as". It must stay the parameter type
// that addActions declares for openPages, copy and delete; pagesOf is the way back.
Glib::VariantBase pagesVariant(const std::vector<Url>& pages) {
    std::vector<Glib::ustring> texts;
    for (const auto& page : pages) texts.emplace_back(page.str());
    return Glib::Variant<std::vector<Glib::ustring>>::create(texts);
}

// Texts that do not parse as an address are left out, so the result can be shorter than the array.
// A null parameter gives an empty list, while a variant of another type makes cast_dynamic throw.
std::vector<Url> pagesOf(const Glib::VariantBase& parameter) {
    std::vector<Url> pages;
    if (!parameter) return pages;
    for (const auto& text : Glib::VariantBase::cast_dynamic<Glib::Variant<std::vector<Glib::ustring>>>(parameter).get()) {
        if (auto url = Url::parse(text)) pages.push_back(*url);
    }
    return pages;
}

}  // namespace

std::shared_ptr<HistoryWindowController> HistoryWindowController::shared() {
    // The constructor is protected, which rules out make_shared. A shared_ptr must own the object
    // all the same: weak_from_this, used by the callbacks below, gives an empty pointer otherwise.
    static std::shared_ptr<HistoryWindowController> instance(new HistoryWindowController());
    return instance;
}

HistoryWindowController::HistoryWindowController() : history_(&StoreHistorySource::shared()) {
    // The opener is asked for at each opening, so one installed after this window was made is used
    // too. With none installed, opening does nothing.
    onOpen = [](const Url& url) {
        if (auto* opener = BrowserPageOpener::installed()) opener->openInBrowserWindow(url);
    };
    favicon = cachedFavicon;
}

HistoryWindowController::~HistoryWindowController() {
    // The source is told about this object by reference and may outlive it, so the registration
    // has to end here. The surface connection is cut by hand because a sigc::connection does not
    // disconnect when destroyed.
    if (observesHistory_) history_->removeObserver(*this);
    surfaceState_.disconnect();
}

// Before the window is set up only the pointer changes, and setupWindow registers with whatever
// source is set by then. Afterwards the registration moves along, and history_ is replaced last
// because the old source is still needed for the removal.
void HistoryWindowController::setHistory(HistorySource& history) {
    if (observesHistory_) {
        history_->removeObserver(*this);
        history.addObserver(*this);
    }
    history_ = &history;
}

void HistoryWindowController::showHistory() {
    auto controller = shared();
    auto* window = controller->window();
    if (!window) return;
    // Changes that came while the window was hidden or minimized only left a flag, so they are
    // read now. Reading before unminimize clears the flag, which keeps the handler in
    // watchMinimizing from reading a second time.
    if (controller->needsReload_) controller->reloadHistory();
    if (controller->isMinimized()) window->unminimize();
    window->present();
}

std::unique_ptr<Gtk::Window> HistoryWindowController::makeWindow() {
    auto window = std::make_unique<Gtk::ApplicationWindow>();
    // Joining the application gives the window the menu commands' shortcuts (Copy, Find).
    if (auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default())) window->set_application(application);
    window->set_show_menubar(false);
    window->set_title(tr("History"));
    window->set_name("history-window");
    window->set_default_size(760, 520);
    window->set_size_request(560, 320);
    // Closing keeps the window, its list and its search text for the next Show History.
    window->set_hide_on_close(true);

    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    // An empty title widget keeps the header bar from showing the window's title, which is still
    // set for the window list.
    header->set_title_widget(*Gtk::make_managed<Gtk::Box>());
    // The search entry is no GtkEntry: its placeholder is a property of its own.
    g_object_set(searchField_.gobj(), "placeholder-text", tr("Search History").c_str(), nullptr);
    searchField_.set_name("history-search");
    gtk_accessible_update_property(GTK_ACCESSIBLE(searchField_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, tr("Search History").c_str(), -1);
    searchField_.set_size_request(240, -1);
    // The plain changed signal comes at once for every edit, unlike the entry's delayed
    // search-changed. Fast typing therefore queues several searches, and the work in list skips
    // those already overtaken.
    searchField_.signal_changed().connect([this] { searchChanged(); });
    auto searchKeys = Gtk::EventControllerKey::create();
    // The capture phase sees the key before the text widget inside the entry does, which could
    // otherwise use the arrow itself.
    searchKeys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    searchKeys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return searchKeyPressed(keyval, state); }, false);
    searchField_.add_controller(searchKeys);

    auto clearMenu = Gio::Menu::create();
    auto ages = Gio::Menu::create();
    for (int days : {1, 3, 7, 30}) {
        // Any number not named in this chain gets the 30 day title. Adding 14 to the loop alone
        // would show "Older than 30 days" on an item that clears with 14.
        const char* title = days == 1 ? "Older than 1 day" : days == 3 ? "Older than 3 days" : days == 7 ? "Older than 7 days" : "Older than 30 days";
        auto item = Gio::MenuItem::create(tr(title), "");
        // The target is a 32-bit integer because the "clear" action is declared with that type;
        // GTK disables a menu item whose target type differs.
        item->set_action_and_target("history.clear", Glib::Variant<gint32>::create(days));
        ages->append_item(item);
    }
    clearMenu->append_section(ages);
    auto all = Gio::Menu::create();
    all->append(tr("All History"), "history.clearAll");
    clearMenu->append_section(all);
    clearButton_.set_label(tr("Clear History"));
    clearButton_.set_menu_model(clearMenu);
    clearButton_.set_name("history-clear");
    gtk_accessible_update_property(GTK_ACCESSIBLE(clearButton_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, tr("Clear History").c_str(), -1);
    // Widgets packed at the end line up from the outer edge inwards, so the button stands
    // outermost and the search field beside it.
    header->pack_end(clearButton_);
    header->pack_end(searchField_);
    window->set_titlebar(*header);

    // The table is a member of this controller, so callbacks holding a shared pointer would keep
    // the controller alive for good. They hold a weak one and do nothing once it is gone.
    std::weak_ptr<QMWindowController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<HistoryWindowController>(weak.lock()); };
    table_.onOpen = [self] {
        if (auto controller = self()) controller->openPages(controller->selectedURLs());
    };
    table_.onDelete = [self] {
        if (auto controller = self()) controller->deletePages(controller->selectedURLs());
    };
    // A double click goes by the clicked row through urls, while the open and delete keys above
    // take the selection.
    table_.onDoubleClick = [self](long row) {
        if (auto controller = self()) controller->openPages(controller->urls(row));
    };
    table_.menuForRow = [self](long row) {
        auto controller = self();
        return controller ? controller->menu(row) : Glib::RefPtr<Gio::MenuModel>{};
    };
    table_.iconFor = [self](const Url& url) {
        auto controller = self();
        return controller && controller->favicon ? controller->favicon(url) : Glib::RefPtr<Gdk::Texture>{};
    };
    window->set_child(table_.widget());
    addActions(*window);
    searchField_.grab_focus();
    // A size saved earlier under this name replaces the default one.
    frameAutosave_ = std::make_unique<FrameAutosave>(*window, "QuenmarHistory", UserDefaults::standard());
    return window;
}

void HistoryWindowController::addActions(Gtk::Window& window) {
    auto group = Gio::SimpleActionGroup::create();
    // The names registered here, with the "history" prefix given to the group below, are the ones
    // the menus refer to. Renaming one side alone leaves its menu item disabled.
    group->add_action_with_parameter("clear", Glib::VARIANT_TYPE_INT32, [this](const Glib::VariantBase& value) {
        history_->clear(Glib::VariantBase::cast_dynamic<Glib::Variant<gint32>>(value).get());
    });
    // No number of days means no age limit, hence the whole history.
    group->add_action("clearAll", [this] { history_->clear(std::nullopt); });
    const auto pages = Glib::VariantType("as");
    group->add_action_with_parameter("openPages", pages, [this](const Glib::VariantBase& value) { openPages(pagesOf(value)); });
    group->add_action_with_parameter("copy", pages, [this](const Glib::VariantBase& value) { copy(pagesOf(value)); });
    group->add_action_with_parameter("delete", pages, [this](const Glib::VariantBase& value) { deletePages(pagesOf(value)); });
    window.insert_action_group("history", group);

    // The main menu's Copy and Find: text of the search field is copied as text.
    auto* actions = dynamic_cast<Gtk::ApplicationWindow*>(&window);
    if (!actions) return;
    actions->add_action("copy", [this, &window] {
        auto* focus = window.get_focus();
        // The focus of a search entry lies on a text widget inside it, not on the entry itself, so
        // the parents are walked until the entry is met. The copy action is then activated on the
        // focused widget, which holds the selected text.
        for (auto* widget = focus; widget; widget = widget->get_parent()) {
            if (widget == &searchField_) {
                focus->activate_action("clipboard.copy");
                return;
            }
        }
        copy(selectedURLs());
    });
    actions->add_action("performFindPanelAction", [this] { focusSearch(); });
}

void HistoryWindowController::setupWindow() {
    QMWindowController::setupWindow();
    std::weak_ptr<QMWindowController> weak = weak_from_this();
    // The exchange registers the observer once even if setup runs again. Registering comes before
    // the first read, so a change made between the two is still reported.
    if (!std::exchange(observesHistory_, true)) history_->addObserver(*this);
    watchMinimizing();
    reloadHistory();
}

// Only a window on screen is read again at once. Otherwise any number of changes leave one flag,
// and the next showing or unminimizing pays for a single read. The loaded check comes first so
// that a change does not ask for a window nobody opened.
void HistoryWindowController::historyDidChange() {
    auto* window = isWindowLoaded() ? this->window() : nullptr;
    if (window && window->get_visible() && !isMinimized()) reloadHistory();
    else needsReload_ = true;
}

void HistoryWindowController::watchMinimizing() {
    auto* window = this->window();
    if (!window) return;
    std::weak_ptr<QMWindowController> weak = weak_from_this();
    // The surface exists only once the window is realized, and a window realized again gets a new
    // one. The connection to the earlier surface is therefore dropped before the new one is
    // watched.
    window->signal_realize().connect([weak, window] {
        auto controller = std::static_pointer_cast<HistoryWindowController>(weak.lock());
        auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(window->get_surface());
        if (!controller || !toplevel) return;
        controller->surfaceState_.disconnect();
        controller->surfaceState_ = toplevel->property_state().signal_changed().connect([weak] {
            auto controller = std::static_pointer_cast<HistoryWindowController>(weak.lock());
            if (!controller) return;
            // The state also changes for focus, maximizing and the like. Comparing with
            // wasMinimized_ picks out the one step from minimized to not minimized.
            const bool minimized = controller->isMinimized();
            // Back from the dock: catch up with changes made meanwhile.
            if (controller->wasMinimized_ && !minimized && controller->needsReload_) controller->reloadHistory();
            controller->wasMinimized_ = minimized;
        });
    });
}

bool HistoryWindowController::isMinimized() {
    if (!isWindowLoaded() || !window()) return false;
    // Before the window is realized there is no surface, the cast gives null and the answer is
    // false.
    auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(window()->get_surface());
    return toplevel && (toplevel->get_state() & Gdk::Toplevel::State::MINIMIZED) == Gdk::Toplevel::State::MINIMIZED;
}

std::string HistoryWindowController::query() const { return url_text::trimmed(searchField_.get_text().raw()); }

void HistoryWindowController::reloadHistory() {
    // Cleared before the read and not in its answer: a change reported meanwhile to a hidden
    // window sets it again and is not lost.
    needsReload_ = false;
    // The answer carries this number. If reload 4 answers after reload 5 was asked for, 4 differs
    // from reloadGeneration_ and its snapshot is dropped.
    const auto generation = ++reloadGeneration_;
    std::weak_ptr<QMWindowController> weak = weak_from_this();
    auto loaded = [weak, generation](HistorySnapshot items) {
        auto controller = std::static_pointer_cast<HistoryWindowController>(weak.lock());
        if (!controller || generation != controller->reloadGeneration_) return;
        controller->fill(items);
    };
    // The history read at launch or by another window is shared; a first read happens off the main thread.
    if (auto cached = history_->cached()) return loaded(std::move(cached));
    history_->load(std::move(loaded));
}

void HistoryWindowController::fill(const HistorySnapshot& items) {
    // The position is taken from the listing still on screen, before anything replaces it. The
    // work turns this anchor into a scroll position for the new rows.
    const auto anchor = history_list::scrollAnchor(*listing_.rows, *listing_.layout, table_.visibleTop());
    const double pageSize = table_.pageSize();
    // A visit changes a few items of a long history: the rows of the others stay as they are.
    auto changes = given_ && items ? history_->changesSince(given_) : std::nullopt;
    // The changes are used only if they lead to exactly the list being shown. If they end at
    // another list, the model reads everything again instead of following them.
    if (changes && changes->list != items) changes.reset();
    // given_ moves on only after changesSince has used its old value. The old list may be held by
    // nothing else, and freeing a long one here would hold up the main loop.
    releaseInBackground(std::exchange(given_, items));
    // The query, the selection and the page size are read now and captured by value, since GTK
    // widgets may be used only on the main thread and the work runs elsewhere.
    list(Request::reload, [items, changes = std::move(changes), now = SystemClock::shared().now(), query = query(), selected = selectedURLs(), anchor,
                           pageSize](HistoryWindowModel& model) {
        // A null snapshot is read as an empty history.
        static const HistoryList none;
        auto applied = changes ? model.follow(changes->changes, now, query, selected) : model.reload(items ? *items : none, now, query, selected);
        auto listing = model.listing(std::move(applied));
        if (anchor) listing.restoredTop = history_list::restoredScroll(*listing.rows, *listing.layout, *anchor, pageSize);
        return listing;
    });
}

void HistoryWindowController::list(Request request, std::function<HistoryListing(HistoryWindowModel&)> work) {
    // Both counters are set before the work is posted: the work compares its number with
    // latestRequest_, and listed compares it with requestedGeneration_. Reloads and searches share
    // this count, so whichever was asked for last wins.
    const auto generation = ++requestedGeneration_;
    latestRequest_->store(generation);
    std::weak_ptr<QMWindowController> weak = weak_from_this();
    listingWork().postWithPlainReply(
        [model = model_, latest = latestRequest_, request, generation, work = std::move(work)]() -> std::optional<HistoryListing> {
            // Whatever was asked for since lists the rows for the search text then: this search's rows would
            // not be shown. A reload is never skipped: the model follows the history through every one.
            if (request == Request::search && latest->load() != generation) return std::nullopt;
            return work(*model);
        },
        [weak, request, generation](std::optional<HistoryListing> listing) {
            // If the controller is gone, the rows are still freed away from the main loop.
            auto controller = std::static_pointer_cast<HistoryWindowController>(weak.lock());
            if (controller) controller->listed(request, generation, std::move(listing));
            else if (listing) releaseInBackground(std::move(*listing));
        });
}

void HistoryWindowController::listed(Request request, std::uint64_t generation, std::optional<HistoryListing> listing) {
    // No listing means the search was skipped for a later request, which brings its own answer.
    if (!listing) return;
    const MainLoopSection section("history-window-rows");
    // The list's items made for visits read again or gone are of no use any more, whichever listing is shown.
    if (listing->reloads != forgottenReloads_) {
        // Another count means the model read everything again since the last answer, so all items
        // made for visits go. With the same count, only the visits this listing names are dropped.
        forgottenReloads_ = listing->reloads;
        table_.forgetVisits();
    } else {
        table_.forgetVisits(listing->droppedVisits);
    }
    // Only the latest listing asked for is shown: an earlier one would show a search text no longer typed.
    if (generation != requestedGeneration_) return releaseInBackground(std::move(*listing));
    shownGeneration_ = generation;
    // Read before the listing is moved into show.
    const auto restoredTop = listing->restoredTop;
    show(std::move(*listing));
    // A search jumps to the first selected row, or to the top with no selection. A reload puts
    // back the place the user was reading.
    if (request == Request::search) {
        if (listing_.rows->empty()) return;
        const auto selection = table_.selectedRows();
        table_.scrollToRow(selection.empty() ? 0 : selection.front());
        return;
    }
    if (!restoredTop) return;
    table_.setVisibleTop(*restoredTop);
    // The list sizes its new rows at the next layout; the position is set again once it has.
    std::weak_ptr<QMWindowController> weak = weak_from_this();
    // Another listing may have replaced the rows before this runs, so the controller and the rows
    // are checked again.
    MainLoopScheduler::shared().post([weak, target = *restoredTop] {
        auto controller = std::static_pointer_cast<HistoryWindowController>(weak.lock());
        if (controller && !controller->listing_.rows->empty()) controller->table_.setVisibleTop(target);
    });
}

void HistoryWindowController::waitUntilListsAreMade() { listingWork().waitUntilIdle(); }

void HistoryWindowController::show(HistoryListing listing) {
    // The focused row may be replaced: the keyboard stays in the list, on the selection.
    const bool listHadFocus = table_.hasFocus();
    // The table gets the rows, layout and selection of the same listing that becomes listing_
    // below. Row numbers from the table are looked up in listing_, so the two must change together
    // without returning to the main loop between them.
    table_.setRows(listing.rows, listing.layout, listing.applied.selection);
    if (listHadFocus && !listing.applied.selection.empty()) table_.focusRow(listing.applied.selection.front());
    table_.emptyLabel().set_text(listing.applied.emptyText);
    table_.emptyLabel().set_visible(!listing.applied.emptyLabelHidden);
    clearButton_.set_sensitive(listing.applied.clearEnabled);
    // The listing replaced holds a long history's rows.
    releaseInBackground(std::exchange(listing_, std::move(listing)));
}

void HistoryWindowController::searchChanged() {
    // The history is not read again: the model filters what it already holds. A reload still
    // waiting ahead of this search runs first on the same worker, so the search sees its result.
    list(Request::search, [query = query(), now = SystemClock::shared().now(), selected = selectedURLs()](HistoryWindowModel& model) {
        return model.listing(model.applyRows(query, now, selected));
    });
}

bool HistoryWindowController::searchKeyPressed(guint keyval, Gdk::ModifierType state) {
    if (keyval != GDK_KEY_Down && keyval != GDK_KEY_KP_Down) return false;
    // Only Shift, Control and Alt leave the key to the entry; Caps Lock or Num Lock does not get
    // in the way.
    if ((state & (Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK)) != Gdk::ModifierType{})
        return false;
    // The first rows can be day headings, so the first row with a visit is looked up. With none,
    // the key goes on to the entry.
    const auto first = listing_.firstVisitRow();
    if (!first) return false;
    auto selection = table_.selectedRows();
    if (selection.empty()) {
        table_.select({*first});
        selection = {*first};
    }
    table_.focusRow(selection.front());
    return true;
}

std::vector<Url> HistoryWindowController::selectedURLs() const { return listing_.urls(table_.selectedRows()); }

// The clicked row and the selection both go to urlsForRow, which decides what the click stands
// for. Double click and context menu share this, so they act on the same pages for the same row.
std::vector<Url> HistoryWindowController::urls(long row) const {
    const auto selection = table_.selectedRows();
    const std::set<long> selectedRows(selection.begin(), selection.end());
    return history_list::urlsForRow(*listing_.rows, row, listing_.urls(selection), selectedRows);
}

Glib::RefPtr<Gio::MenuModel> HistoryWindowController::menu(long row) {
    // The pages are fixed in the items' targets now. A reload while the menu is open can move the
    // rows without changing what its items act on.
    const auto pages = urls(row);
    if (pages.empty()) return {};
    auto menu = Gio::Menu::create();
    auto first = Gio::Menu::create();
    auto open = Gio::MenuItem::create(tr("Open"), "");
    open->set_action_and_target("history.openPages", pagesVariant(pages));
    first->append_item(open);
    auto copyItem = Gio::MenuItem::create(tr("Copy URL"), "");
    copyItem->set_action_and_target("history.copy", pagesVariant(pages));
    first->append_item(copyItem);
    auto second = Gio::Menu::create();
    auto remove = Gio::MenuItem::create(tr("Delete"), "");
    remove->set_action_and_target("history.delete", pagesVariant(pages));
    second->append_item(remove);
    menu->append_section(first);
    menu->append_section(second);
    return menu;
}

void HistoryWindowController::openPages(const std::vector<Url>& targets) {
    for (const auto& url : targets) {
        if (onOpen) onOpen(url);
    }
}

void HistoryWindowController::copy(const std::vector<Url>& targets) {
    // With nothing selected the clipboard keeps what it had.
    if (targets.empty()) return;
    auto display = Gdk::Display::get_default();
    if (!display) return;
    display->get_clipboard()->set_text(history_list::clipboardText(targets));
}

void HistoryWindowController::deletePages(const std::vector<Url>& targets) {
    if (targets.empty()) return;
    // The reload that follows the change selects the next remaining page, whenever the change arrives;
    // the note goes to the model before any reload asked for later.
    listingWork().post([model = model_, targets] { model->noteDeletion(targets); });
    // No row is taken out here; the table changes through historyDidChange once the source reports
    // the removal.
    history_->remove(targets);
}

void HistoryWindowController::focusSearch() {
    if (!isWindowLoaded() || !window()) return;
    searchField_.grab_focus();
}

}  // namespace quenmar
