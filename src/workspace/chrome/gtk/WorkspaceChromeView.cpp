/*
 * Lays out a window's content inside a drawn ring and floats the window buttons and three glass
 * buttons over it, showing them by hover and state. The setters and the pointer handlers change
 * state_, the chrome rules derive frames and visibility from it, and updateControlsVisibility
 * applies the result to the widgets. The rules count y upwards and GTK downwards, so coordinates
 * are flipped with the view's height wherever the two meet. Entering an area acts at once, leaving
 * it waits for hideWork_, and both timers, the hide delay and the fades, hold a pointer to this
 * view.
 */
#include "workspace/chrome/gtk/WorkspaceChromeView.h"
#include "foundation/gtk/TooltipText.h"

#include <cmath>

#include "base/ThemeColors.h"
#include "base/gtk/AppearanceMonitor.h"
#include "base/gtk/SymbolImages.h"
#include "foundation/Localization.h"
#include "foundation/gtk/MeasuredAllocation.h"
#include "foundation/gtk/WidgetChildren.h"
#include "workspace/chrome/gtk/ChromeDrawing.h"
#include "workspace/chrome/gtk/WorkspaceWindowDragging.h"

namespace quenmar {
namespace {

constexpr const char* kGlassClass = "qm-chrome-glass";
// The window buttons' vertical centre, level with the sidebar's toolbar.
constexpr double kWindowButtonsCentreY = 26;

// The provider applies to the whole display, so one installation serves every chrome view and
// later calls return at once.
void ensureChromeStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    const auto border = ThemeColors::color("glassBorder", Appearance::light).css();
    provider->load_from_data(std::string(".") + kGlassClass + " { background: alpha(@theme_bg_color, 0.85); border-radius: 8px; border: 0.5px solid " +
                             border + "; } ." + kGlassClass + " button { min-width: 0; min-height: 0; padding: 0; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Turns a frame with y upwards into whole GTK coordinates. Each value is rounded by itself, and a
// negative width or height, as a very small window may produce, becomes 0.
Gtk::Allocation allocationOf(const Rect& upward, int height) {
    const Rect r = chrome::flipped(upward, height);
    return Gtk::Allocation(int(std::lround(r.x)), int(std::lround(r.y)), std::max(0, int(std::lround(r.width))),
                           std::max(0, int(std::lround(r.height))));
}

// GTK expects a widget to be measured before it is allocated and warns about sizes below its
// minimum. A frame smaller than the minimum is therefore widened to the right and downwards, with
// its top-left corner kept.
void allocateAt(Gtk::Widget& widget, const Gtk::Allocation& at) {
    int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
    widget.measure(Gtk::Orientation::VERTICAL, -1, minH, natH, b1, b2);
    widget.size_allocate(Gtk::Allocation(at.get_x(), at.get_y(), std::max(at.get_width(), minW), std::max(at.get_height(), minH)), -1);
}

void setGlass(Gtk::Box& glass, Gtk::Widget& button, const char* name) {
    glass.set_name(name);
    glass.add_css_class(kGlassClass);
    button.set_hexpand(true);
    button.set_vexpand(true);
    glass.append(button);
}

}  // namespace

WorkspaceChromeView::WorkspaceChromeView() {
    ensureChromeStyle();
    set_name("workspace-chrome");
    settings_ = Gtk::Settings::get_default();

    setGlass(menuGlass_, menuButton_, "workspace-chrome-menu");
    menuButton_.set_has_frame(false);
    setTooltipText(menuButton_, QM_TR("Workspace menu", "Application interface"));
    sidebarButton_.setVertical(true);
    sidebarButton_.set_has_frame(false);
    setGlass(sidebarGlass_, sidebarButton_, "workspace-chrome-sidebar");
    updateButton_.set_child(*makeSymbolImage("arrow.up.circle.fill"));
    updateButton_.set_has_frame(false);
    setGlass(updateGlass_, updateButton_, "workspace-chrome-update");
    menuButton_.signal_clicked().connect([this] {
        if (onShowMenu) onShowMenu();
    });
    sidebarButton_.signal_clicked().connect([this] {
        if (onToggleSidebar) onToggleSidebar();
    });
    updateButton_.signal_clicked().connect([this] {
        if (onInstallUpdate) onInstallUpdate();
    });
    windowControls_.set_name("workspace-window-controls");
    windowControls_.set_decoration_layout("close,minimize,maximize:");

    // Custom children are attached by hand here, so this class also has to measure, allocate, draw
    // and unparent them itself.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&windowControls_, &menuGlass_, &sidebarGlass_, &updateGlass_}) w->set_parent(*this);
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&menuGlass_, &sidebarGlass_, &updateGlass_}) {
        w->set_visible(false);
        w->set_opacity(0);
    }
    for (Gtk::Button* b : std::initializer_list<Gtk::Button*>{&menuButton_, &sidebarButton_, &updateButton_}) b->set_sensitive(false);
    // Comes after the buttons are built and parented, because it sets the sidebar tooltip and runs
    // updateControlsVisibility over all of them. The view is not mapped yet, so nothing fades.
    setTabsVisible(false);

    // Watched in the capture phase: the page below must not swallow the pointer's moves.
    auto motion = Gtk::EventControllerMotion::create();
    motion->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    motion->signal_enter().connect([this](double x, double y) { pointerMoved(std::pair(x, y)); });
    motion->signal_motion().connect([this](double x, double y) { pointerMoved(std::pair(x, y)); });
    motion->signal_leave().connect([this] { pointerMoved(std::nullopt); });
    add_controller(motion);

    // Presses that no control and no pane took: only the ring drags the window.
    press_ = Gtk::GestureClick::create();
    press_->signal_pressed().connect([this](int count, double x, double y) {
        if (chrome::hitTest(chrome::Point{x, get_height() - y}, frames(), state_) != chrome::ChromeHit::windowDrag) {
            // Denying the sequence gives up this gesture's interest in the press, so a click
            // outside the drag area is left to other gestures.
            press_->set_state(Gtk::EventSequenceState::DENIED);
            return;
        }
        workspace_window_dragging::handlePress(*press_, count, x, y, *this);
    });
    add_controller(press_);
    workspace_window_dragging::moveWindowOnDrag(*this, Gtk::PropagationPhase::BUBBLE, [this](double x, double y) {
        return chrome::hitTest(chrome::Point{x, get_height() - y}, frames(), state_) == chrome::ChromeHit::windowDrag;
    });
    // The slot is bound to this widget through sigc's tracking, so it is disconnected when the
    // view is destroyed although the monitor is shared.
    AppearanceMonitor::shared().signalChanged().connect(sigc::hide(sigc::mem_fun(*this, &Gtk::Widget::queue_draw)));
    // The chrome brings the window's buttons and its drag areas: the window goes without a title bar while
    // the chrome is in it.
    signal_realize().connect([this] {
        if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) window->set_decorated(false);
    });
    signal_unrealize().connect([this] {
        // Runs during teardown too, so the title bar comes back only on a window that still has a
        // child and is still realized.
        if (auto* window = dynamic_cast<Gtk::Window*>(get_root()); window && window->get_child() && window->get_realized())
            window->set_decorated(true);
    });
}

WorkspaceChromeView::~WorkspaceChromeView() {
    // The timeouts carry a raw pointer to this view and must be gone before its members are.
    // Removing a fade's source also frees its Fade through the destroy notify. A zero id stands
    // for no running fade.
    hideWork_.disconnect();
    for (auto id : fades_)
        if (id) g_source_remove(id);
    unparentEachChild(*this);
}

void WorkspaceChromeView::setContentView(Gtk::Widget* content) {
    if (content_ == content) return;
    // A content view that has meanwhile been given another parent is left there; only a child of
    // this view is detached.
    if (content_ && content_->get_parent() == this) content_->unparent();
    content_ = content;
    if (content_) content_->insert_at_start(*this);  // below the ring's controls
    queue_allocate();
}

void WorkspaceChromeView::setMenuContentView(Gtk::Widget* view) {
    menuContent_.reset(view);
    queue_allocate();
}

// The content's frame in GTK coordinates, with y downwards; frames() returns its rectangles with y
// upwards.
Rect WorkspaceChromeView::contentFrame() const {
    return chrome::flipped(chrome::contentFrame(Rect{0, 0, double(get_width()), double(get_height())}, state_), get_height());
}

chrome::ChromeFrames WorkspaceChromeView::frames() const {
    const Rect bounds{0, 0, double(get_width()), double(get_height())};
    const Rect content = chrome::contentFrame(bounds, state_);
    Rect reference = content;
    // While the menu's content view is on screen, the menu glass is placed from that view's real
    // bounds; otherwise, or when the bounds cannot be computed, from the content frame. The bounds
    // arrive with y downwards and are flipped to match the rest.
    if (auto* menuContent = menuContent_.get(); menuContent && menuContent->get_mapped()) {
        graphene_rect_t r;
        if (gtk_widget_compute_bounds(menuContent->gobj(), const_cast<GtkWidget*>(gobj()), &r))
            reference = chrome::flipped(Rect{r.origin.x, r.origin.y, r.size.width, r.size.height}, get_height());
    }
    return {bounds, chrome::menuGlassFrame(reference, content), chrome::sidebarGlassFrame(content), chrome::updateGlassFrame(content)};
}

Rect WorkspaceChromeView::windowControlsRect() const {
    // Read from the last allocation, so the rectangle is meaningful only once size_allocate_vfunc
    // has placed the buttons.
    const auto a = windowControls_.get_allocation();
    const Rect upward = chrome::flipped(Rect{double(a.get_x()), double(a.get_y()), double(a.get_width()), double(a.get_height())}, get_height());
    return chrome::windowControlsHoverRect(upward, get_height());
}

void WorkspaceChromeView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                        int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    // A zero minimum lets the window shrink freely, whatever its content would ask for;
    // allocateMeasured and allocateAt deal with children that need more room than they get.
    minimum = 0;
    natural = orientation == Gtk::Orientation::HORIZONTAL ? 816 : 616;
}

void WorkspaceChromeView::size_allocate_vfunc(int width, int height, int) {
    const Rect content = chrome::contentFrame(Rect{0, 0, double(width), double(height)}, state_);
    // The window's buttons first: the sidebar's toolbar is placed from their frame.
    int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
    windowControls_.measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
    windowControls_.measure(Gtk::Orientation::VERTICAL, -1, minH, natH, b1, b2);
    // Centred on a fixed line measured from the top: buttons 34 high start at 26 - 17 = 9. They
    // follow the content's left edge at a distance of 4.
    windowControls_.size_allocate(Gtk::Allocation(int(content.x) + 4, int(kWindowButtonsCentreY) - natH / 2, natW, natH), -1);
    if (content_ && content_->get_visible()) allocateMeasured(*content_, allocationOf(content, height));
    // Taken after the content's allocation, because frames() reads the menu view's current bounds,
    // which may shift with the new layout.
    const auto f = frames();
    allocateAt(menuGlass_, allocationOf(f.menuGlass, height));
    allocateAt(sidebarGlass_, allocationOf(f.sidebarGlass, height));
    allocateAt(updateGlass_, allocationOf(f.updateGlass, height));
}

void WorkspaceChromeView::drawRing(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) {
    const Rect content = chrome::flipped(chrome::contentFrame(Rect{0, 0, double(width), double(height)}, state_), height);
    const double outer = windowCornerRadius(), inner = chrome::contentCornerRadius(outer);
    const auto appearance = AppearanceMonitor::shared().appearance();
    const auto tint = ThemeColors::color("glassTint", appearance);
    const auto edge = ThemeColors::color("windowBorder", appearance);
    // With the even-odd rule the area inside both outlines counts twice and stays empty, so only
    // the ring between them is tinted. The half-point inset of the outer outline puts its 1-wide
    // stroke on whole pixels.
    cairo->set_fill_rule(Cairo::Context::FillRule::EVEN_ODD);
    chrome_drawing::roundedRect(cairo, 0.5, 0.5, width - 1, height - 1, outer);
    chrome_drawing::roundedRect(cairo, content.x, content.y, content.width, content.height, inner);
    cairo->set_source_rgba(tint.red, tint.green, tint.blue, std::max(tint.alpha, 0.6));
    // Keeps the path, so that the stroke below draws both the outer and the inner edge.
    cairo->fill_preserve();
    cairo->set_source_rgba(edge.red, edge.green, edge.blue, edge.alpha);
    cairo->set_line_width(1);
    cairo->stroke();
}

// Replaces GTK's default drawing of children, so a child left out here would be invisible. The
// order makes the layers: ring, then the content clipped to rounded corners, then the controls on
// top. The clip has to be popped before the controls are drawn, or they would be cut off at the
// content's edge.
void WorkspaceChromeView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const int width = get_width(), height = get_height();
    if (!state_.isBorderTransparent && !state_.isFullScreen) {
        auto cairo = snapshot->append_cairo(Gdk::Rectangle(0, 0, width, height));
        drawRing(cairo, width, height);
    }
    if (content_ && content_->get_visible()) {
        const Rect c = contentFrame();
        const float radius = float(chrome::pageCornerRadius(state_, windowCornerRadius()));
        GskRoundedRect clip;
        graphene_rect_t r = GRAPHENE_RECT_INIT(float(c.x), float(c.y), float(c.width), float(c.height));
        gsk_rounded_rect_init_from_rect(&clip, &r, radius);
        gtk_snapshot_push_rounded_clip(snapshot->gobj(), &clip);
        snapshot_child(*content_, snapshot);
        gtk_snapshot_pop(snapshot->gobj());
    }
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&windowControls_, &menuGlass_, &sidebarGlass_, &updateGlass_})
        snapshot_child(*w, snapshot);
}

// MARK: State

void WorkspaceChromeView::setTabsVisible(bool visible) {
    state_.areTabsVisible = visible;
    // Both hovers start over when the tabs appear; the next pointer event works them out again
    // from the pointer's position.
    if (visible) state_.isHoveringSidebar = state_.isHoveringMenu = false;
    const auto text = visible ? QM_TR("Hide tab sidebar", "Application interface") : QM_TR("Show tab sidebar", "Application interface");
    setTooltipText(sidebarButton_, text);
    queue_allocate();
    updateControlsVisibility(false);
}

void WorkspaceChromeView::setFullScreen(bool isFullScreen, bool isTransitioning) {
    // The transition flag counts as well: the end of a transition is handled even though
    // isFullScreen keeps its value.
    if (isFullScreen == state_.isFullScreen && isTransitioning == isFullScreenTransitioning_) return;
    state_.isFullScreen = isFullScreen;
    isFullScreenTransitioning_ = isTransitioning;
    state_.isHoveringWindowControls = false;
    queue_allocate();
    updateControlsVisibility(false);
}

// Returns whether anything changed. The content frame is computed from this state, so a change
// needs a new layout as well as a new drawing.
bool WorkspaceChromeView::setBorderTransparent(bool transparent) {
    if (state_.isBorderTransparent == transparent) return false;
    state_.isBorderTransparent = transparent;
    queue_allocate();
    queue_draw();
    return true;
}

void WorkspaceChromeView::setTopBand(double band) {
    if (state_.topBand == band) return;
    state_.topBand = band;
    queue_allocate();
    queue_draw();
}

void WorkspaceChromeView::setUpdateVersion(const std::optional<std::string>& version) {
    state_.isUpdateReady = version.has_value();
    if (version) {
        auto text = QM_TR("Install Quenmar %@ and relaunch", "Update tooltip; version");
        // A translation without the placeholder is shown as it stands, without the version.
        if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, *version);
        setTooltipText(updateButton_, text);
    } else {
        updateButton_.set_has_tooltip(false);
    }
    updateControlsVisibility(false);
}

void WorkspaceChromeView::setSidebarAvailable(bool available) {
    state_.isSidebarAvailable = available;
    if (!available) state_.isHoveringSidebar = false;
    updateControlsVisibility(false);
}

void WorkspaceChromeView::setMenuOpen(bool open) {
    hideWork_.disconnect();
    // On closing, the hover is brought up to date from the last known pointer position before
    // isMenuOpen changes, since hoverAt hands the current state to the hover rectangles. A pending
    // hide is cancelled first, so that it cannot overtake this update.
    if (!open) updateHover(pointer_);
    state_.isMenuOpen = open;
    updateControlsVisibility(true);
}

// MARK: Hover

chrome::ChromeState WorkspaceChromeView::hoverAt(std::optional<std::pair<double, double>> pointer) const {
    auto s = state_;
    // Cleared before the rectangles are asked for, so that they do not depend on an earlier hover.
    // Without a pointer all three stay false.
    s.isHoveringMenu = s.isHoveringSidebar = s.isHoveringWindowControls = false;
    if (!pointer) return s;
    const chrome::Point p{pointer->first, get_height() - pointer->second};
    const auto f = frames();
    s.isHoveringMenu = chrome::contains(chrome::menuHoverRect(f.menuGlass, f.bounds, s), p);
    s.isHoveringSidebar = s.isSidebarAvailable && chrome::contains(chrome::sidebarHoverRect(f.sidebarGlass, f.bounds, s), p);
    s.isHoveringWindowControls = !s.isFullScreen && chrome::contains(windowControlsRect(), p);
    return s;
}

void WorkspaceChromeView::updateHover(std::optional<std::pair<double, double>> pointer) { state_ = hoverAt(pointer); }

// Compares the pointer's new areas with the hover still stored in state_. On leaving, state_ stays
// unchanged until the hide timer fires, and further moves outside do not restart the timer. A
// pointer that returns in time counts as neither entering nor leaving; the timer then finds it
// inside and the controls stay. Moving straight from one area into another counts as entering and
// drops the old hover at once.
void WorkspaceChromeView::pointerMoved(std::optional<std::pair<double, double>> pointer) {
    pointer_ = pointer;
    const auto before = state_;
    const auto now = hoverAt(pointer);
    const bool entered = (now.isHoveringMenu && !before.isHoveringMenu) || (now.isHoveringSidebar && !before.isHoveringSidebar) ||
                         (now.isHoveringWindowControls && !before.isHoveringWindowControls);
    const bool left = (!now.isHoveringMenu && before.isHoveringMenu) || (!now.isHoveringSidebar && before.isHoveringSidebar) ||
                      (!now.isHoveringWindowControls && before.isHoveringWindowControls);
    if (entered) {
        hideWork_.disconnect();
        updateHover(pointer);
        updateControlsVisibility(true);
    } else if (left && !hideWork_.connected()) {
        scheduleHide();
    }
}

void WorkspaceChromeView::scheduleHide() {
    hideWork_.disconnect();
    // Looks at pointer_ when the delay is over, not at the position that started it. Returning
    // false makes the timeout run once; the delay is in seconds, so 0.5 would become 500
    // milliseconds.
    hideWork_ = Glib::signal_timeout().connect(
        [this] {
            updateHover(pointer_);
            updateControlsVisibility(true);
            return false;
        },
        static_cast<unsigned>(chrome::kHideDelay * 1000));
}

void WorkspaceChromeView::resetHover() {
    hideWork_.disconnect();
    // pointer_ is kept, but with the flags cleared the next move inside an area counts as entering
    // it, even if the pointer never left.
    state_.isHoveringMenu = state_.isHoveringSidebar = state_.isHoveringWindowControls = false;
    updateControlsVisibility(false);
}

// MARK: Visibility

bool WorkspaceChromeView::reducesMotion() const { return settings_ && !settings_->property_gtk_enable_animations().get_value(); }

void WorkspaceChromeView::updateControlsVisibility(bool animated) {
    // Refreshed first, because the visibility rules below read it from state_. Sensitivity then
    // changes immediately, so a button that is still fading out can no longer be clicked.
    state_.isLoading = menuButton_.isLoading();
    const bool menu = chrome::shouldShowMenu(state_);
    menuButton_.set_sensitive(menu);
    fade(menuGlass_, menu, animated, &chrome::shouldShowMenu);
    const bool sidebar = chrome::shouldShowSidebarButton(state_);
    sidebarButton_.set_sensitive(sidebar);
    fade(sidebarGlass_, sidebar, animated, &chrome::shouldShowSidebarButton);
    const bool update = chrome::shouldShowUpdateButton(state_);
    updateGlass_.set_visible(update);
    updateGlass_.set_opacity(update ? 1 : 0);
    updateButton_.set_sensitive(update);
    // Hidden buttons keep their place, so that the pointer can find them again.
    const bool buttons = chrome::shouldShowWindowButtons(state_);
    windowControls_.set_opacity(buttons ? 1 : 0);
    windowControls_.set_can_target(buttons);
}

// Brings one glass to shown or hidden, by a timed fade or at once. A fade out keeps the widget
// visible until its last step, and a fade in makes it visible before its first. The menu glass
// uses slot 0 and any other widget slot 1, so the two fades run independently.
void WorkspaceChromeView::fade(Gtk::Widget& widget, bool shown, bool animated, bool (*stillShown)(const chrome::ChromeState&)) {
    if (shown) widget.set_visible(true);
    const double target = shown ? 1 : 0;
    const std::size_t slot = &widget == &menuGlass_ ? 0 : 1;
    if (fades_.size() < 2) fades_.resize(2, 0);
    // Only one fade may drive a widget: the running one is removed, which also frees its data, and
    // its slot is cleared before a new one starts.
    if (fades_[slot]) {
        g_source_remove(fades_[slot]);
        fades_[slot] = 0;
    }
    // Without animation, or off screen where nobody would see it, the final state is set directly.
    if (!animated || reducesMotion() || !get_mapped()) {
        widget.set_opacity(target);
        widget.set_visible(shown);
        return;
    }
    struct Fade {
        WorkspaceChromeView* chrome;
        Gtk::Widget* widget;
        double from, to;
        gint64 start;
        bool (*stillShown)(const chrome::ChromeState&);
        std::size_t slot;
    };
    // Starts from the present opacity, so a fade interrupted at 0.4 turns round there without a
    // jump. The memory belongs to the timeout source, which frees it by the destroy notify whether
    // the fade ends or is removed.
    auto* step = new Fade{this, &widget, widget.get_opacity(), target, g_get_monotonic_time(), stillShown, slot};
    fades_[slot] = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 16,
        [](gpointer data) -> gboolean {
            auto* f = static_cast<Fade*>(data);
            // The monotonic clock counts microseconds, hence the factor 1e6. Halfway through, t is
            // 0.5, and a fade from 1 to 0 stands at 0.5; a late tick is capped at 1 and so lands
            // exactly on the target.
            const double t = std::min(1.0, double(g_get_monotonic_time() - f->start) / (chrome::kFadeDuration * 1e6));
            f->widget->set_opacity(f->from + (f->to - f->from) * t);
            if (t < 1) return G_SOURCE_CONTINUE;
            // The controls may have been asked for again while fading out.
            if (!f->stillShown(f->chrome->state_)) f->widget->set_visible(false);
            // Cleared as the source ends, so that neither a later fade nor the destructor tries to
            // remove an id that no longer exists.
            f->chrome->fades_[f->slot] = 0;
            return G_SOURCE_REMOVE;
        },
        step, [](gpointer data) { delete static_cast<Fade*>(data); });
}

}  // namespace quenmar
