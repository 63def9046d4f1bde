/*
 * Shows one sidebar row and turns clicks on it into calls of closures its owner sets. configure()
 * stores the row's content and fills the child widgets; which buttons show is worked out from that
 * content together with the hover state. Allocation computes all positions in one go and keeps
 * them in layout_, which drawing then reads to fade long texts. Anything that changes a child's
 * visibility or the volume text therefore has to queue an allocation. A cell can be given other
 * content later, so state belonging to the previous row is reset when the content's key changes.
 */
#include "workspace/sidebar/gtk/SidebarTabCell.h"
#include "base/gtk/PointerAndPlacement.h"
#include "foundation/gtk/TooltipText.h"
#include "foundation/gtk/PopoverTooltips.h"

#include <cmath>

#include "base/SymbolIcons.h"
#include "foundation/Localization.h"
#include "workspace/chrome/TabSummaryTexts.h"
#include "workspace/sidebar/gtk/SidebarStyle.h"
#include "workspace/sidebar/gtk/SidebarTabRow.h"

namespace quenmar {
namespace {

// A symbol without a mapped icon shows the generic missing-image icon instead of failing.
std::string iconFor(std::string_view symbol) { return std::string(symbolIconName(symbol).value_or("image-missing")); }

// The Gtk::Image child made here is what setSymbolButton later looks for to swap the icon. Buttons
// start hidden until updateAccessoryVisibility decides, and a click on one does not take the
// keyboard focus.
void styleSymbolButton(Gtk::Button& button, std::string_view symbol, int pixelSize) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(iconFor(symbol));
    image->set_pixel_size(pixelSize);
    button.set_child(*image);
    button.set_has_frame(false);
    button.set_focus_on_click(false);
    button.add_css_class("qm-sidebar-button");
    button.set_visible(false);
}

}  // namespace

SidebarTabCell::SidebarTabCell() {
    ensureSidebarStyle();
    set_name("sidebar-tab-cell");
    PopoverTooltips::quietWhilePopoverOpen(*this);
    for (Gtk::Label* label : {&name_, &detail_}) {
        label->set_xalign(0);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_single_line_mode(true);
    }
    name_.add_css_class("qm-sidebar-name");
    detail_.add_css_class("qm-sidebar-detail");
    symbol_.set_pixel_size(16);
    privateIndicator_.set_name("private-tab-indicator");
    privateIndicator_.set_from_icon_name(iconFor("lock.fill"));
    privateIndicator_.set_pixel_size(10);
    setTooltipText(privateIndicator_, QM_TR("Private tab", "Workspace interface"));
    privateIndicator_.set_visible(false);
    styleSymbolButton(closeButton_, "xmark", 12);
    closeButton_.set_name("sidebar-close");
    styleSymbolButton(pinButton_, "pin", 12);
    styleSymbolButton(pictureInPictureButton_, "play.rectangle", 12);
    styleSymbolButton(cameraButton_, "video.fill", 12);
    styleSymbolButton(microphoneButton_, "mic.fill", 12);
    audioButton_.set_has_frame(false);
    audioButton_.add_css_class("qm-sidebar-button");
    audioButton_.set_visible(false);
    disclosure_.set_from_icon_name(iconFor("chevron.down"));
    disclosure_.set_pixel_size(10);
    disclosure_.set_visible(false);
    shortcutHint_.add_css_class("qm-shortcut-hint");
    shortcutHint_.set_name("tab-shortcut-hint");
    shortcutHint_.set_can_target(false);  // a click on the badge is a click on its row
    shortcutHint_.set_visible(false);

    // Later children lie on top.
    for (Gtk::Widget* child : std::initializer_list<Gtk::Widget*>{
             &name_, &detail_, &symbol_, &spinner_, &closeButton_, &pinButton_, &audioButton_, &pictureInPictureButton_,
             &microphoneButton_, &cameraButton_, &disclosure_, &countdownBar_, &shortcutHint_, &privateIndicator_})
        child->set_parent(*this);

    // Captures the closure member by reference, not its value at this moment: the owner may set or
    // replace it after construction, and a click while it is empty does nothing.
    const auto call = [](std::function<void()>& closure) {
        return [&closure] {
            if (closure) closure();
        };
    };
    closeButton_.signal_clicked().connect([this] {
        // canClose is read at the click, so the button obeys the content of the row the cell shows
        // by then.
        if (content_.canClose && onClose) onClose();
    });
    pinButton_.signal_clicked().connect(call(onPin));
    audioButton_.signal_clicked().connect(call(onShowVolume));
    pictureInPictureButton_.signal_clicked().connect(call(onTogglePictureInPicture));
    cameraButton_.signal_clicked().connect(call(onToggleCamera));
    microphoneButton_.signal_clicked().connect(call(onToggleMicrophone));

    trackHover(*this, [this](bool hovered) { setHovered(hovered); });
    // The press handler below captures the raw pointer: a RefPtr held by the gesture's own handler
    // would be a cycle that keeps the gesture alive.
    auto middle = Gtk::GestureClick::create();
    middle->set_button(2);
    // Closing removes the row: not while the button is still held on it, nor inside the gesture's own handler.
    middle->signal_pressed().connect([middle = middle.get()](int, double, double) {
        middle->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    middle->signal_released().connect([this](int, double, double) {
        // Runs on a later turn of the main loop; track_obj drops the call if the cell is destroyed
        // before then. Opening in a new tab takes precedence, and closing is only the fallback
        // when no such closure is set.
        Glib::signal_idle().connect_once(sigc::track_obj([this] {
            if (onOpenInNewTab) onOpenInNewTab();
            else if (content_.canClose && onClose) onClose();
        }, *this));
    });
    add_controller(middle);
    // A cell taken off screen under a resting pointer may get no leave event, and would otherwise
    // come back with its hover buttons showing.
    signal_unmap().connect([this] { setHovered(false); });
    unparentChildrenOnDestroy(*this);
}

// The children are members, destroyed after this body, so they must have left the cell by then.
// After an earlier destroy signal there is nothing left to unparent.
SidebarTabCell::~SidebarTabCell() { unparentChildren(*this); }

// The old row is cleared before the pointer changes, since afterwards nothing here could reach it.
// A hovered cell moved from row A to row B turns A off and B on; a null row just detaches.
void SidebarTabCell::setRow(SidebarTabRow* row) {
    if (row_ == row) return;
    if (row_ && row_->isHovered()) row_->setHovered(false);
    row_ = row;
    syncHoverRow();
}

void SidebarTabCell::configure(const sidebar::RowContent& content) {
    // Rows are filled again on every change of any tab: the same content changes nothing.
    if (hasContent_ && content == content_) return;
    const bool newKey = !hasContent_ || content.key != content_.key;
    content_ = content;
    hasContent_ = true;
    if (newKey) {
        // Set directly and not through setHovered, because the accessories are updated at the end
        // of configure anyway. A pointer still resting here counts again after a crossing event or
        // refreshHover.
        hovered_ = false;
        syncHoverRow();
        setVolumeControlShown(false);
    }
    // The badge is not part of the content and is set separately, so a cell reused for something
    // other than a tab must drop it: a key "tab:7" keeps the badge, a key without that prefix
    // clears it.
    if (content.key.rfind("tab:", 0) != 0) setShortcutNumber(std::nullopt);
    name_.set_text(content.name);
    detail_.set_text(content.detail);
    name_.set_opacity(content.nameDimmed ? 0.6 : 1);
    // Name and detail make way for the volume control.
    name_.set_visible(!content.isAdjustingVolume);
    detail_.set_visible(!content.isAdjustingVolume);
    privateIndicator_.set_visible(content.privateIndicator);
    setTooltipText(*this, content.tooltip);
    setTooltipText(closeButton_, content.closeLabel);
    setAccessibleLabel(closeButton_, content.closeLabel);
    setSymbolButton(pinButton_, content.pin);
    setSymbolButton(pictureInPictureButton_, content.pictureInPicture);
    setSymbolButton(cameraButton_, content.camera);
    setSymbolButton(microphoneButton_, content.microphone);
    audioButton_.setIconName(iconFor(content.audio.symbol.empty() ? "speaker.wave.2.fill" : content.audio.symbol));
    audioButton_.setText(content.volumeText);
    setTooltipText(audioButton_, content.audio.label);
    disclosure_.set_visible(content.showsDisclosure);
    if (auto texture = faviconTexture(content.favicon)) symbol_.set(texture);
    else symbol_.set_from_icon_name(iconFor("globe"));
    // Icon and spinner are placed in the same rectangle, so exactly one of them is visible.
    symbol_.set_visible(!content.isLoading);
    spinner_.set_visible(content.isLoading);
    spinner_.set_spinning(content.isLoading);
    countdownBar_.setFraction(content.countdown);
    countdownBar_.set_visible(content.countdown.has_value());
    // Comes before the update below, which needs the control to exist.
    setVolumeControlShown(content.isAdjustingVolume);
    if (volume_) volume_->update(content.volume, content.isMuted, content.name);
    // Stays last: it reads the stored content and queues the allocation that places everything
    // changed above.
    updateAccessoryVisibility();
}

void SidebarTabCell::setVolumeControlShown(bool shown) {
    if (shown && !volume_) {
        volume_ = std::make_unique<WorkspaceVolumeControl>();
        volume_->set_name("sidebar-volume");
        // The control can outlive a row's closures only while it is a child; it goes with the cell.
        volume_->onChange = [this](double value, bool isTracking) {
            showLiveVolume(value);
            if (onChangeVolume) onChangeVolume(value, isTracking);
        };
        volume_->onDismiss = [this] {
            if (onHideVolume) onHideVolume();
        };
        volume_->set_parent(*this);
        queue_allocate();
    } else if (!shown && volume_) {
        // The member is emptied first, so code reached while unparenting sees no control. Clearing
        // the closures keeps the teardown from being reported to the owner as a change or a
        // dismissal.
        auto control = std::move(volume_);
        control->onChange = nullptr;
        control->onDismiss = nullptr;
        control->unparent();
        queue_allocate();
    }
}

void SidebarTabCell::showLiveVolume(double value) {
    // The text uses whole percents, so 0.4567 becomes 0.46, while the icon is chosen from the
    // exact value.
    const double rounded = std::round(value * 100) / 100;
    // Writing into content_ lets the next layout measure the live text. It also makes content_
    // differ from what the owner last passed, so passing that again is applied and not skipped as
    // unchanged.
    content_.volumeText = percentText(rounded);
    audioButton_.setText(content_.volumeText);
    const auto look = sidebar::liveVolumeLook(value);
    content_.audio.symbol = look.symbol;
    audioButton_.setIconName(iconFor(look.symbol));
    queue_allocate();
}

std::optional<SidebarCellMenu> SidebarTabCell::makeContextMenu() const {
    if (!hasContent_) return std::nullopt;
    // Filled by position with closures of the same shape: a swapped order would still compile and
    // wire menu items to the wrong actions.
    const SidebarCellButtonActions buttons{onClose, onPin, onOpenInNewTab, onTogglePictureInPicture, onToggleCamera,
                                           onToggleMicrophone};
    return makeSidebarCellMenu(content_, buttons, menuActions);
}

bool SidebarTabCell::showContextMenu(double x, double y) {
    auto menu = makeContextMenu();
    if (!menu) return false;
    // The menu model names its actions by this prefix, so the group has to be on the cell before
    // the menu opens. Each opening replaces the previous group.
    insert_action_group(kSidebarCellMenuPrefix, menu->actions);
    // The open menu held the pointer: the row may have heard no leave, so it asks where the pointer is now.
    popUpContextMenu(menu_, *this, menu->model, x, y, [this] { refreshHover(); });
    return true;
}

void SidebarTabCell::setSymbolButton(Gtk::Button& button, const sidebar::ButtonLook& look) {
    // An empty symbol leaves the current icon in place; only the tooltip changes.
    if (auto* image = dynamic_cast<Gtk::Image*>(button.get_child()); image && !look.symbol.empty())
        image->set_from_icon_name(iconFor(look.symbol));
    setTooltipText(button, look.label);
}

void SidebarTabCell::setShortcutNumber(std::optional<int> number) {
    const auto text = sidebar::shortcutBadgeText(number);
    // Compares visibility as well as text, so repeated calls with the same number do not cost a
    // new allocation.
    if (std::string(shortcutHint_.get_text()) == text.value_or("") && shortcutHint_.get_visible() == text.has_value()) return;
    shortcutHint_.set_text(text.value_or(""));
    shortcutHint_.set_visible(text.has_value());
    if (text) setTooltipText(shortcutHint_, sidebar::shortcutBadgeLabel(*text));
    queue_allocate();
}

// Acts only on a change, since each one updates the row and lays the cell out again.
void SidebarTabCell::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    syncHoverRow();
    updateAccessoryVisibility();
}

void SidebarTabCell::syncHoverRow() {
    if (row_) row_->setHovered(hovered_);
}

void SidebarTabCell::refreshHover() {
    if (!get_native() || !get_mapped()) return;
    refreshHover(pointerOverWindow(*this));
}

// The parameter hides the free function of the same name: in this body it is the point already
// read, which lets many cells share one reading.
void SidebarTabCell::refreshHover(const std::optional<std::pair<double, double>>& pointerOverWindow) {
    if (!get_native() || !get_mapped()) return;
    const auto pointer = windowPointInWidget(*this, pointerOverWindow);
    bool over = liesInside(*this, pointer);
    // What lies over the row there (the search bar floating over the list) has the pointer, not the row.
    if (over) {
        auto* top = dynamic_cast<Gtk::Widget*>(get_native());
        // Picking starts at the window, so it takes the window point and not the converted one.
        // The point is present here, since liesInside is false without one.
        auto* picked = top ? top->pick(pointerOverWindow->first, pointerOverWindow->second, Gtk::PickFlags::DEFAULT) : nullptr;
        // Counts as over the row when the pick is the cell, a child such as the close button, or a
        // container around the cell. A widget from another branch of the tree does not count.
        over = picked && (picked == this || picked->is_ancestor(*this) || is_ancestor(*picked));
    }
    setHovered(over);
}

void SidebarTabCell::updateAccessoryVisibility() {
    const auto v = sidebar::accessoryVisibility(sidebar::cellState(content_, hovered_));
    closeButton_.set_visible(v.close);
    pinButton_.set_visible(v.pin);
    audioButton_.set_visible(v.audio);
    pictureInPictureButton_.set_visible(v.pictureInPicture);
    cameraButton_.set_visible(v.camera);
    microphoneButton_.set_visible(v.microphone);
    queue_allocate();
}

// Children are not measured, so a long title cannot widen the list. The minimum of 0 lets the
// parent shrink the cell freely, and -1 means no baseline.
void SidebarTabCell::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                   int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    minimum = 0;
    natural = orientation == Gtk::Orientation::VERTICAL ? 40 : 200;
}


void SidebarTabCell::size_allocate_vfunc(int width, int height, int) {
    sidebar::CellLayoutInput in;
    in.width = width;
    in.height = height;
    in.isHistory = content_.isHistory;
    in.isHistoryChild = content_.isHistoryChild;
    // The same calculation as in updateAccessoryVisibility, from the same state, so the layout
    // reserves room for just the buttons that are visible.
    in.visible = sidebar::accessoryVisibility(sidebar::cellState(content_, hovered_));
    in.badgeVisible = shortcutHint_.get_visible();
    in.disclosureVisible = disclosure_.get_visible();
    in.privateIndicatorVisible = privateIndicator_.get_visible();
    in.isAdjustingVolume = content_.isAdjustingVolume;
    in.hasVolumeText = content_.volumeText.has_value();
    if (in.hasVolumeText) in.volumeTextWidth = volumeTextWidth();
    in.countdown = content_.countdown;
    in.rightToLeft = get_direction() == Gtk::TextDirection::RTL;
    layout_ = sidebar::layoutCell(in);
    // Without masks the labels stop where their fade would end and ellipsize there.
    Rect name = layout_.name, detail = layout_.detail;
    // The fade's end is a fraction of the full width: a name 120 wide with an end of 0.75 gets 90.
    // layout_ keeps the full width, which drawing the fade needs.
    if (layout_.nameFade.masked) name.width *= layout_.nameFade.end;
    if (layout_.detailFade.masked) detail.width *= layout_.detailFade.end;
    placeIfShown(symbol_, layout_.symbol, height);
    placeIfShown(spinner_, layout_.symbol, height);
    placeIfShown(name_, name, height);
    placeIfShown(detail_, detail, height);
    placeIfShown(privateIndicator_, layout_.privateIndicator, height);
    placeIfShown(closeButton_, layout_.close, height);
    placeIfShown(pinButton_, layout_.pin, height);
    placeIfShown(cameraButton_, layout_.camera, height);
    placeIfShown(microphoneButton_, layout_.microphone, height);
    placeIfShown(audioButton_, layout_.audio, height);
    placeIfShown(pictureInPictureButton_, layout_.pictureInPicture, height);
    placeIfShown(disclosure_, layout_.disclosure, height);
    placeIfShown(shortcutHint_, layout_.badge, height);
    placeIfShown(countdownBar_, layout_.countdown, height);
    if (volume_ && layout_.volumeControl) allocateFlipped(*volume_, *layout_.volumeControl, height);
    // A popover parented to a custom widget is not positioned by itself; the widget has to present
    // it on each allocation.
    if (auto* menu = menu_.menu()) menu->present();
}

bool SidebarTabCell::fadesOut(const Gtk::Label& label) const {
    const auto& fade = &label == &name_ ? layout_.nameFade : layout_.detailFade;
    const double full = (&label == &name_ ? layout_.name : layout_.detail).width;
    if (!fade.masked || !label.get_visible() || !label.get_child_visible() || full <= 0) return false;
    int width = 0, height = 0;
    // Measured in a new layout, because the label's own may already be ellipsized. With a full
    // width of 200 and a start of 0.6, a text of 110 ends before the fade at 120 and is drawn
    // normally, while one of 130 is faded.
    auto layout = const_cast<Gtk::Label&>(label).create_pango_layout(label.get_text());  // measuring only
    layout->get_pixel_size(width, height);
    return width > fade.start * full;
}

void SidebarTabCell::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // Walks the children in the order they were parented, which keeps later ones on top. A faded
    // label is not snapshotted itself, or its ellipsized text would show beneath the drawn one.
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) {
        if ((child == &name_ || child == &detail_) && fadesOut(*static_cast<Gtk::Label*>(child))) snapshotFaded(*static_cast<Gtk::Label*>(child), snapshot);
        else snapshot_child(*child, snapshot);
    }
}

void SidebarTabCell::snapshotFaded(Gtk::Label& label, const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // The text runs on under the accessories and fades out before them; this toolkit has no mask for a
    // widget, so the text is drawn here with a colour that fades, in place of the label's ellipsis.
    const auto& fade = &label == &name_ ? layout_.nameFade : layout_.detailFade;
    const double full = (&label == &name_ ? layout_.name : layout_.detail).width;
    const auto at = label.get_allocation();
    auto layout = label.create_pango_layout(label.get_text());
    int textWidth = 0, textHeight = 0;
    layout->get_pixel_size(textWidth, textHeight);
    const auto colour = label.get_style_context()->get_color();
    // The label's opacity is normally applied when the label is snapshotted, which is bypassed
    // here, so a dimmed name needs its 0.6 multiplied in.
    const double alpha = colour.get_alpha() * label.get_opacity();
    const double left = at.get_x(), width = full;
    // Wider than the label's allocation, which stops at the fade's end.
    auto cairo = snapshot->append_cairo(Gdk::Rectangle(at.get_x(), at.get_y(), int(std::ceil(width)), at.get_height()));
    auto gradient = Cairo::LinearGradient::create(left, 0, left + width, 0);
    gradient->add_color_stop_rgba(0, colour.get_red(), colour.get_green(), colour.get_blue(), alpha);
    // With a width of 200, a start of 0.6 and an end of 0.8, the text is solid up to 120 and gone
    // from 160 on.
    gradient->add_color_stop_rgba(fade.start, colour.get_red(), colour.get_green(), colour.get_blue(), alpha);
    gradient->add_color_stop_rgba(fade.end, colour.get_red(), colour.get_green(), colour.get_blue(), 0);
    cairo->rectangle(left, at.get_y(), width, at.get_height());
    cairo->clip();
    cairo->set_source(gradient);
    // Centres the text vertically: a height of 18 with text 15 high starts 1.5 down.
    cairo->move_to(left, at.get_y() + (at.get_height() - textHeight) / 2.0);
    layout->show_in_cairo_context(cairo);
}

double SidebarTabCell::volumeTextWidth() const {
    // While the slider moves the button keeps the width of the widest value, so it does not jitter.
    const std::string text = content_.isAdjustingVolume ? percentText(1.0).value_or("100%") : content_.volumeText.value_or("");
    // Uses the button's own label, so the width is measured in the font it is shown in.
    auto layout = const_cast<WorkspaceAudioButton&>(audioButton_).label().create_pango_layout(text);  // measuring only
    int width = 0, height = 0;
    layout->get_pixel_size(width, height);
    return width;
}

}  // namespace quenmar
