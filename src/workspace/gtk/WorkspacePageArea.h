#pragma once
// A window's page area: a stack of the pages ("page": every tab's page in one box, only the selected one
// visible) and the page source view ("source"), and the hint laid over the area while no page shows (a new
// tab, an unloaded one, a broken app).
#include <gtkmm.h>

#include <string>

#include "source/gtk/PageSourceWindow.h"
#include "workspace/gtk/WorkspaceTab.h"
#include "workspace/chrome/gtk/WorkspaceContentView.h"

namespace quenmar {

class WorkspacePageArea {
public:
    WorkspacePageArea();
    ~WorkspacePageArea();
    WorkspacePageArea(const WorkspacePageArea&) = delete;
    WorkspacePageArea& operator=(const WorkspacePageArea&) = delete;

    // Puts the stack and the hint into the window's content.
    void attach(WorkspaceContentView& content);
    const Gtk::Box& pages() const { return pages_; }

    // A new tab's page joins the area at once, hidden, so that its size requests are measured in it.
    void addHidden(WorkspaceTab& tab);
    void putOnScreen(WorkspaceTab& tab);
    void takeOffScreen(WorkspaceTab& tab);
    static void setPageHidden(WorkspaceTab& tab, bool hidden);

    void setTutorialText(const std::string& text) { tutorial_.set_text(text); }
    std::string tutorialText() const { return tutorial_.get_text(); }
    void setTutorialVisible(bool visible);
    bool isTutorialVisible() const { return tutorial_.get_visible(); }
    // The hint steps aside while the widget laid over the area shows (the quick-open panel covers it).
    void keepTutorialClearOf(Gtk::Widget& cover);

    // The window's one source view, shown in place of the pages.
    PageSourceView& sourceView() { return source_; }
    // alignsWithWindowButtons: the strip's controls sit level with the window's buttons; otherwise (the top
    // tabs are above the area) a fixed distance below the area's top.
    void showSource(bool alignsWithWindowButtons);
    void showPage();
    bool isShowingSource() const { return stack_.get_visible_child_name() == "source"; }

private:
    void wireSourceStrip();
    void updateTutorial();

    Gtk::Stack stack_;
    Gtk::Box pages_{Gtk::Orientation::VERTICAL};
    PageSourceView source_;
    Gtk::Label tutorial_;
    bool tutorialWanted_ = true;
    Gtk::Widget* cover_ = nullptr;
    sigc::connection coverShown_, coverGone_;
};

}  // namespace quenmar
