#pragma once
// Entry point of the page source view: given a page's address, status, response headers and body, shows
// the body (detected and re-indented) and the headers in their editors.
#include <gtkmm.h>

#include <string>

#include "source/gtk/CodeEditorView.h"
#include "source/gtk/WorkspaceSourceView.h"

namespace quenmar {

struct PageSourceRequest {
    std::string url;
    std::string statusText;
    std::string headers;
    std::string body;
    bool bodyWithoutHTML = false;
};

// The source view with its two editors, ready to be placed in a window's page area.
class PageSourceView : public WorkspaceSourceView {
public:
    PageSourceView();
    // Fills the editors and the status, and shows the body.
    void show(const PageSourceRequest& request);
    // Fills the editors and the status again, keeping the page on show.
    void update(const PageSourceRequest& request);

    CodeEditorView& bodyEditor() { return bodyEditor_; }
    CodeEditorView& headerEditor() { return headerEditor_; }

private:
    CodeEditorView bodyEditor_;
    CodeEditorView headerEditor_;
};

class PageSourceWindow : public Gtk::Window {
public:
    explicit PageSourceWindow(const PageSourceRequest& request);
    PageSourceView& sourceView() { return view_; }
    // The page's source as it is now, for a page that loaded or changed while the window is open.
    void update(const PageSourceRequest& request);

private:
    PageSourceView view_;
};

}  // namespace quenmar
