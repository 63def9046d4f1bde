#include "source/gtk/PageSourceWindow.h"

#include "foundation/Localization.h"
#include "source/PageSource.h"

namespace quenmar {

PageSourceView::PageSourceView() {
    bodyContainer().append(bodyEditor_);
    headerContainer().append(headerEditor_);
    bodyEditor_.set_expand(true);
    headerEditor_.set_expand(true);
}

void PageSourceView::show(const PageSourceRequest& request) {
    update(request);
    showMode(0);
}

void PageSourceView::update(const PageSourceRequest& request) {
    PageSource source = PageSource::prepare(request.body, request.headers, request.bodyWithoutHTML);
    headerEditor_.setText(std::move(source.headers), CodeEditorLanguage::plain);
    bodyEditor_.setText(std::move(source.body), source.bodyLanguage);
    statusField().set_text(request.statusText);
}

PageSourceWindow::PageSourceWindow(const PageSourceRequest& request) {
    set_default_size(1000, 760);
    set_child(view_);
    view_.setTarget([this] { close(); }, [this](int tag) { view_.showMode(tag); });
    update(request);
    view_.showMode(0);
}

void PageSourceWindow::update(const PageSourceRequest& request) {
    set_title(std::string(QM_TR("Source Code", "Source view window title")) + " — " + request.url);
    view_.update(request);
}

}  // namespace quenmar
