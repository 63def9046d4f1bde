#include "open/gtk/QuickOpenPanel.h"

#include "base/BrowserSettings.h"
#include "data/HistoryStore.h"
#include "data/PinnedSites.h"
#include "data/SystemService.h"
#include "data/gtk/CreateAppWindowController.h"
#include "foundation/Localization.h"
#include "foundation/gtk/ContextClick.h"
#include "foundation/gtk/MenuPerOpening.h"
#include "foundation/MainLoopStallLog.h"
#include "foundation/SequencedWorker.h"
#include "open/QuickOpenLayout.h"
#include "open/SavedLinkLibrary.h"
#include "open/gtk/QuickOpenResultsList.h"
#include "open/gtk/QuickOpenViews.h"

namespace quenmar {

namespace {
constexpr const char* kQuickOpenComment = "Website search and recent websites";
// A keystroke lists this many history rows at once (pages of them), the rest in turns of the main loop
// through this many history entries each: a search from scratch through a long history, its pages cold
// after the process forked, would hold the keystroke's frame back.
constexpr std::size_t kRowsAtOnce = 64;
constexpr std::size_t kEntriesPerTurn = 2048;
}

struct QuickOpenWidgets {
    // The rows shown, refilled in place on every keystroke (see QuickOpenIndex::results); the list reads them.
    QuickOpenResults results;
    QuickOpenResultsList* list = nullptr;  // owned by the scroller
    Glib::RefPtr<Gio::SimpleActionGroup> actions;
    MenuPerOpening menu;
    // Drops the rows a refill replaced once the frame showing the new ones is drawn.
    sigc::connection dropReplaced;
    // Lists the rows a search left for later.
    sigc::connection listRest;
    ~QuickOpenWidgets() {
        dropReplaced.disconnect();
        listRest.disconnect();
    }
};

QuickOpenPanel::QuickOpenPanel() : widgets_(std::make_unique<QuickOpenWidgets>()) {}

QuickOpenPanel::~QuickOpenPanel() {
    if (historyIndex) historyIndex->removeObserver(*this);
    startPreparing_.disconnect();
}

void QuickOpenPanel::quickOpenHistoryDidChange() {
    if (isVisible()) historyPrepared();
}

bool QuickOpenPanel::isVisible() const { return overlay_ && overlay_->get_visible(); }

Gtk::Widget* QuickOpenPanel::view() const { return overlay_; }

void QuickOpenPanel::hide() {
    if (overlay_) overlay_->set_visible(false);
}

void QuickOpenPanel::attach(Gtk::Overlay& content) {
    overlay_ = Gtk::make_managed<QuickOpenOverlay>();
    overlay_->set_visible(false);
    content.add_overlay(*overlay_);
    build();
    observeSources();
}

void QuickOpenPanel::build() {
    auto& o = *overlay_;
    o.searchIcon.set_from_icon_name("edit-find-symbolic");
    o.searchIcon.set_pixel_size(22);
    o.searchIcon.set_opacity(0.7);
    o.searchField.set_name("quick-open-entry");
    o.searchField.set_placeholder_text(QM_TR("Search or enter a website", kQuickOpenComment));
    o.searchField.add_css_class("quick-open-field");
    o.searchField.set_has_frame(false);
    o.returnHint.set_text("\u21B5");
    o.returnHint.add_css_class("quick-open-return");
    o.sectionLabel.set_text(QM_TR("Recent websites", kQuickOpenComment));
    o.sectionLabel.set_xalign(0);
    o.sectionLabel.add_css_class("quick-open-section");
    o.keyboardHint.set_text(QM_TR("\u2191\u2193 Navigate     \u21E5 Complete     \u21B5 Open", kQuickOpenComment));
    o.keyboardHint.set_xalign(0);
    o.keyboardHint.add_css_class("quick-open-keys");
    o.emptyLabel.set_text(QM_TR("Your recently opened websites will appear here.", kQuickOpenComment));
    o.emptyLabel.set_wrap(true);
    o.emptyLabel.set_lines(2);
    o.emptyLabel.set_justify(Gtk::Justification::CENTER);
    o.emptyLabel.add_css_class("quick-open-empty");
    o.onDismiss = [this] { cancel(); };

    auto& w = *widgets_;
    w.list = Gtk::make_managed<QuickOpenResultsList>();
    w.list->set_name("quick-open-list");
    w.list->add_css_class("quick-open-list");
    const auto accessibleName = QM_TR("Website suggestions and recent websites", kQuickOpenComment);
    gtk_accessible_update_property(GTK_ACCESSIBLE(w.list->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, accessibleName.c_str(), -1);
    w.list->showRows(w.results.head, &w.results.history);
    o.scroller.set_child(*w.list);
    o.scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    o.scroller.set_has_frame(false);

    w.list->onSelectionChanged = [this] {
        const int row = selectedRow();
        const auto& rows = widgets_->results;
        selectedItem_ = row >= 0 && row < static_cast<int>(rows.size()) ? rows[row]->item : nullptr;
    };
    w.list->onActivate = [this] { openSelection(); };

    auto fieldKeys = Gtk::EventControllerKey::create();
    fieldKeys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    fieldKeys->signal_key_pressed().connect([this](guint keyval, guint, Gdk::ModifierType) { return handleKey(keyval, false); }, false);
    o.searchField.add_controller(fieldKeys);
    auto listKeys = Gtk::EventControllerKey::create();
    listKeys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    listKeys->signal_key_pressed().connect([this](guint keyval, guint, Gdk::ModifierType) { return handleKey(keyval, true); }, false);
    w.list->add_controller(listKeys);
    textEdited_ = o.searchField.signal_changed().connect([this] {
        // Text set while hidden is listed when the panel is shown.
        if (isVisible()) rebuild(false);
    });

    // The row menu: for the row under the pointer, else for the selected row.
    w.actions = Gio::SimpleActionGroup::create();
    for (const char* name : {"open", "copy", "make-app", "remove"}) {
        w.actions->add_action(name, [this, name = std::string(name)] { runMenuAction(name); });
    }
    o.insert_action_group("quickopen", w.actions);
    w.list->add_controller(makeContextClick([this](double x, double y) {
        int row = widgets_->list->rowAt(y);
        if (row < 0) row = selectedRow();
        showMenu(row, x, y);
    }));
}

void QuickOpenPanel::observeSources() {
    if (!historyIndex) historyIndex = &QuickOpenHistoryIndex::shared();
    // Started once the window's start is done, so that the first search finds most of a long history ready;
    // not during the start, where reading a long history holds the stores' lock that the start waits for.
    startPreparing_ = Glib::signal_idle().connect(
        [this] {
            historyIndex->prepare(searchSettings());
            return false;
        },
        Glib::PRIORITY_LOW);
    // A hidden panel takes in what changed only when it is shown again.
    historyIndex->addObserver(*this);
    auto& center = NotificationCenter::defaultCenter();
    auto reload = [this](const Notification&) {
        if (!isVisible()) return;
        reloadSources();
        rebuild(true);
    };
    observations_.push_back(center.addObserver(kPinnedSitesDidChange, reload));
    observations_.push_back(center.addObserver(kSavedLinksDidChange, reload));
    observations_.push_back(center.addObserver(kBrowserSettingsDidChange, [this](const Notification&) {
        historyIndex->prepare(searchSettings());
        if (isVisible()) rebuild(false);
    }));
}

QuickOpenSearchSettings QuickOpenPanel::searchSettings() const {
    auto& settings = BrowserSettings::shared();
    return {settings.searchEngine(), settings.customSearchURLTemplate()};
}

void QuickOpenPanel::historyPrepared() {
    const MainLoopSection section("quick-open-history");
    historyIndex->release(index_.setHistory(historyIndex->current()));
    rebuild(true);
}

void QuickOpenPanel::reloadSources() {
    startPreparing_.disconnect();
    historyIndex->prepare(searchSettings());
    historyIndex->release(index_.setHistory(historyIndex->current()));
    if (auto data = SystemService::dataDirectory("Data")) index_.setPinnedSites(pinsOrNone(PinnedSitesStore::forFolder(*data).pins()));
    else index_.setPinnedSites({});
    index_.setSavedLinks(flattenedLinks(SavedLinkLibrary::shared().links()));
}

void QuickOpenPanel::show(const std::optional<std::string>& text) {
    if (!overlay_) return;
    reloadSources();
    // One listing for the text shown, not one for the change of text and another after it.
    textEdited_.block();
    overlay_->searchField.set_text(text.value_or(""));
    textEdited_.unblock();
    rebuild(false);
    overlay_->set_visible(true);
    overlay_->searchField.grab_focus();
    // All selected with the cursor at the start: a long address shows from its beginning.
    overlay_->searchField.select_region(-1, 0);
}

void QuickOpenPanel::rebuild(bool preservingSelection) {
    const MainLoopSection section("quick-open-rebuild");
    if (!overlay_) return;
    auto& w = *widgets_;
    QuickOpenRowRef remembered;
    int rememberedRow = -1;
    if (preservingSelection) {
        rememberedRow = selectedRow();
        if (rememberedRow >= 0 && rememberedRow < static_cast<int>(w.results.size())) remembered = w.results[rememberedRow];
    }
    index_.setSearchSettings(searchSettings());
    auto& results = w.results;
    // A change of the history or of the sources lists every row, so that the selected entry is found again.
    index_.results(overlay_->searchField.get_text(), results, preservingSelection ? 0 : kRowsAtOnce);
    const bool empty = results.empty();
    overlay_->sectionLabel.set_text(results.showsRecentTitle ? QM_TR("Recent websites", kQuickOpenComment) : QM_TR("Suggestions", kQuickOpenComment));
    overlay_->emptyLabel.set_visible(empty);
    overlay_->scroller.set_visible(!empty);
    overlay_->keyboardHint.set_visible(!empty);
    w.list->showRows(results.head, &results.history, !results.complete);
    selectedItem_.reset();
    select(rowToSelectAmong(results, remembered, rememberedRow));
    overlay_->setRowCount(results.size());
    if (!results.complete && !w.listRest.connected()) {
        // Begun once the frame showing the first rows is drawn: an idle now would run while the frame clock
        // waits for its time slot and hold the frame back.
        auto clock = overlay_->get_frame_clock();
        const auto listOn = [this] { return listMoreRows(); };
        if (!clock) w.listRest = Glib::signal_idle().connect(listOn);
        else
            w.listRest = clock->signal_paint().connect(
                [&w, listOn] {
                    w.listRest.disconnect();
                    w.listRest = Glib::signal_idle().connect(listOn);
                },
                true);
    }
    if (!results.replaced.empty() && !w.dropReplaced.connected()) {
        // Not in an idle: while the frame clock waits for its time slot the main loop is idle, so an idle
        // would run before the frame and hold it back.
        auto clock = overlay_->get_frame_clock();
        if (!clock) results.replaced.clear();
        else
            // After the window's own paint handler, which draws the frame.
            w.dropReplaced = clock->signal_paint().connect(
                [&w] {
                    // A long history's rows: letting go of them touches every one.
                    releaseInBackground(std::exchange(w.results.replaced, {}));
                    w.dropReplaced.disconnect();
                },
                true);
    }
}

bool QuickOpenPanel::listMoreRows() {
    const MainLoopSection section("quick-open-more-rows");
    auto& w = *widgets_;
    const auto before = w.results.size();
    const bool done = index_.resume(w.results, kEntriesPerTurn);
    // Also once complete without rows added: the scroll range kept for them ends at the last row.
    if (w.results.size() != before || done) {
        w.list->rowsAdded(!done);
        overlay_->setRowCount(w.results.size());
    }
    return !done;
}

int QuickOpenPanel::selectedRow() const { return widgets_->list->selectedRow(); }

void QuickOpenPanel::select(int row) {
    auto& w = *widgets_;
    const auto& rows = w.results;
    w.list->select(row);
    selectedItem_ = row >= 0 && row < static_cast<int>(rows.size()) ? rows[row]->item : nullptr;
}

void QuickOpenPanel::openSelection() {
    if (!selectedItem_) {
        overlay_->error_bell();
        return;
    }
    if (onChoose && !onChoose(selectedItem_)) overlay_->error_bell();
}

void QuickOpenPanel::completeSelection() {
    if (!selectedItem_) return;
    // Not an edit: the rows stay until the next keystroke.
    auto& field = overlay_->searchField;
    const auto content = selectedItem_->content();
    textEdited_.block();
    field.set_text(content);
    textEdited_.unblock();
    field.grab_focus();
    field.set_position(-1);
    field.select_region(-1, -1);
}

void QuickOpenPanel::cancel() {
    selectedItem_.reset();
    if (onCancel) onCancel();
}

bool QuickOpenPanel::handleKey(guint keyval, bool fromList) {
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        openSelection();
        return true;
    case GDK_KEY_Escape:
        cancel();
        return true;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
        completeSelection();
        return true;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        if (fromList) return false;
        select(std::max(selectedRow() - 1, 0));
        return true;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        if (fromList) return false;
        select(std::min(selectedRow() + 1, static_cast<int>(widgets_->results.size()) - 1));
        return true;
    default:
        return false;
    }
}

void QuickOpenPanel::showMenu(int row, double x, double y) {
    auto& w = *widgets_;
    const auto& rows = w.results;
    if (row < 0 || row >= static_cast<int>(rows.size())) {
        contextRow_.reset();
        return;
    }
    // A copy: a listed history row keeps its whole history, which the menu need not hold on to.
    contextRow_ = std::make_shared<const QuickOpenRow>(*rows[row]);
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    menu->append_section(section);
    for (auto action : quickOpenMenu(contextRow_->source)) {
        switch (action) {
        case QuickOpenMenuAction::open: section->append(QM_TR("Open", kQuickOpenComment), "quickopen.open"); break;
        case QuickOpenMenuAction::copyAddress: section->append(QM_TR("Copy Address", kQuickOpenComment), "quickopen.copy"); break;
        case QuickOpenMenuAction::makeApp: section->append(QM_TR("Make an App", kQuickOpenComment), "quickopen.make-app"); break;
        case QuickOpenMenuAction::separator:
            section = Gio::Menu::create();
            menu->append_section(section);
            break;
        case QuickOpenMenuAction::removeFromRecents: section->append(QM_TR("Remove from Recents", kQuickOpenComment), "quickopen.remove"); break;
        }
    }
    w.menu.popup(*w.list, menu, Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
}

void QuickOpenPanel::runMenuAction(const std::string& name) {
    auto row = contextRow_;
    if (name == "open") {
        if (!row) {
            selectedItem_.reset();
            overlay_->error_bell();
            return;
        }
        selectedItem_ = row->item;
        openSelection();
        return;
    }
    if (!row) return;
    if (name == "copy") {
        overlay_->get_clipboard()->set_text(row->item->content());
    } else if (name == "make-app") {
        CreateAppWindowController::show(row->item);
    } else if (name == "remove" && row->source == QuickOpenSource::recent) {
        // The history store announces the change; the rows follow.
        auto item = row->item;
        SystemService::updateHistory([item](HistoryList& list) {
            return SystemService::removeHistoryEntries(list, [&](const QMItem& entry) { return entry.isSameEntry(*item); });
        });
    }
}

}  // namespace quenmar
