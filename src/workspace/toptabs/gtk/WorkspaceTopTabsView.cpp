/*
 * Shows the tabs and toolbar buttons of the strip, places them and runs the dragging of tabs.
 * updateTopTabs keeps one item per tab id, and each allocation works out all frames afresh and
 * stores them in layout_, which the separators, icon frames, More Tabs list and drag start read
 * afterwards. Changes of state therefore only queue an allocation and move nothing themselves. A
 * drag runs through beginReordering, moveReordering and endReordering; while reorder_ is set it
 * decides the order on screen, but tabs_ changes only when a new presentation arrives.
 */
#include "workspace/toptabs/gtk/WorkspaceTopTabsView.h"

#include <algorithm>

#include "base/BrowserShortcuts.h"
#include "base/gtk/PointerAndPlacement.h"
#include "foundation/Localization.h"
#include "foundation/gtk/ContextClick.h"
#include "foundation/gtk/PopoverTooltips.h"
#include "workspace/chrome/TabSummaryTexts.h"
#include "workspace/chrome/gtk/ChromeDrawing.h"
#include "workspace/chrome/gtk/WorkspaceWindowDragging.h"
#include "workspace/sidebar/gtk/SidebarStyle.h"
#include "workspace/toptabs/TopTabItemLayout.h"
#include "workspace/toptabs/TopTabStripTexts.h"
#include "workspace/toptabs/gtk/TopTabStyle.h"

namespace quenmar {
namespace {


// The buttons show only a symbol, so the tooltip text also becomes the name a screen reader
// speaks. The -1 ends the property list.
void setTooltip(Gtk::Widget& widget, const std::string& text) {
    widget.set_tooltip_text(text);
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

// The action is held by reference, not copied: a callback assigned after construction is the one
// that runs, and an empty one does nothing. The function passed in must therefore live as long as
// the button.
void toolbarButton(Gtk::Button& button, const char* name, const std::string& label, std::string_view symbol,
                   std::function<void()>& action, Gtk::Widget& parent) {
    // A button that already brings its own child keeps it.
    if (button.get_child() == nullptr) setUpSymbolButton(button, name, symbol, 16);
    button.set_name(name);
    button.set_has_frame(false);
    button.set_focus_on_click(false);
    setTooltip(button, label);
    button.signal_clicked().connect([&action] {
        if (action) action();
    });
    button.set_parent(parent);
}

// The monotonic clock does not jump when the system time is set, so a slide cannot skip or run
// backwards. It counts microseconds: 2500000 becomes 2.5.
double nowSeconds() { return double(g_get_monotonic_time()) / G_USEC_PER_SEC; }

}  // namespace

WorkspaceTopTabsView::WorkspaceTopTabsView() {
    ensureSidebarStyle();
    ensureTopTabStyle();
    set_name("workspace-top-tabs");
    add_css_class("qm-top-tab-strip");
    set_overflow(Gtk::Overflow::HIDDEN);
    // The order of these calls is the order of the children, and later children are drawn above
    // earlier ones. back_ has to be the first, because makeItem inserts each tab in front of it to
    // keep the tabs under all buttons.
    toolbarButton(back_, "top-tabs-back", workspaceText("Back"), "chevron.left", onGoBack, *this);
    toolbarButton(forward_, "top-tabs-forward", workspaceText("Forward"), "chevron.right", onGoForward, *this);
    toolbarButton(saved_, "top-tabs-saved", workspaceText("Saved"), "folder", onShowSaved, *this);
    toolbarButton(downloads_, "top-tabs-downloads", workspaceText("Downloads"), "arrow.down.circle", onShowDownloads, *this);
    toolbarButton(update_, "top-tabs-update", workspaceText("Install update"), "arrow.up.circle.fill", onInstallUpdate, *this);
    toolbarButton(newTab_, "top-tabs-new-tab", workspaceText("New Tab"), "plus", onNewTab, *this);
    // The overflow button has no callback for the strip's owner, but toolbarButton needs a
    // function that outlives it; a static empty one serves, and the real handler is connected
    // below.
    static std::function<void()> none;
    toolbarButton(overflow_, "top-tabs-more", workspaceText("More Tabs"), "chevron.down", none, *this);
    overflow_.signal_clicked().connect([this] { showOverflowList(); });
    toolbarButton(extensions_, "top-tabs-extensions", QM_TR("Extensions", "Settings page"), "puzzlepiece.extension",
                  onShowExtensions, *this);
    back_.set_sensitive(false);
    forward_.set_sensitive(false);
    downloads_.set_visible(false);
    update_.set_visible(false);
    // Child visibility belongs to the parent's layout: the button stays unmapped until an
    // allocation gives it a frame.
    overflow_.set_child_visible(false);
    update_.add_css_class("qm-sidebar-success");
    updateShortcutTooltips();
    shortcutsObservation_ = NotificationCenter::defaultCenter().addObserver(
        kBrowserShortcutsDidChange, [this](const Notification&) { updateShortcutTooltips(); });

    // Empty strip space acts as a title bar: drag the window, double-click for the desktop's action.
    auto surface = Gtk::GestureClick::create();
    surface->set_button(GDK_BUTTON_PRIMARY);
    // The handler takes a plain pointer to its gesture. A counted reference would make the gesture
    // own itself through its own handler and never be freed.
    surface->signal_pressed().connect([this, gesture = surface.get()](int count, double x, double y) {
        pressedOnSurface(*gesture, count, x, y);
    });
    add_controller(surface);
    // pick returns the strip itself only where no child lies under the pointer, so a window drag
    // starts on empty space and never during a tab drag.
    workspace_window_dragging::moveWindowOnDrag(*this, Gtk::PropagationPhase::BUBBLE,
                                                [this](double x, double y) { return !reorder_ && pick(x, y, Gtk::PickFlags::DEFAULT) == this; });
    add_controller(makeContextClick(
        [this](double x, double y) {
            if (auto model = onMenuForEmptySpace ? onMenuForEmptySpace() : nullptr) popUpContextMenu(emptySpaceMenu_, *this, model, x, y);
        },
        [this](double x, double y) { return !reorder_ && pick(x, y, Gtk::PickFlags::DEFAULT) == this && onMenuForEmptySpace; }));
    unparentChildrenOnDestroy(*this);
}

WorkspaceTopTabsView::~WorkspaceTopTabsView() {
    // The hold timer, the slide's tick callback and the shortcut observer all call into this
    // object, so they are stopped before anything is taken apart.
    runHold_.disconnect();
    stopSlides();
    shortcutsObservation_.reset();
    // The More Tabs list hangs on its button, which does not take extra children with it when it goes.
    if (overflowPopover_) overflowPopover_->unparent();
    unparentChildren(*this);
}

void WorkspaceTopTabsView::pressedOnSurface(Gtk::GestureClick& gesture, int count, double x, double y) {
    // Buttons and tabs take their own presses; a tab drag never becomes a window drag.
    if (reorder_ || pick(x, y, Gtk::PickFlags::DEFAULT) != this) return;
    workspace_window_dragging::handlePress(gesture, count, x, y, *this);
}

void WorkspaceTopTabsView::updateDownloadsButton(bool isVisible, int activeCount, std::optional<double> progress,
                                                 bool highlighted) {
    downloads_.set_visible(isVisible);
    // Progress counts only while something is running: with activeCount 0 a leftover value such as
    // 0.4 is dropped.
    downloads_.setProgress(activeCount <= 0 ? std::nullopt : progress);
    if (toptabs::downloadsShowsSuccess(activeCount, highlighted))
        downloads_.add_css_class("qm-sidebar-success");
    else
        downloads_.remove_css_class("qm-sidebar-success");
    setTooltip(downloads_, toptabs::downloadsTooltip(activeCount, progress));
    // The layout reads the button's visibility as an input, so its neighbours have to be placed
    // again.
    queue_allocate();
}

void WorkspaceTopTabsView::setUpdateVersion(const std::optional<std::string>& version) {
    update_.set_visible(version.has_value());
    const auto text = toptabs::updateTooltip(version);
    setTooltip(update_, text.value_or(""));
    if (!text) update_.set_has_tooltip(false);
    queue_allocate();
}

void WorkspaceTopTabsView::updateShortcutTooltips() {
    auto& shortcuts = BrowserShortcuts::shared();
    // Looks the commands up in the order given. A command without a shortcut stays in the list as
    // an empty entry, which toolbarTooltip has to accept.
    auto bindings = [&](std::initializer_list<const char*> commands) {
        std::vector<std::optional<BrowserShortcut>> out;
        for (const char* command : commands) out.push_back(shortcuts.binding(command));
        return out;
    };
    setTooltip(newTab_, toptabs::toolbarTooltip(workspaceText("New Tab"), bindings({"newBrowserTab"})));
    setTooltip(back_, toptabs::toolbarTooltip(workspaceText("Back"), bindings({"goBackAlternate", "goBack"})));
    setTooltip(forward_, toptabs::toolbarTooltip(workspaceText("Forward"), bindings({"goForwardAlternate", "goForward"})));
    updateShortcutBadges();
}

// The callbacks capture the tab's id, not its position, so they stay right when tabs are added,
// closed or moved. The item is owned by the strip as its parent; items_ holds a plain pointer, so
// unparenting an item and erasing its entry belong together.
TopTabItem& WorkspaceTopTabsView::makeItem(const std::string& id) {
    auto* item = Gtk::make_managed<TopTabItem>(id);
    // Takes a pointer to the member and tests it at call time, so the strip's callbacks can be set
    // or cleared after the items exist.
    auto forward = [this, id](TabAction WorkspaceTopTabsView::*action) {
        return [this, id, action] {
            if (this->*action) (this->*action)(id);
        };
    };
    item->onSelect = [this, id] {
        // Must come before selectTab, which can lead straight to a new presentation: the hold has
        // to note the tab that was selected until now.
        holdVisibleRun();
        selectTab(id);
    };
    item->onDoubleClick = forward(&WorkspaceTopTabsView::onShowAddress);
    item->onClose = forward(&WorkspaceTopTabsView::onClose);
    // Asked anew each time, so clearing onClose takes the close button away without making the
    // items again.
    item->closeOffered = [this] { return bool(onClose); };
    item->onMenu = [this, id] { return onMenuForTab ? onMenuForTab(id) : Glib::RefPtr<Gio::MenuModel>(); };
    item->onTogglePin = forward(&WorkspaceTopTabsView::onTogglePin);
    item->onShowVolume = forward(&WorkspaceTopTabsView::onShowVolume);
    item->onToggleCamera = forward(&WorkspaceTopTabsView::onToggleCamera);
    item->onToggleMicrophone = forward(&WorkspaceTopTabsView::onToggleMicrophone);
    item->onTogglePictureInPicture = forward(&WorkspaceTopTabsView::onTogglePictureInPicture);
    item->onHoverChanged = [this] { updateSeparatorVisibility(); };
    item->onBeginDrag = [this, id](Point p) { return beginReordering(id, p); };
    item->onMoveDrag = [this](Point p) { moveReordering(p); };
    item->onEndDrag = [this](std::optional<Point> p) {
        // No point means the drag was cancelled, so nothing is committed. Otherwise the last
        // position is applied first, so that the drop counts where the pointer was let go.
        if (!p) return endReordering(false);
        moveReordering(*p);
        double x = 0, y = 0;
        // Drag points are in root coordinates. The drop commits only inside the strip, with the
        // far edges left out: in a strip 1000 wide, x 999 is inside and x 1000 is not.
        auto* root = dynamic_cast<Gtk::Widget*>(get_root());
        const bool inside = root && root->translate_coordinates(*this, p->x, p->y, x, y) && x >= 0 && y >= 0 &&
                            x < get_width() && y < get_height();
        endReordering(inside);
    };
    item->insert_before(*this, back_);  // under the buttons and the drag preview
    items_[id] = item;
    return *item;
}

void WorkspaceTopTabsView::updateTopTabs(const std::vector<WorkspaceTabSummary>& tabs, const std::string& selectedID) {
    std::vector<std::string> ids;
    for (const auto& tab : tabs) ids.push_back(tab.id);
    // Comes before tabs_ and items_ change, so a drag that cannot go on is wound up against the
    // tabs and items it began with.
    if (reorder_ && !reorder_->survivesPresentation(ids, selectedID)) endReordering(false);
    tabs_ = tabs;
    selectedID_ = selectedID;
    for (auto it = items_.begin(); it != items_.end();) {
        if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
            // Unparenting releases the managed item, so its pointer leaves the map at once; erase
            // returns the next entry, which keeps the loop valid.
            it->second->unparent();
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& tab : tabs_) {
        auto it = items_.find(tab.id);
        TopTabItem& item = it == items_.end() ? makeItem(tab.id) : *it->second;
        item.update(tab, tab.id == selectedID_, closesTabsAfterUnload_);
        // The floating copy is not in items_ and would otherwise keep an old title or icon. It is
        // shown as selected throughout the drag.
        if (reorder_ && preview_ && reorder_->id() == tab.id) preview_->update(tab, true, closesTabsAfterUnload_);
    }
    const auto selected = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& t) { return t.id == selectedID_; });
    // When no tab has the selected id, both buttons are disabled.
    back_.set_sensitive(selected != tabs_.end() && selected->canGoBack);
    forward_.set_sensitive(selected != tabs_.end() && selected->canGoForward);
    // Also renews the number badges, which depend on the position of each tab and may have
    // shifted.
    updateShortcutTooltips();
    queue_allocate();
}

void WorkspaceTopTabsView::setShowsTabShortcutHints(bool shows) {
    showsTabShortcutHints_ = shows;
    updateShortcutBadges();
}

void WorkspaceTopTabsView::updateShortcutBadges() {
    auto& shortcuts = BrowserShortcuts::shared();
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        auto it = items_.find(tabs_[i].id);
        if (it == items_.end()) continue;
        std::optional<int> number;
        // Only the first nine tabs have a command: index 0 asks for selectTab1 and index 8 for
        // selectTab9, while index 9 gets no number. An empty number is passed on too, which clears
        // an earlier badge. Badges are also off while a shortcut is being recorded.
        if (i < 9 && showsTabShortcutHints_ && !shortcuts.isRecording)
            number = toptabs::tabShortcutNumber(shortcuts.binding("selectTab" + std::to_string(i + 1)));
        it->second->setShortcutNumber(number);
    }
}

// Selecting a tab can shift the run of visible tabs. For the length of a double-click the layout
// keeps following the earlier selection, so the second click still meets the same tab.
void WorkspaceTopTabsView::holdVisibleRun() {
    // Only the first click of a series notes the selection. With B selected, a click on A stores
    // B; a second click within the time finds the timer running, keeps B and only starts the wait
    // again.
    if (!runHold_.connected()) runFollows_ = selectedID_;
    runHold_.disconnect();
    const int milliseconds = Gtk::Settings::get_default()->property_gtk_double_click_time().get_value();
    runHold_ = Glib::signal_timeout().connect(
        [this] {
            runFollows_.reset();
            queue_allocate();
            // Returning false ends the timer after one run; the queued allocation then lets the
            // run follow the real selection.
            return false;
        },
        std::max(milliseconds, 1));
}

// Only reports the choice: selectedID_ stays as it is until updateTopTabs brings the new
// selection.
void WorkspaceTopTabsView::selectTab(const std::string& id) {
    if (id == selectedID_) {
        if (onReselect) onReselect(id);
    } else if (onSelect) {
        onSelect(id);
    }
}

TopTabItem* WorkspaceTopTabsView::itemFor(const std::string& id) {
    const auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

// Answers from the last allocation, so a change of tabs shows here only after the strip has been
// laid out again.
std::optional<std::string> WorkspaceTopTabsView::firstHiddenTabID() const {
    return toptabs::firstHiddenTabID(tabs_, layout_.visibleIndices, layout_.overflow.has_value());
}

std::optional<std::string> WorkspaceTopTabsView::newTabInsertionID() const {
    return toptabs::newTabInsertionID(tabs_, layout_.visibleIndices, layout_.overflow.has_value());
}

// Turns a drag point from root coordinates into the strip's own. The y is needed for the
// translation and then dropped, since tabs move sideways only; without a root the x comes back
// unchanged.
double WorkspaceTopTabsView::stripX(Point rootPoint) {
    auto* root = dynamic_cast<Gtk::Widget*>(get_root());
    double x = rootPoint.x, y = 0;
    if (root) root->translate_coordinates(*this, rootPoint.x, rootPoint.y, x, y);
    return x;
}

// Returns false when no drag starts: one is running already, nobody takes the result, or
// TabReorder refuses the start.
bool WorkspaceTopTabsView::beginReordering(const std::string& id, Point rootPoint) {
    // Without anyone to apply the move, a drag would only pretend to reorder.
    if (reorder_ || !onReorderTab) return false;
    toptabs::ReorderStart start;
    start.id = id;
    for (const auto& tab : tabs_) start.order.push_back(tab.id);
    start.selectedID = selectedID_;
    start.visibleIndices = layout_.visibleIndices;
    start.visibleTabIDs = layout_.visibleTabIDs;
    // Gives one entry for each visible tab, so positions match visibleTabIDs. A tab without an
    // item or frame gets an empty entry: three ids with two frames yield two frames and one empty.
    for (std::size_t k = 0; k < layout_.visibleTabIDs.size(); ++k) {
        const bool hasItem = items_.count(layout_.visibleTabIDs[k]) && k < layout_.tabFrames.size();
        start.itemFrames.push_back(hasItem ? std::optional<Rect>(layout_.tabFrames[k]) : std::nullopt);
    }
    start.pointerX = stripX(rootPoint);
    reorder_ = toptabs::TabReorder::begin(start);
    if (!reorder_) return false;

    const auto tab = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& t) { return t.id == id; });
    preview_ = Gtk::make_managed<TopTabItem>(id);
    preview_->set_name("top-tab-drag-preview");
    // The copy floats under the pointer and must not catch events meant for what lies below it.
    preview_->set_can_target(false);
    preview_->setDragPreview(true);
    preview_->update(*tab, true, closesTabsAfterUnload_);
    preview_->set_parent(*this);  // above every other child
    // Hover is switched off everywhere, otherwise tabs would light up as the pointer crosses them.
    // endReordering switches it on again.
    for (auto& [itemID, item] : items_) {
        item->setSuspendsHover(true);
        item->setHovering(false);
    }
    // Made transparent and not hidden: the item goes on reporting the drag through its callbacks,
    // so it has to stay mapped.
    items_[id]->set_opacity(0);
    updateSeparatorVisibility();
    queue_allocate();
    return true;
}

void WorkspaceTopTabsView::moveReordering(Point rootPoint) {
    if (!reorder_) return;
    // The places are noted before the move, because the slides need to know where each tab came
    // from.
    const auto before = reorder_->placements();
    if (reorder_->move(stripX(rootPoint), tabs_)) slideToNewPlaces(before);
    // Needed even when the order stays the same, since the floating copy follows the pointer.
    queue_allocate();
}

void WorkspaceTopTabsView::slideToNewPlaces(const std::vector<toptabs::TabReorder::Placement>& before) {
    // Without animation the next allocation puts the tabs directly at their new places.
    if (!animates()) {
        stopSlides();
        return;
    }
    const double now = nowSeconds();
    for (const auto& placed : reorder_->placements()) {
        // The dragged tab's own item is hidden under its floating copy: it moves at once.
        if (placed.id == reorder_->id()) continue;
        const auto old = std::find_if(before.begin(), before.end(), [&](const auto& b) { return b.id == placed.id; });
        if (old == before.end()) continue;
        // A slide starts from where the tab is shown now, not from its last assigned place. A tab
        // on its way from 200 to 100 that is sent back at 150 starts from 150 and does not jump.
        slides_.slide(placed.id, slides_.shownX(placed.id, old->frame.x, now), placed.frame.x, now);
    }
    // The slide advances from the frame clock, outside any layout pass: a layout asked for while the
    // strip lays itself out would be lost.
    if (!slideTick_ && slides_.prune(now))
        slideTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            // Queued before the check for remaining slides, so the last tick also gets an
            // allocation, which puts the tabs exactly on their final places.
            queue_allocate();
            if (slides_.prune(nowSeconds())) return true;
            // Returning false removes the callback, so the id is cleared with it; the next slide
            // can then register a new one, and stopSlides does not remove one that is gone.
            slideTick_ = 0;
            return false;
        });
}

bool WorkspaceTopTabsView::animates() const {
    const auto settings = Gtk::Settings::get_default();
    // Follows the desktop's animation setting; a strip that is not on screen does not animate.
    return get_mapped() && (!settings || settings->property_gtk_enable_animations().get_value());
}

void WorkspaceTopTabsView::stopSlides() {
    slides_.clear();
    // At teardown the widget may already be gone, and its tick callbacks with it.
    if (slideTick_ && gobj()) remove_tick_callback(slideTick_);
    slideTick_ = 0;
}

void WorkspaceTopTabsView::endReordering(bool commit) {
    // Callers may end a drag without knowing whether one is running.
    if (!reorder_) return;
    // The drag is moved out and reorder_ cleared first, so that everything called below already
    // sees a strip without a drag and a nested call returns at once. The local copy still supplies
    // the original places and the result.
    const auto drag = std::move(*reorder_);
    reorder_.reset();
    stopSlides();
    if (preview_) {
        preview_->unparent();
        preview_ = nullptr;
    }
    for (auto& [id, item] : items_) {
        item->set_opacity(1);
        item->resetDragState();
        item->setSuspendsHover(false);
    }
    // Back where they stood until the next presentation.
    const int height = get_height();
    // Allocations during the drag put the dragged order into this list. Separators and icon frames
    // read it, so it goes back together with the frames.
    layout_.visibleTabIDs.clear();
    for (const auto& placed : drag.originalPlacements()) {
        layout_.visibleTabIDs.push_back(placed.id);
        if (auto* item = itemFor(placed.id)) allocateFlipped(*item, placed.frame, height);
    }
    // Hovering was forced off for the drag, so it is worked out anew from where the pointer is
    // now.
    for (auto& [id, item] : items_) {
        item->setHovering(liesInside(*item, pointerPosition(*item)));
    }
    updateSeparatorVisibility();
    queue_allocate();
    // The move is reported last, when no drag state is left, because the receiver may answer at
    // once with a new presentation. finish gets the current order of tabs_, and an uncommitted
    // drag must not lead to a report.
    std::vector<std::string> current;
    for (const auto& tab : tabs_) current.push_back(tab.id);
    if (const auto move = drag.finish(commit, current); move && onReorderTab) onReorderTab(move->id, move->toIndex);
}

// Collects one set of marks for each visible tab in screen order, so that entry i of the result
// speaks for the gap between tabs i and i + 1. Only a redraw is needed, as separators take no
// space in the layout.
void WorkspaceTopTabsView::updateSeparatorVisibility() {
    std::vector<toptabs::ItemMarks> marks;
    for (const auto& id : layout_.visibleTabIDs) {
        toptabs::ItemMarks m;
        const auto* item = itemFor(id);
        m.exists = item != nullptr;
        if (item) {
            m.isSelected = item->isSelected();
            m.hovering = item->hovering();
            m.isDragging = item->isDragging();
        }
        m.isReordered = reorder_ && reorder_->id() == id;
        marks.push_back(m);
    }
    separatorsShown_ = toptabs::separatorVisibility(marks);
    queue_draw();
}

// The popover is made once, but its content is built anew at each opening from the tabs missing
// from the visible run. A list that is already open does not follow later changes.
void WorkspaceTopTabsView::showOverflowList() {
    if (!overflowPopover_) {
        overflowPopover_ = Gtk::make_managed<Gtk::Popover>();
        overflowPopover_->set_name("top-tabs-more-list");
        overflowPopover_->set_has_arrow(false);
        overflowPopover_->set_position(Gtk::PositionType::BOTTOM);
        // Hangs directly on the button, outside its normal child, which is why the destructor has
        // to unparent it.
        overflowPopover_->set_parent(overflow_);
        PopoverTooltips::track(*overflowPopover_);
        PopoverTooltips::quietWhilePopoverOpen(overflow_);
    }
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    auto* heading = Gtk::make_managed<Gtk::Label>(workspaceText("More Tabs"));
    heading->add_css_class("dim-label");
    heading->set_xalign(0);
    box->append(*heading);
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    list->set_selection_mode(Gtk::SelectionMode::NONE);
    list->set_activate_on_single_click(true);
    // Maps row numbers to tab ids as they were when the list was built. The handler shares this
    // list, so a row still means the tab it shows even if tabs_ has changed since.
    auto hiddenIDs = std::make_shared<std::vector<std::string>>();
    for (const auto& tab : tabs_) {
        if (std::find(layout_.visibleTabIDs.begin(), layout_.visibleTabIDs.end(), tab.id) != layout_.visibleTabIDs.end()) continue;
        hiddenIDs->push_back(tab.id);
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* image = Gtk::make_managed<Gtk::Image>();
        image->set_pixel_size(16);
        if (auto texture = faviconTexture(tab.favicon))
            image->set(texture);
        else
            image->set_from_icon_name(topTabIconName(tab.isPrivate ? "lock" : "globe"));
        row->append(*image);
        auto* label = Gtk::make_managed<Gtk::Label>(tab.title);
        label->set_xalign(0);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_max_width_chars(40);
        row->append(*label);
        row->set_tooltip_text(tabToolTip(tab, closesTabsAfterUnload_, false));
        list->append(*row);
    }
    list->signal_row_activated().connect([this, hiddenIDs](Gtk::ListBoxRow* row) {
        const auto index = static_cast<std::size_t>(row->get_index());
        if (index >= hiddenIDs->size()) return;
        const auto id = (*hiddenIDs)[index];
        overflowPopover_->popdown();
        // Starts no hold, unlike a click on an item: the picked tab is outside the visible run,
        // and the strip should be free to move to it.
        selectTab(id);
    });
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // Together with the limit below, the list is as tall as its rows up to 480 pixels and scrolls
    // beyond that.
    scroller->set_propagate_natural_height(true);
    scroller->set_propagate_natural_width(true);
    scroller->set_max_content_height(480);
    scroller->set_child(*list);
    box->append(*scroller);
    overflowPopover_->set_child(*box);
    overflowPopover_->popup();
}

void WorkspaceTopTabsView::setWindowButtons(Gtk::Widget* buttons) {
    windowButtons_ = buttons;
    queue_allocate();
}

void WorkspaceTopTabsView::setUsesStableToolbarGeometry(bool stable) {
    if (usesStableToolbarGeometry_ == stable) return;
    // The value feeds windowButtonsFrame, so the whole strip is laid out again.
    usesStableToolbarGeometry_ = stable;
    queue_allocate();
}

Gdk::Rectangle WorkspaceTopTabsView::windowButtonsFrame() {
    // The buttons' own frame while they sit in the strip; the fixed one otherwise.
    return workspace_window_dragging::windowButtonsFrame(*this, windowButtons_, usesStableToolbarGeometry_);
}

bool WorkspaceTopTabsView::contains_vfunc(double x, double y) const {
    // The window's buttons below the strip take their own presses.
    graphene_rect_t r;
    // Buttons that are hidden or take no input leave the area to the strip; so does a failed
    // computation of their bounds.
    if (windowButtons_ && windowButtons_->get_can_target() && windowButtons_->get_mapped() &&
        gtk_widget_compute_bounds(windowButtons_->gobj(), const_cast<GtkWidget*>(gobj()), &r)) {
        const graphene_point_t point = GRAPHENE_POINT_INIT(float(x), float(y));
        // Saying that the point is outside makes GTK pass over the strip when it looks for a
        // target, and so reach the buttons beneath.
        if (graphene_rect_contains_point(&r, &point)) return false;
    }
    return Gtk::Widget::contains_vfunc(x, y);
}

std::optional<Gdk::Rectangle> WorkspaceTopTabsView::iconFrame(const std::string& id) {
    auto* item = itemFor(id);
    // A tab in the More Tabs list still has an item but no place in the strip, so membership of
    // the visible run is checked as well.
    if (!item || !item->get_visible() || !item->get_mapped() ||
        std::find(layout_.visibleTabIDs.begin(), layout_.visibleTabIDs.end(), id) == layout_.visibleTabIDs.end())
        return std::nullopt;
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(GTK_WIDGET(item->icon().gobj()), gobj(), &r)) return std::nullopt;
    return Gdk::Rectangle(int(r.origin.x), int(r.origin.y), int(r.size.width), int(r.size.height));
}

void WorkspaceTopTabsView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                         int& minimumBaseline, int& naturalBaseline) const {
    // A minimum width of 0 lets the window get narrower than its tabs, with layoutStrip deciding
    // what still fits. The height is fixed at 52, and -1 means no baseline.
    minimum = orientation == Gtk::Orientation::HORIZONTAL ? 0 : 52;
    natural = orientation == Gtk::Orientation::HORIZONTAL ? 1000 : 52;
    minimumBaseline = naturalBaseline = -1;
}

void WorkspaceTopTabsView::size_allocate_vfunc(int width, int height, int) {
    toptabs::StripInput in;
    in.bounds = {0, 0, double(width), double(height)};
    const auto buttons = windowButtonsFrame();
    // layoutStrip counts y upwards from the bottom edge, GTK downwards from the top. In a strip 52
    // high, buttons at y 10 with height 20 get y 22, from 52 - 10 - 20. allocateFlipped turns the
    // resulting frames back.
    in.windowButtons = {double(buttons.get_x()), double(height - buttons.get_y() - buttons.get_height()),
                        double(buttons.get_width()), double(buttons.get_height())};
    in.downloadsShown = downloads_.get_visible();
    in.updateShown = update_.get_visible();
    in.tabs = tabs_;
    // While a hold runs this is the earlier selection, so the visible run stays put; the items
    // themselves already show the new one.
    in.selectedID = runFollows_.value_or(selectedID_);
    // Text is measured with the strip's own font settings, in whole pixels.
    in.measure = [this](const std::string& text) {
        int w = 0, h = 0;
        create_pango_layout(text)->get_pixel_size(w, h);
        return double(w);
    };
    layout_ = toptabs::layoutStrip(in);
    if (reorder_ && !reorder_->survivesLayout(layout_.tabFrames, layout_.visibleIndices)) endReordering(false);

    placeOrLeaveOut(back_, layout_.back, height);
    placeOrLeaveOut(forward_, layout_.forward, height);
    placeOrLeaveOut(saved_, layout_.saved, height);
    placeOrLeaveOut(downloads_, layout_.downloads, height);
    placeOrLeaveOut(update_, layout_.update, height);
    placeOrLeaveOut(overflow_, layout_.overflow, height);
    placeOrLeaveOut(newTab_, layout_.newTab, height);
    placeOrLeaveOut(extensions_, layout_.extensions, height);

    if (reorder_) {
        // The visible places show the order a drop would give: the separators follow it.
        layout_.visibleTabIDs.clear();
        for (const auto& placed : reorder_->placements()) layout_.visibleTabIDs.push_back(placed.id);
    }
    // Items outside the visible run stay in items_ but are unmapped, so they are neither drawn nor
    // clickable.
    for (auto& [id, item] : items_)
        item->set_child_visible(std::find(layout_.visibleTabIDs.begin(), layout_.visibleTabIDs.end(), id) != layout_.visibleTabIDs.end());
    if (reorder_) {
        const double now = nowSeconds();
        for (const auto& placed : reorder_->placements()) {
            auto* item = itemFor(placed.id);
            if (!item) continue;
            Rect frame = placed.frame;
            // Only x is animated; the y and the size of the new place apply at once. A tab without
            // a running slide stands at its own x.
            frame.x = slides_.shownX(placed.id, frame.x, now);
            allocateFlipped(*item, frame, height);
        }
        if (preview_) allocateFlipped(*preview_, reorder_->previewFrame(), height);
    } else {
        for (std::size_t k = 0; k < layout_.visibleTabIDs.size() && k < layout_.tabFrames.size(); ++k)
            if (auto* item = itemFor(layout_.visibleTabIDs[k])) allocateFlipped(*item, layout_.tabFrames[k], height);
    }
    // GTK expects a widget that holds popovers to present them again from its allocation, so that
    // they follow their anchor when the strip changes.
    if (overflowPopover_) overflowPopover_->present();
    if (auto* menu = emptySpaceMenu_.menu()) menu->present();
    // Comes after the placing, because the marks are read from the visible ids as they now stand.
    updateSeparatorVisibility();
}

void WorkspaceTopTabsView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const int height = get_height();
    const Gdk::RGBA color = get_style_context()->get_color();
    auto cairo = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), height));
    // The lines use the strip's text colour at 24 percent of its opacity, so they follow the
    // appearance.
    cairo->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha() * 0.24);
    const double scale = get_scale_factor();
    // Separators follow the items where they stand now, under the items themselves.
    for (std::size_t i = 0; i < separatorsShown_.size(); ++i) {
        if (!separatorsShown_[i]) continue;
        auto* left = itemFor(layout_.visibleTabIDs[i]);
        auto* right = itemFor(layout_.visibleTabIDs[i + 1]);
        // A tab may have lost its item since the marks were made; the gap is then left without a
        // line.
        if (!left || !right) continue;
        const auto l = left->get_allocation(), r = right->get_allocation();
        // Turns the allocation into the bottom-up frame that separatorFrame takes: in a strip 52
        // high, an item at y 4 with height 40 gets y 8. The drawing call below turns the result
        // back.
        const Rect lf{double(l.get_x()), double(height - l.get_y() - l.get_height()), double(l.get_width()), double(l.get_height())};
        const Rect rf{double(r.get_x()), 0, double(r.get_width()), double(r.get_height())};
        const auto s = toptabs::separatorFrame(lf, rf, scale);
        chrome_drawing::roundedRect(cairo, s.x, height - s.y - s.height, s.width, s.height, 0.5);
        cairo->fill();
    }
    // The drawing context is released before the children are added, so that the separators are
    // finished beneath them.
    cairo.reset();
    // Overriding the snapshot means the children must be drawn here. They go in sibling order:
    // tabs first, then the buttons, and the drag copy on top.
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) snapshot_child(*child, snapshot);
}

}  // namespace quenmar
