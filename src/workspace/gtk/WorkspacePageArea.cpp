#include "workspace/gtk/WorkspacePageArea.h"

#include "base/BrowserShortcuts.h"
#include "foundation/Localization.h"
#include "workspace/chrome/gtk/WorkspaceWindowDragging.h"

namespace quenmar {

WorkspacePageArea::WorkspacePageArea() {
    pages_.set_hexpand(true);
    pages_.set_vexpand(true);
    stack_.add(pages_, "page", QM_TR("Web View", "Workspace interface"));
    stack_.add(source_, "source", QM_TR("Source Code", "Workspace interface"));
    stack_.set_visible_child("page");
    stack_.set_hexpand(true);
    stack_.set_vexpand(true);
    // Clear of the window menu's button, which floats over the area's top right corner.
    source_.statusField().set_margin_end(56);
    source_.setShortcutLookup([]() -> std::optional<std::string> {
        if (auto binding = BrowserShortcuts::shared().binding("toggleRawViewMode")) return binding->displayString();
        return std::nullopt;
    });
    tutorial_.set_wrap(true);
    tutorial_.set_justify(Gtk::Justification::CENTER);
    tutorial_.set_halign(Gtk::Align::CENTER);
    tutorial_.set_valign(Gtk::Align::CENTER);
    tutorial_.set_name("workspace-tutorial");
    tutorial_.set_can_target(false);
    tutorial_.add_css_class("title-2");
    wireSourceStrip();
}

void WorkspacePageArea::attach(WorkspaceContentView& content) {
    content.set_child(stack_);
    content.add_overlay(tutorial_);
}

void WorkspacePageArea::wireSourceStrip() {
    // The strip stands where a title bar would: it drags the window and answers a double click.
    auto& strip = source_.strip();
    // Presses on the strip's buttons stay theirs.
    auto onEmptyPart = [&strip](double x, double y) {
        for (auto* widget = strip.pick(x, y); widget && widget != &strip; widget = widget->get_parent())
            if (dynamic_cast<Gtk::Button*>(widget)) return false;
        return true;
    };
    auto press = Gtk::GestureClick::create();
    press->signal_pressed().connect([&strip, onEmptyPart, gesture = press.get()](int count, double x, double y) {
        if (onEmptyPart(x, y)) workspace_window_dragging::handlePress(*gesture, count, x, y, strip);
    });
    strip.add_controller(press);
    workspace_window_dragging::moveWindowOnDrag(strip, Gtk::PropagationPhase::BUBBLE, onEmptyPart);
}

void WorkspacePageArea::setTutorialVisible(bool visible) {
    tutorialWanted_ = visible;
    updateTutorial();
}

WorkspacePageArea::~WorkspacePageArea() {
    coverShown_.disconnect();
    coverGone_.disconnect();
}

void WorkspacePageArea::keepTutorialClearOf(Gtk::Widget& cover) {
    cover_ = &cover;
    coverShown_ = cover.property_visible().signal_changed().connect([this] { updateTutorial(); });
    coverGone_ = cover.signal_destroy().connect([this] { cover_ = nullptr; });
    updateTutorial();
}

void WorkspacePageArea::updateTutorial() {
    tutorial_.set_visible(tutorialWanted_ && !isShowingSource() && !(cover_ && cover_->get_visible()));
}

void WorkspacePageArea::showSource(bool alignsWithWindowButtons) {
    int centre = 26;
    if (alignsWithWindowButtons) {
        const auto buttons = workspace_window_dragging::windowButtonsFrame(stack_, false);
        centre = buttons.get_y() + buttons.get_height() / 2;
    }
    source_.setCentreLine(centre);
    stack_.set_visible_child("source");
    tutorial_.set_visible(false);
}

void WorkspacePageArea::showPage() {
    stack_.set_visible_child("page");
    updateTutorial();
}

void WorkspacePageArea::addHidden(WorkspaceTab& tab) {
    gtk_widget_set_hexpand(tab.webView().widget(), TRUE);
    gtk_widget_set_vexpand(tab.webView().widget(), TRUE);
    tab.findController().setActive(false);
    auto& container = tab.findController().container();
    container.set_visible(false);
    pages_.append(container);
}

void WorkspacePageArea::putOnScreen(WorkspaceTab& tab) {
    auto& container = tab.findController().container();
    if (!container.get_parent()) pages_.append(container);
    container.set_hexpand(true);
    container.set_vexpand(true);
    container.set_visible(true);
    tab.findController().setActive(true);
}

void WorkspacePageArea::takeOffScreen(WorkspaceTab& tab) {
    tab.findController().setActive(false);
    auto& container = tab.findController().container();
    if (container.get_parent() != &pages_) return;
    GtkRoot* root = gtk_widget_get_root(container.gobj());
    pages_.remove(container);
    // A window keeps a reference on its focus widget and lets go of one taken out of it only on its next
    // frame, which a closing window never draws: the page would outlive its tab, and the engine would go on
    // finding its frames by name (a named popup the page opens again would land in the closed one).
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    if (focus && (focus == container.gobj() || gtk_widget_is_ancestor(focus, container.gobj()))) gtk_root_set_focus(root, nullptr);
}

void WorkspacePageArea::setPageHidden(WorkspaceTab& tab, bool hidden) { gtk_widget_set_visible(tab.webView().widget(), !hidden); }

}  // namespace quenmar
