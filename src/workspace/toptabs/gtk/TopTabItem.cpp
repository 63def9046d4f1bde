/*
 * Shows one tab as a widget that places and draws its own children. New data is stored in the item
 * and pushed into the child widgets, then a layout is requested. The allocation turns that stored
 * state into a computed layout, kept in layout_, which drawing and the actions list read
 * afterwards. Pointer input goes through press_, which decides between a selection, a double click
 * and a drag, and the outcome leaves through the callbacks. An accepted drag also puts watchers on
 * the window, and these stay until resetDragState() or the destructor takes them off.
 */
#include "workspace/toptabs/gtk/TopTabItem.h"

#include <cmath>

#include "base/gtk/PointerAndPlacement.h"
#include "foundation/Localization.h"
#include "foundation/gtk/ContextClick.h"
#include "foundation/gtk/PopoverTooltips.h"
#include "workspace/chrome/TabSummaryTexts.h"
#include "workspace/sidebar/SidebarRowContent.h"
#include "workspace/sidebar/gtk/SidebarStyle.h"
#include "workspace/toptabs/gtk/FadingSnapshot.h"
#include "workspace/toptabs/gtk/TopTabStyle.h"

namespace quenmar {
namespace {


// Puts the value in place of the first "%@" only: "Close %@" with "News" gives "Close News". A
// format without the placeholder comes back unchanged and the value is dropped. The inserted value
// is not searched again, so a title may itself contain "%@".
std::string filled(const std::string& format, const std::string& value) {
    std::string out = format;
    if (const auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}


void symbolButton(Gtk::Button& button, const char* name, std::string_view symbol) {
    setUpSymbolButton(button, name, symbol, 12);
    button.add_css_class("qm-sidebar-button");
    button.add_css_class("qm-top-tab-button");
}

// A button whose child is not an image is left as it is. The audio button therefore gets its icon
// through its own setIconName().
void setSymbol(Gtk::Button& button, std::string_view symbol) {
    if (auto* image = dynamic_cast<Gtk::Image*>(button.get_child())) image->set_from_icon_name(topTabIconName(symbol));
}

// The value is passed as a C string through a variadic call, so this fits only properties that
// take text. The -1 ends the argument list and must stay.
void setAccessible(Gtk::Accessible& widget, Gtk::Accessible::Property property, const std::string& text) {
    gtk_accessible_update_property(widget.gobj(), static_cast<GtkAccessibleProperty>(property), text.c_str(), -1);
}

// The tooltip is also where the label is kept: the context menu, the actions list and the actions
// button's own tooltip read it back with get_tooltip_text(). A button that can appear there needs
// its label set this way.
void setLabel(Gtk::Widget& widget, const std::string& label) {
    widget.set_tooltip_text(label);
    setAccessible(widget, Gtk::Accessible::Property::LABEL, label);
}

}  // namespace

// The members, access_ among them, are already constructed when this body runs, while the
// callbacks are still unset. Handlers therefore look at a callback when they fire, not here.
TopTabItem::TopTabItem(std::string id) : id_(std::move(id)) {
    ensureSidebarStyle();
    ensureTopTabStyle();
    set_name("top-tab-item");
    PopoverTooltips::quietWhilePopoverOpen(*this);
    add_css_class("qm-top-tab");
    set_overflow(Gtk::Overflow::HIDDEN);
    build();
    unparentChildrenOnDestroy(*this);

    trackHover(*this, [this](bool hovered) { applyHover(hovered); });

    // The press's whole life comes from the drag gesture; the click gesture only counts clicks.
    auto clicks = Gtk::GestureClick::create();
    clicks->set_button(GDK_BUTTON_PRIMARY);
    // The drag gesture reports no click count, so the count is kept here for released() to hand to
    // press_.
    clicks->signal_pressed().connect([this](int count, double, double) { pressCount_ = count; });
    add_controller(clicks);
    auto drag = Gtk::GestureDrag::create();
    drag->set_button(GDK_BUTTON_PRIMARY);
    drag->signal_drag_begin().connect([this, gesture = drag.get()](double x, double y) {
        // A press on the tab's own buttons (close, audio) is theirs: the tab neither selects nor drags, also when
        // the button takes the click only at its release.
        for (auto* widget = pick(x, y, Gtk::PickFlags::DEFAULT); widget && widget != this; widget = widget->get_parent()) {
            // The pick returns the deepest widget, often the image inside a button, so the loop
            // climbs from there until it meets a button or the item itself.
            if (dynamic_cast<Gtk::Button*>(widget)) {
                gesture->set_state(Gtk::EventSequenceState::DENIED);
                return;
            }
        }
        // Later drag signals carry offsets from this point, so it is needed to get back to item
        // coordinates: a start of (20, 10) and an offset of (35, 2) make (55, 12).
        pressStart_ = {x, y};
        pressed(x, y);
    });
    drag->signal_drag_update().connect([this](double dx, double dy) { moved(pressStart_.x + dx, pressStart_.y + dy); });
    drag->signal_drag_end().connect([this](double dx, double dy) { released(pressStart_.x + dx, pressStart_.y + dy); });
    add_controller(drag);

    add_controller(makeContextClick([this](double x, double y) { showContextMenu(x, y); }));

    auto middle = Gtk::GestureClick::create();
    middle->set_button(GDK_BUTTON_MIDDLE);
    middle->signal_released().connect([this](int, double, double) {
        // offersClose() is true only when onClose is set, so the call needs no test of its own.
        if (offersClose()) onClose();
    });
    add_controller(middle);
}

// The drag watchers hang on the window and capture this item. They have to go first, or a key
// press or a change of focus would call into a destroyed item.
TopTabItem::~TopTabItem() {
    endCancelWatch();
    unparentChildren(*this);
}

void TopTabItem::build() {
    // The order of the set_parent calls is the drawing order, since snapshot_vfunc walks the
    // children from first to last. The labels come before the buttons so that the buttons are
    // drawn over them.
    icon_.set_pixel_size(16);
    icon_.set_parent(*this);
    spinner_.set_parent(*this);
    title_.set_name("top-tab-title");
    detail_.set_name("top-tab-detail");
    for (auto* label : {&title_, &detail_}) {
        label->set_xalign(0);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_single_line_mode(true);
        label->set_parent(*this);
    }
    title_.add_css_class("qm-sidebar-name");
    detail_.add_css_class("qm-sidebar-detail");
    privateIndicator_.set_name("private-tab-indicator");
    privateIndicator_.set_from_icon_name(topTabIconName("lock.fill"));
    privateIndicator_.set_pixel_size(10);
    setLabel(privateIndicator_, workspaceText("Private tab"));
    privateIndicator_.set_parent(*this);
    badge_.add_css_class("qm-shortcut-hint");
    badge_.set_parent(*this);

    symbolButton(close_, "top-tab-close", "xmark");
    setLabel(close_, workspaceText("Close Tab"));
    // Closing removes this item: not while its own button is still handling the click.
    close_.signal_clicked().connect([this] {
        // Tied to the item's lifetime: if the item is destroyed before the idle call runs, the
        // call is dropped. onClose is tested when it runs, not when the button is clicked.
        Glib::signal_idle().connect_once(sigc::track_obj([this] {
            if (onClose) onClose();
        }, *this));
    });
    close_.set_parent(*this);
    audio_.set_name("top-tab-audio");
    audio_.set_has_frame(false);
    // A click on the button leaves the keyboard focus where it was.
    audio_.set_focus_on_click(false);
    audio_.add_css_class("qm-sidebar-button");
    audio_.signal_clicked().connect([this] {
        if (onShowVolume) onShowVolume();
    });
    audio_.set_parent(*this);
    symbolButton(camera_, "top-tab-camera", "video.fill");
    camera_.signal_clicked().connect([this] {
        if (onToggleCamera) onToggleCamera();
    });
    symbolButton(microphone_, "top-tab-microphone", "mic.fill");
    microphone_.signal_clicked().connect([this] {
        if (onToggleMicrophone) onToggleMicrophone();
    });
    symbolButton(pictureInPicture_, "top-tab-picture-in-picture", "play.rectangle");
    pictureInPicture_.signal_clicked().connect([this] {
        if (onTogglePictureInPicture) onTogglePictureInPicture();
    });
    symbolButton(actions_, "top-tab-actions", "ellipsis");
    actions_.signal_clicked().connect([this] { showActionsList(); });
    for (auto* button : {&camera_, &microphone_, &pictureInPicture_, &actions_}) button->set_parent(*this);
    countdown_.set_parent(*this);
    // Shown by the layout once it has a place for them.
    for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&spinner_, &privateIndicator_, &badge_, &close_, &audio_, &camera_,
                                                                  &microphone_, &pictureInPicture_, &actions_})
        part->set_child_visible(false);
}

// Stores the new state first, because the appearance and the next layout read it from the members.
// Set the callbacks before calling this: access_.update() enables its actions by which callbacks
// exist at that moment. The closing refreshAppearance() also requests the layout.
void TopTabItem::update(const WorkspaceTabSummary& summary, bool isSelected, bool closesAfterUnload) {
    summary_ = summary;
    isSelected_ = isSelected;
    closesAfterUnload_ = closesAfterUnload;
    title_.set_text(summary.title);
    detail_.set_text(summary.detail.empty() ? workspaceText("Search or enter a URL") : summary.detail);
    if (auto texture = faviconTexture(summary.favicon)) {
        icon_.set(texture);
        // One image serves both cases, so the class for the default icon has to be taken off again
        // when a real favicon arrives.
        icon_.remove_css_class("qm-top-tab-default-icon");
    } else {
        icon_.set_from_icon_name(topTabIconName("globe"));
        icon_.add_css_class("qm-top-tab-default-icon");
    }
    if (summary.isLoading) spinner_.start(); else spinner_.stop();
    countdown_.setFraction(summary.countdown);

    const auto content = sidebar::tabRowContent(summary);
    // A pinned tab gets "Remove" with no title; another tab titled "News" gets "Close News".
    setLabel(close_, summary.isPinned ? workspaceText("Remove") : filled(workspaceText("Close %@"), summary.title));
    audio_.setIconName(topTabIconName(content.audio.symbol));
    // Not the last word on this text: the next allocation sets it again, or clears it when the
    // layout has no place for it.
    audio_.setText(content.volumeText);
    setLabel(audio_, content.audio.label);
    setSymbol(camera_, content.camera.symbol);
    setLabel(camera_, content.camera.label);
    setSymbol(microphone_, content.microphone.symbol);
    setLabel(microphone_, content.microphone.label);
    setSymbol(pictureInPicture_, content.pictureInPicture.symbol);
    setLabel(pictureInPicture_, content.pictureInPicture.label);

    set_tooltip_text(tabToolTip(summary, closesAfterUnload, true));
    access_.update(summary, isSelected);
    refreshAppearance();
}

// The layout learns of the badge from the label's text, not from shortcutNumber_, so clearing the
// text is what removes the badge.
void TopTabItem::setShortcutNumber(std::optional<int> number) {
    shortcutNumber_ = number;
    const auto text = sidebar::shortcutBadgeText(number);
    badge_.set_text(text.value_or(""));
    if (text) setAccessible(badge_, Gtk::Accessible::Property::LABEL, sidebar::shortcutBadgeLabel(*text));
    relayout();
}

void TopTabItem::setDragPreview(bool preview) {
    isDragPreview_ = preview;
    // The flag is already set here, and applyHover() refuses hover while it is. Ending the preview
    // does not bring the hover back; that takes a new hover report or setHovering().
    if (preview) applyHover(false);
    relayout();
}

// Only the flag changes. hovering_ keeps its value until the next applyHover(), which yields false
// while hover is suspended; the layout is given both values.
void TopTabItem::setSuspendsHover(bool suspends) {
    suspendsHover_ = suspends;
    relayout();
}

void TopTabItem::setHovering(bool hovering) { applyHover(hovering); }

// Pointer reports and setHovering() both end here, so the two conditions that forbid hover are
// checked in one place. An unchanged value returns early, which keeps onHoverChanged to real
// changes. The member is set before the callback, so a listener asking hovering() gets the new
// value.
void TopTabItem::applyHover(bool wanted) {
    const bool value = wanted && !suspendsHover_ && !isDragPreview_;
    if (value == hovering_) return;
    hovering_ = value;
    refreshAppearance();
    if (onHoverChanged) onHoverChanged();
}

// At most one of the first four classes is on at a time. A private tab uses only its own pair, so
// one that is selected and hovered gets just "qm-top-tab-private-selected". Each flag is set or
// removed on every call, so nothing stays behind from an earlier state.
void TopTabItem::refreshAppearance() {
    auto flag = [this](const char* css, bool on) {
        if (on) add_css_class(css); else remove_css_class(css);
    };
    flag("qm-top-tab-selected", isSelected_ && !summary_.isPrivate);
    flag("qm-top-tab-hover", hovering_ && !isSelected_ && !summary_.isPrivate);
    flag("qm-top-tab-private-selected", summary_.isPrivate && isSelected_);
    flag("qm-top-tab-private", summary_.isPrivate && !isSelected_);
    flag(kSidebarDarkRowClass, summary_.isPrivate);
    flag("qm-top-tab-unloaded", summary_.isUnloaded);
    relayout();
}

// Root coordinates do not shift when the item is moved within the strip, so points from different
// moments of a drag can be compared. Returns nothing when the item has no root or the point cannot
// be translated.
std::optional<Point> TopTabItem::rootPoint(double x, double y) {
    auto* root = dynamic_cast<Gtk::Widget*>(get_root());
    double rx = 0, ry = 0;
    if (!root || !translate_coordinates(*root, x, y, rx, ry)) return std::nullopt;
    return Point{rx, ry};
}

void TopTabItem::pressed(double x, double y) {
    if (auto p = rootPoint(x, y)) press_.press(*p);
}

// Motion counts only between an accepted press and its end. When press_ reports the start of a
// drag, the owner is asked first, and its answer decides the next step.
void TopTabItem::moved(double x, double y) {
    if (!press_.isPressed() && !press_.isDragging()) return;
    const auto p = rootPoint(x, y);
    if (!p) return;
    auto step = press_.dragged(*p);
    if (step == toptabs::TabPress::Step::beginDrag) {
        // The owner gets the point of the press, not the current one, so it knows where the tab
        // was grabbed. A missing onBeginDrag counts as a refusal.
        const bool accepted = onBeginDrag && onBeginDrag(*press_.pressedAt());
        // The answer can itself yield a move, which the test at the end of this method then
        // delivers in the same motion event.
        step = press_.dragAnswered(accepted, *p);
        if (!accepted) {
            resetDragState();
            return;
        }
        beginCancelWatch();
        relayout();
    }
    if (step == toptabs::TabPress::Step::moveDrag && onMoveDrag) onMoveDrag(*p);
}

void TopTabItem::released(double x, double y) {
    // The right and bottom edges are outside: in an item 230 wide, x = 229.5 is inside and x = 230
    // is not.
    const bool inside = x >= 0 && y >= 0 && x < get_width() && y < get_height();
    const auto p = rootPoint(x, y);
    // The last argument tells press_ whether a double click has a handler. The doubleClick case
    // calls onDoubleClick untested and relies on that.
    switch (press_.release(inside, pressCount_, bool(onDoubleClick))) {
        case toptabs::TabPress::Step::endDrag:
            if (onEndDrag) onEndDrag(p);
            break;
        case toptabs::TabPress::Step::doubleClick: onDoubleClick(); break;
        case toptabs::TabPress::Step::select:
            if (onSelect) onSelect();
            break;
        default: break;
    }
}

// The watchers sit on the window because the item need not have the keyboard focus during a drag.
// The capture phase lets the window see Escape before the focused widget does. Without a window
// nothing is watched.
void TopTabItem::beginCancelWatch() {
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window) return;
    escapeWatch_ = Gtk::EventControllerKey::create();
    escapeWatch_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    escapeWatch_->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            // press_.cancel() is reached only for Escape. If there is no drag to cancel, false is
            // returned and the key travels on as usual.
            if (keyval != GDK_KEY_Escape || press_.cancel() != toptabs::TabPress::Step::cancelDrag) return false;
            if (onEndDrag) onEndDrag(std::nullopt);
            return true;  // the page never sees it
        },
        false);
    window->add_controller(escapeWatch_);
    // The signal fires when the window gains activity as well as when it loses it. The is_active()
    // test comes first so that only a loss cancels the drag.
    activeWatch_ = window->property_is_active().signal_changed().connect([this, window] {
        if (!window->is_active() && press_.cancel() == toptabs::TabPress::Step::cancelDrag && onEndDrag) onEndDrag(std::nullopt);
    });
}

// May be called with no watch running. The controller is removed through the widget it reports, so
// the window need not be remembered.
void TopTabItem::endCancelWatch() {
    if (escapeWatch_) {
        if (auto* widget = escapeWatch_->get_widget()) widget->remove_controller(escapeWatch_);
        escapeWatch_.reset();
    }
    activeWatch_.disconnect();
}

// Neither a release nor a cancel removes the watchers, so this has to follow each ended drag.
// Otherwise the next beginCancelWatch() would replace escapeWatch_ while the old controller still
// sits on the window.
void TopTabItem::resetDragState() {
    press_.reset();
    endCancelWatch();
    relayout();
}

namespace {

// Searches sections and submenus at any depth, ignoring case: "app.togglePictureInPicture"
// matches, while "toptab.picture-in-picture" does not because of its hyphens. An item without a
// given link yields a null model, which ends that branch with false.
bool offersPictureInPicture(const Glib::RefPtr<Gio::MenuModel>& model) {
    if (!model) return false;
    for (int i = 0; i < model->get_n_items(); ++i) {
        const auto action = model->get_item_attribute(i, Gio::MenuModel::Attribute::ACTION, Glib::VARIANT_TYPE_STRING);
        if (action && Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(action).get().lowercase().find("pictureinpicture") !=
                          Glib::ustring::npos)
            return true;
        for (auto link : {Gio::MenuModel::Link::SECTION, Gio::MenuModel::Link::SUBMENU})
            if (offersPictureInPicture(model->get_item_link(i, link))) return true;
    }
    return false;
}

}  // namespace

void TopTabItem::showContextMenu(double x, double y) {
    auto base = onMenu ? onMenu() : Glib::RefPtr<Gio::MenuModel>();
    auto menu = Gio::Menu::create();
    // The tab menu's own sections, taken over one by one: a section nested in a section draws no separators.
    if (base)
        for (int i = 0; i < base->get_n_items(); ++i) {
            GMenuItem* item = g_menu_item_new_from_model(base->gobj(), i);
            g_menu_append_item(menu->gobj(), item);
            // Appending does not take over the reference, so it is given back here.
            g_object_unref(item);
        }
    // Only capture and picture in picture are filled in, with no size: the extra entries depend on
    // the tab's state, not on what the last layout had room for.
    toptabs::ItemState state;
    state.camera = summary_.cameraCapture;
    state.microphone = summary_.microphoneCapture;
    state.showsPictureInPicture = summary_.isInPictureInPicture || summary_.canEnterPictureInPicture;
    auto extras = Gio::Menu::create();
    for (auto accessory : toptabs::contextMenuExtras(toptabs::visibleAccessories(state), offersPictureInPicture(base))) {
        // Whatever is neither camera nor microphone becomes picture in picture, so
        // contextMenuExtras() must yield no other kind.
        const char* action = accessory == toptabs::Accessory::camera       ? "toptab.camera"
                             : accessory == toptabs::Accessory::microphone ? "toptab.microphone"
                                                                           : "toptab.picture-in-picture";
        extras->append(buttonFor(accessory).get_tooltip_text(), action);
    }
    if (extras->get_n_items() > 0) menu->append_section(extras);
    if (menu->get_n_items() == 0) return;
    // The open menu held the pointer: the tab may have heard no leave, so it asks where the pointer is now.
    popUpContextMenu(contextMenu_, *this, menu, x, y, [this] { applyHover(liesInside(*this, pointerPosition(*this))); });
}

// An item of 230 by 40 opens its menu at (115, 20). With no entries nothing is popped up, and the
// result comes from the menu's own state.
bool TopTabItem::showMenu() {
    showContextMenu(get_width() / 2.0, get_height() / 2.0);
    return contextMenu_.isOpen();
}

Gtk::Button& TopTabItem::buttonFor(toptabs::Accessory accessory) {
    switch (accessory) {
        case toptabs::Accessory::camera: return camera_;
        case toptabs::Accessory::microphone: return microphone_;
        case toptabs::Accessory::audio: return audio_;
        case toptabs::Accessory::pictureInPicture: return pictureInPicture_;
        case toptabs::Accessory::close: break;
    }
    return close_;
}

void TopTabItem::showActionsList() {
    if (layout_.actionsMenu.empty()) return;
    // The popover is made once and gets a new child at each opening. Its parent is the actions
    // button, not the item, so it is not among the children that snapshot_vfunc draws.
    if (!actionsPopover_) {
        actionsPopover_ = Gtk::make_managed<Gtk::Popover>();
        actionsPopover_->set_name("top-tab-actions-list");
        actionsPopover_->set_has_arrow(false);
        actionsPopover_->set_parent(actions_);
        PopoverTooltips::track(*actionsPopover_);
    }
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    list->set_selection_mode(Gtk::SelectionMode::NONE);
    list->set_activate_on_single_click(true);
    auto* heading = Gtk::make_managed<Gtk::Label>(workspaceText("Tab Actions"));
    heading->add_css_class("dim-label");
    heading->set_xalign(0);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    box->append(*heading);
    for (auto accessory : layout_.actionsMenu) {
        if (accessory == toptabs::Accessory::close && !offersClose()) continue;
        auto& button = buttonFor(accessory);
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* image = Gtk::make_managed<Gtk::Image>();
        if (auto* shown = dynamic_cast<Gtk::Image*>(button.get_child())) image->set_from_icon_name(shown->get_icon_name());
        // The audio button keeps its icon in its own image, so it is read from there.
        if (&button == &audio_) image->set_from_icon_name(audio_.image().get_icon_name());
        row->append(*image);
        const auto tip = button.get_tooltip_text();
        auto* label = Gtk::make_managed<Gtk::Label>(tip);
        label->set_xalign(0);
        row->append(*label);
        list->append(*row);
    }
    // The list is made anew at each opening, so it names what it offered then.
    list->signal_row_activated().connect([this, offered = layout_.actionsMenu](Gtk::ListBoxRow* row) {
        // An index of -1 turns into a huge unsigned value and is stopped by the range check below.
        const auto index = static_cast<std::size_t>(row->get_index());
        if (index >= offered.size()) return;
        actionsPopover_->popdown();
        // The accessory's numeric value is the index here, so this order must match the enum:
        // camera 0, microphone 1, audio 2, picture in picture 3, close 4. The callbacks are read
        // when the row is activated, so one replaced while the list is open is the one called.
        const std::function<void()>* actions[] = {&onToggleCamera, &onToggleMicrophone, &onShowVolume,
                                                   &onTogglePictureInPicture, &onClose};
        if (const auto& action = *actions[static_cast<int>(offered[index])]) action();
    });
    box->append(*list);
    actionsPopover_->set_child(*box);
    actionsPopover_->popup();
}

// A minimum of 0 lets the parent make a tab as narrow as it needs. 230 by 40 is only a wish, and
// -1 reports that there is no baseline.
void TopTabItem::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                               int& naturalBaseline) const {
    minimum = 0;
    natural = orientation == Gtk::Orientation::HORIZONTAL ? 230 : 40;
    minimumBaseline = naturalBaseline = -1;
}

// Collects the stored state, has layoutItem() compute the frames and places each child by them.
// What does not fit or does not apply comes back without a frame and is hidden. Nothing in here
// may queue a resize needlessly.
void TopTabItem::size_allocate_vfunc(int width, int height, int) {
    toptabs::ItemState s;
    s.width = width;
    s.height = height;
    s.isPinned = summary_.isPinned;
    s.isPrivate = summary_.isPrivate;
    s.isLoading = summary_.isLoading;
    s.isDragPreview = isDragPreview_;
    s.isDragging = press_.isDragging();
    s.suspendsHover = suspendsHover_;
    s.hovering = hovering_;
    s.hasBadge = !badge_.get_text().empty();
    s.isAdjustingVolume = summary_.isAdjustingVolume;
    s.camera = summary_.cameraCapture;
    s.microphone = summary_.microphoneCapture;
    // A silent tab at volume 0.5 still shows the button, so a lowered volume stays visible. At
    // full volume, not muted, not playing and not being adjusted, it is left out.
    s.showsAudio = summary_.isPlayingAudio || summary_.isMuted || summary_.volume < 1.0 || summary_.isAdjustingVolume;
    s.showsPictureInPicture = summary_.isInPictureInPicture || summary_.canEnterPictureInPicture;
    if (const auto text = volumeText(summary_)) {
        int w = 0, h = 0;
        // Measured with the label's own font. The text for full volume is measured as well, giving
        // the layout both the present width and the widest one.
        audio_.label().create_pango_layout(*text)->get_pixel_size(w, h);
        s.volumeTextWidth = w;
        audio_.label().create_pango_layout(percentText(1.0).value_or("100%"))->get_pixel_size(w, h);
        s.widestVolumeTextWidth = w;
    }
    s.countdown = summary_.countdown;
    s.rightToLeft = get_direction() == Gtk::TextDirection::RTL;
    // Kept for comparison: a changed fade alone alters no child's frame, so the item has to ask
    // for a redraw itself.
    const auto before = layout_;
    layout_ = toptabs::layoutItem(s);
    const auto sameFade = [](const sidebar::LabelFade& a, const sidebar::LabelFade& b) {
        return a.masked == b.masked && a.start == b.start && a.end == b.end;
    };
    // A fade is drawn by the item itself, not by the label.
    if (!sameFade(before.titleFade, layout_.titleFade) || !sameFade(before.detailFade, layout_.detailFade)) queue_draw();

    // Child visibility, unlike set_visible, queues no resize: one queued from here, while the strip alone is laid
    // out, would leave every widget above it without an allocation for the frame's paint.
    auto place = [height](Gtk::Widget& widget, const std::optional<Rect>& frame) {
        widget.set_child_visible(frame.has_value());
        if (frame) allocateFlipped(widget, *frame, height);
    };
    place(title_, layout_.title);
    place(detail_, layout_.detail);
    place(privateIndicator_, layout_.privateIndicator);
    // A close nobody handles is not offered.
    place(close_, layout_.closeShown && offersClose() ? std::optional<Rect>(layout_.closeFrame) : std::nullopt);
    place(badge_, layout_.badge);
    place(camera_, layout_.camera);
    place(microphone_, layout_.microphone);
    place(audio_, layout_.audio);
    place(pictureInPicture_, layout_.pictureInPicture);
    place(actions_, layout_.actions);
    audio_.setText(layout_.audioShowsText ? volumeText(summary_) : std::nullopt);
    // Icon and spinner share one frame, so switching between them moves nothing.
    place(icon_, layout_.iconShown ? std::optional<Rect>(layout_.icon) : std::nullopt);
    place(spinner_, layout_.spinnerShown ? std::optional<Rect>(layout_.icon) : std::nullopt);
    countdown_.set_child_visible(summary_.countdown.has_value());
    if (summary_.countdown) {
        // The bar draws its own share of the span it is given.
        const double inset = layout_.compact ? std::min(width / 2.0, 8.0) : 34;
        const double right = layout_.compact ? width - inset : width - 10;
        allocateFlipped(countdown_, {inset, 0, std::max(right - inset, 0.0), 2}, height);
    }
    if (!layout_.actionsMenu.empty()) {
        std::vector<std::string> labels;
        for (auto a : layout_.actionsMenu) labels.push_back(buttonFor(a).get_tooltip_text());
        setLabel(actions_, toptabs::actionsButtonTooltip(labels));
        const auto standIn = toptabs::actionsButtonStandIn(layout_.actionsMenu, summary_.cameraCapture, summary_.microphoneCapture);
        Glib::ustring icon = topTabIconName("ellipsis");
        if (standIn == toptabs::Accessory::audio) {
            icon = audio_.image().get_icon_name();
        } else if (standIn) {
            if (auto* image = dynamic_cast<Gtk::Image*>(buttonFor(*standIn).get_child())) icon = image->get_icon_name();
        }
        setActionsIcon(icon);
    } else {
        setActionsIcon(topTabIconName("ellipsis"));
    }
    // GTK expects present() during allocation from whoever lays out a popover's parent; it keeps
    // an open list at its button when the button moves.
    if (actionsPopover_) actionsPopover_->present();
}

// An item laid out on its own hides and shows its buttons mid-layout; the resize that queues reaches the
// strip outside the strip's own allocation, GTK 4.8 never lays the strip out again and the strip keeps its
// old layout. Laid out by the strip, the item's changes land inside the strip's allocation.
void TopTabItem::relayout() {
    queue_allocate();
    // There is no parent yet when a setter runs before the item is put into a strip.
    if (auto* strip = get_parent()) strip->queue_allocate();
}

void TopTabItem::setActionsIcon(const Glib::ustring& name) {
    auto* image = dynamic_cast<Gtk::Image*>(actions_.get_child());
    // Compares the raw bytes, since comparing Glib::ustring values directly goes by the locale's
    // collation.
    if (image && image->get_icon_name().raw() != name.raw()) image->set_from_icon_name(name);
}

// Draws each child itself so that the two labels can be treated apart. The fades come from the
// last allocation, as fractions of the label's width. A label that is hidden or needs no fade
// takes the ordinary path.
void TopTabItem::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) {
        // The labels run on under the buttons and fade out just before them.
        const auto* fade = child == &title_ ? &layout_.titleFade : child == &detail_ ? &layout_.detailFade : nullptr;
        if (fade && fade->masked && child->get_child_visible())
            snapshotChildFading(*this, *child, fade->start, fade->end, snapshot);
        else
            snapshot_child(*child, snapshot);
    }
}

}  // namespace quenmar
