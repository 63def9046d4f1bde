#pragma once
// Entry point of the page source view: given a page's address, status, response headers and body, shows
// the body (detected and re-indented) and the headers in their editors.
#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "source/PageSource.h"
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
    // Runs `work` away from the main thread and hands its result to `done` on the main loop.
    using Preparation = std::function<void(std::function<PageSource()> work, std::function<void(PageSource)> done)>;

    // Preparing a page's text runs on a thread of its own unless `preparation` says otherwise.
    explicit PageSourceView(Preparation preparation = {});
    // Fills the editors and the status, and shows the body.
    void show(PageSourceRequest request);
    // Fills the editors and the status again, keeping the page on show. The editors fill once the text
    // is prepared; a newer update or the view's end drops an older one's text.
    void update(PageSourceRequest request);
    bool isPreparing() const { return preparing_; }

    CodeEditorView& bodyEditor() { return bodyEditor_; }
    CodeEditorView& headerEditor() { return headerEditor_; }

private:
    void prepared(PageSource source, const std::string& statusText);

    Preparation preparation_;
    CodeEditorView bodyEditor_;
    CodeEditorView headerEditor_;
    std::uint64_t generation_ = 0;
    bool preparing_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace quenmar
