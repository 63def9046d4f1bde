/*
 * Has a page's text prepared through preparation_ and fills the body and header editors when the
 * result returns. Each update numbers its request and shows a loading status, and prepared later
 * sets both editors and the final status. show also switches to the body at once, without waiting
 * for the text.
 */
#include "source/gtk/PageSourceWindow.h"

#include "foundation/BackgroundWork.h"
#include "foundation/Localization.h"

namespace quenmar {

PageSourceView::PageSourceView(Preparation preparation) : preparation_(std::move(preparation)) {
    if (!preparation_) {
        preparation_ = [](std::function<PageSource()> work, std::function<void(PageSource)> done) {
            runInBackground<PageSource>(std::move(work), std::move(done));
        };
    }
    bodyContainer().append(bodyEditor_);
    headerContainer().append(headerEditor_);
    bodyEditor_.set_expand(true);
    headerEditor_.set_expand(true);
}

void PageSourceView::show(PageSourceRequest request) {
    update(std::move(request));
    showMode(0);
}

void PageSourceView::update(PageSourceRequest request) {
    const std::uint64_t generation = ++generation_;
    preparing_ = true;
    statusField().set_text(QM_TR("Loading…", "Source view status while the page's text is prepared"));
    // Parsing and printing a large body takes seconds; only the finished text comes back.
    preparation_(
        [body = std::move(request.body), headers = std::move(request.headers), withoutHTML = request.bodyWithoutHTML]() mutable {
            // Works on its own copies and holds no pointer to the view, so it may outlast it. The
            // body is moved out, so it can run only once.
            return PageSource::prepare(std::move(body), headers, withoutHTML);
        },
        [this, alive = std::weak_ptr<int>(lifetime_), generation, statusText = std::move(request.statusText)](PageSource source) {
            // Expiry is tested first, as generation_ belongs to the view. A dropped result leaves
            // preparing_ true because the newer request is still running.
            if (alive.expired() || generation != generation_) return;
            prepared(std::move(source), statusText);
        });
}

void PageSourceView::prepared(PageSource source, const std::string& statusText) {
    preparing_ = false;
    headerEditor_.setText(std::move(source.headers), CodeEditorLanguage::plain);
    bodyEditor_.setText(std::move(source.body), source.bodyLanguage);
    statusField().set_text(statusText);
}

}  // namespace quenmar
