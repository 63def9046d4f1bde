#pragma once
// A window's page area: every tab's page in one box, only the selected one visible, and the hint laid over
// the area while no page shows (a new tab, an unloaded one, a broken app).
#include <gtkmm.h>

#include <string>

#include "workspace/gtk/WorkspaceTab.h"
#include "workspace/chrome/gtk/WorkspaceContentView.h"

namespace quenmar {

class WorkspacePageArea {
public:
    WorkspacePageArea();
    WorkspacePageArea(const WorkspacePageArea&) = delete;
    WorkspacePageArea& operator=(const WorkspacePageArea&) = delete;

    // Puts the pages' box and the hint into the window's content.
    void attach(WorkspaceContentView& content);
    const Gtk::Box& pages() const { return pages_; }

    // A new tab's page joins the area at once, hidden, so that its size requests are measured in it.
    void addHidden(WorkspaceTab& tab);
    void putOnScreen(WorkspaceTab& tab);
    void takeOffScreen(WorkspaceTab& tab);
    static void setPageHidden(WorkspaceTab& tab, bool hidden);

    void setTutorialText(const std::string& text) { tutorial_.set_text(text); }
    std::string tutorialText() const { return tutorial_.get_text(); }
    void setTutorialVisible(bool visible) { tutorial_.set_visible(visible); }
    bool isTutorialVisible() const { return tutorial_.get_visible(); }

private:
    Gtk::Box pages_{Gtk::Orientation::VERTICAL};
    Gtk::Label tutorial_;
};

}  // namespace quenmar
