/*
 * Puts the popup page in an arrowless popover and takes it down once. The constructor builds the
 * popover and listens to the popup page; show() translates the anchor, parents the popover, starts
 * watching the source page and loads the address. Size reports then arrive through resize(). The
 * handlers that end the panel go through close(), which sets closed_ first, so later events find
 * it set. The owner is told from an idle callback and may destroy the panel there.
 */
#include "extensions/engine/gtk/PasswordAutoFillPanel.h"

#include <cmath>

namespace quenmar {
namespace {

// Small at first, so that the page reports its own size rather than the view's.
constexpr int kStartWidth = 50;
constexpr int kStartHeight = 50;

// The window's child, not the web view, because the popover is parented to it and its size bounds
// the panel. Null when the view is null or in no window, or the window has no child.
Gtk::Widget* contentOf(WebKitWebView* view) {
    auto* root = view ? gtk_widget_get_root(GTK_WIDGET(view)) : nullptr;
    if (!root || !GTK_IS_WINDOW(root)) return nullptr;
    auto* child = gtk_window_get_child(GTK_WINDOW(root));
    return child ? Glib::wrap(child) : nullptr;
}

}  // namespace

PasswordAutoFillPanel::PasswordAutoFillPanel(GObjectPtr<WebKitWebView> popupPage, WebKitWebView* source, PasswordAnchorRect anchor,
                                             std::function<void()> onClose)
    : page_(std::move(popupPage)), source_(source), anchor_(anchor), onClose_(std::move(onClose)) {
    // The panel does not own the source page: GObject nulls source_ when the view goes, hence the
    // tests of source_ before use. The member's own address is registered, so the destructor must
    // unregister it.
    g_object_add_weak_pointer(G_OBJECT(source_), reinterpret_cast<gpointer*>(&source_));
    popover_ = std::make_unique<Gtk::Popover>();
    popover_->set_name("password-autofill-panel");
    // Clicks outside must reach the page, so the panel takes no grab; the page's own controllers close it.
    popover_->set_autohide(false);
    popover_->set_has_arrow(false);
    popover_->set_position(Gtk::PositionType::BOTTOM);
    gtk_widget_set_size_request(GTK_WIDGET(page_.get()), kStartWidth, kStartHeight);
    gtk_popover_set_child(popover_->gobj(), GTK_WIDGET(page_.get()));

    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase the popover sees Escape before the web view inside it can consume the
    // key.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            if (key != GDK_KEY_Escape) return false;
            close();
            return true;
        },
        false);
    popover_->add_controller(keys);

    // The page closed itself.
    signals_.emplace_back(page_.get(), g_signal_connect(page_.get(), "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                                                             static_cast<PasswordAutoFillPanel*>(data)->close();
                                                         }),
                                                         this));
    sizeWatch_ = std::make_unique<PopupSizeWatch>(page_.get(), [this](int width, int height) { resize(width, height); });
}

// Cutting the reference comes first, so that an idle callback still queued by close() finds no
// panel.
PasswordAutoFillPanel::~PasswordAutoFillPanel() {
    anchorRef_.cut();
    signals_.clear();
    sizeWatch_.reset();
    if (source_) {
        // These handlers carry a raw pointer to the panel, and the source page may live on after
        // it, so they have to come off here.
        for (auto& controller : sourceControllers_) gtk_widget_remove_controller(GTK_WIDGET(source_), controller.get());
        g_object_remove_weak_pointer(G_OBJECT(source_), reinterpret_cast<gpointer*>(&source_));
    }
    // There is a parent only if show() got as far as set_parent(); GTK wants such a popover
    // unparented before it is destroyed.
    if (popover_->get_parent()) popover_->unparent();
}

void PasswordAutoFillPanel::watchSource() {
    auto* sourceWidget = GTK_WIDGET(source_);
    // A click or scroll in the page closes the panel and goes on to the page.
    auto* click = gtk_gesture_click_new();
    // Button 0 listens for any button, so a right or middle click closes the panel too.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* gesture, int, double, double, gpointer data) {
                         gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
                         static_cast<PasswordAutoFillPanel*>(data)->close();
                     }),
                     this);
    auto* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
    g_signal_connect(scroll, "scroll", G_CALLBACK(+[](GtkEventControllerScroll*, double, double, gpointer data) -> gboolean {
                         static_cast<PasswordAutoFillPanel*>(data)->close();
                         return FALSE;
                     }),
                     this);
    // Escape typed in the page closes the panel and stops there.
    auto* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer data) -> gboolean {
                         auto* panel = static_cast<PasswordAutoFillPanel*>(data);
                         // The controller stays on the page after close() until the panel is
                         // destroyed; the closed_ test gives Escape back to the page in that time.
                         if (key != GDK_KEY_Escape || panel->closed_) return FALSE;
                         panel->close();
                         return TRUE;
                     }),
                     this);
    for (GtkEventController* controller : {GTK_EVENT_CONTROLLER(click), scroll, keys}) {
        gtk_widget_add_controller(sourceWidget, controller);
        // The widget takes over the reference passed to it, so the panel keeps one of its own for
        // the removal in the destructor.
        sourceControllers_.push_back(GObjectPtr<GtkEventController>::retain(controller));
    }
    // Leaving the window, or the window changing size, closes it; moving keeps it at the field.
    signals_.emplace_back(source_, g_signal_connect_swapped(source_, "unmap", G_CALLBACK(+[](gpointer data) {
                                                                 static_cast<PasswordAutoFillPanel*>(data)->close();
                                                             }),
                                                             this));
    // The popover's rectangle is worked out once, in show(), and nothing here recomputes it for a
    // new window size.
    if (auto* root = gtk_widget_get_root(sourceWidget); root && GTK_IS_WINDOW(root)) {
        for (const char* property : {"notify::default-width", "notify::default-height", "notify::maximized", "notify::fullscreened"}) {
            signals_.emplace_back(root, g_signal_connect_swapped(root, property, G_CALLBACK(+[](gpointer data) {
                                                                      static_cast<PasswordAutoFillPanel*>(data)->close();
                                                                  }),
                                                                  this));
        }
    }
}

// A failed precondition goes through close() instead of a plain return, so onClose_ still runs and
// the caller can read the failure from isClosed().
void PasswordAutoFillPanel::show(const std::string& url) {
    auto* content = contentOf(source_);
    auto* root = source_ ? gtk_widget_get_root(GTK_WIDGET(source_)) : nullptr;
    if (closed_ || !content || !root || !gtk_widget_get_visible(GTK_WIDGET(root)) || !gtk_widget_get_mapped(GTK_WIDGET(source_))) {
        close();
        return;
    }
    // The anchor is in the source view's coordinates, but the popover needs those of its parent. A
    // field at (20, 30) in a view placed at (200, 80) of the content becomes (220, 110).
    graphene_point_t from = GRAPHENE_POINT_INIT(static_cast<float>(anchor_.x), static_cast<float>(anchor_.y));
    graphene_point_t to;
    if (!gtk_widget_compute_point(GTK_WIDGET(source_), content->gobj(), &from, &to)) {
        close();
        return;
    }
    popover_->set_parent(*content);
    // Position rounds down and size to the nearest pixel, with at least 1: x 20.7 becomes 20, and
    // a width of 0.3 rounds to 0 and is raised to 1.
    popover_->set_pointing_to(Gdk::Rectangle(static_cast<int>(std::floor(to.x)), static_cast<int>(std::floor(to.y)),
                                             std::max(1, static_cast<int>(std::lround(anchor_.width))),
                                             std::max(1, static_cast<int>(std::lround(anchor_.height)))));
    // Comes after the early exits, so a panel that could not be placed adds no controllers to the
    // page.
    watchSource();
    webkit_web_view_load_uri(page_.get(), url.c_str());
    shown_ = true;
    popover_->popup();
    gtk_widget_grab_focus(GTK_WIDGET(page_.get()));
}

// The limit is the window content less 8 pixels, but at least 50: content 1000 wide allows 992,
// content 40 wide gives 32 and so 50. Without content it falls back to 800 by 600.
void PasswordAutoFillPanel::resize(int width, int height) {
    if (closed_) return;
    auto* content = contentOf(source_);
    const double areaWidth = content ? content->get_width() - 8 : 800;
    const double areaHeight = content ? content->get_height() - 8 : 600;
    const auto [panelWidth, panelHeight] =
        passwordPanelSize(width, height, gtk_widget_get_width(GTK_WIDGET(page_.get())), gtk_widget_get_height(GTK_WIDGET(page_.get())),
                          std::max(areaWidth, 50.0), std::max(areaHeight, 50.0));
    gtk_widget_set_size_request(GTK_WIDGET(page_.get()), panelWidth, panelHeight);
}

bool PasswordAutoFillPanel::isVisible() const { return !closed_ && shown_ && popover_->get_visible(); }

bool PasswordAutoFillPanel::focusPopup() {
    auto* root = source_ ? gtk_widget_get_root(GTK_WIDGET(source_)) : nullptr;
    if (!isVisible() || !root || !GTK_IS_WINDOW(root) || !gtk_window_is_active(GTK_WINDOW(root))) return false;
    return gtk_widget_grab_focus(GTK_WIDGET(page_.get()));
}

// Unlike focusPopup(), this presents the window itself, so the window need not be active
// beforehand.
bool PasswordAutoFillPanel::focusSource() {
    auto* root = source_ ? gtk_widget_get_root(GTK_WIDGET(source_)) : nullptr;
    if (!root || !GTK_IS_WINDOW(root)) return false;
    gtk_window_present(GTK_WINDOW(root));
    return gtk_widget_grab_focus(GTK_WIDGET(source_));
}

void PasswordAutoFillPanel::close() {
    if (closed_) return;
    closed_ = true;
    // Read before popdown(), because hiding the popover takes the focus away from the page in it.
    const bool hadKeyboard = shown_ && gtk_widget_has_focus(GTK_WIDGET(page_.get()));
    shown_ = false;
    // The page's controllers stay until the panel goes (this may run inside one of them); closed, they do nothing.
    signals_.clear();
    sizeWatch_.reset();
    popover_->popdown();
    // Typing goes on in the page field.
    if (hadKeyboard && source_) gtk_widget_grab_focus(GTK_WIDGET(source_));
    // Not inside the signal that closed it.
    Glib::signal_idle().connect_once([ref = anchorRef_.ref()] {
        // The exchange moves the callback out of the panel before calling it, so the callback may
        // destroy the panel while it runs. Nothing of the panel is touched afterwards.
        if (auto* panel = ref.get(); panel && panel->onClose_) std::exchange(panel->onClose_, nullptr)();
    });
}

}  // namespace quenmar
