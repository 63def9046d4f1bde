/*
 * Runs find in page as a small state machine around an engine that answers later. search() records
 * a request under a new revision, runPendingSearch() starts it when none is in flight, and
 * resultArrived() applies or drops the answer and starts the next one. Every change that makes
 * older answers meaningless raises revision_, and an answer counts only if its revision is still
 * the current one. At most one request waits, since a newer one overwrites it.
 */
#include "web/FindSession.h"

#include "foundation/Localization.h"
#include "web/WebTexts.h"

namespace quenmar {

std::string findMatchCountText(unsigned count, unsigned maximum) {
    if (count > maximum)
        return fillPlaceholders(QM_TR("More than %s matches", "Find on page controls"), {std::to_string(maximum)});
    if (count == 1) return QM_TR("1 match", "Find on page controls");
    return fillPlaceholders(QM_TR("%s matches", "Find on page controls"), {std::to_string(count)});
}

void FindSession::changed() {
    if (onChange) onChange();
}

void FindSession::setStatus(std::string status) {
    if (status_ == status) return;
    status_ = std::move(status);
    changed();
}

void FindSession::clearHighlight() {
    if (!hasFindSelection_) return;
    hasFindSelection_ = false;
    engine_.clearHighlight();
}

void FindSession::show() {
    bool wasVisible = barVisible_;
    showBar();
    // The field may hold text from before, so reopening searches again; with the bar already open
    // nothing is repeated.
    if (!wasVisible && !text_.empty()) search(false);
}

void FindSession::showBar() {
    if (barVisible_) return;
    barVisible_ = true;
    changed();
}

void FindSession::hide() {
    ++revision_;
    pending_.reset();
    barVisible_ = false;
    status_.clear();
    clearHighlight();
    changed();
}

void FindSession::search(bool backwards) {
    // Raised even when the search can't run now, so an answer still on its way is dropped.
    ++revision_;
    if (!active_ || !barVisible_ || loading_) return;
    pending_ = Request{revision_, text_, backwards};
    runPendingSearch();
}

void FindSession::runPendingSearch() {
    if (searching_ || !pending_) return;
    inFlight_ = std::move(pending_);
    // Moving from an optional leaves it engaged, so without this reset the same request would look
    // pending again.
    pending_.reset();
    searching_ = true;
    engine_.find(inFlight_->query, inFlight_->backwards);
}

void FindSession::resultArrived(bool matchFound) {
    if (!inFlight_) return;  // not ours
    auto request = std::move(*inFlight_);
    inFlight_.reset();
    searching_ = false;
    if (matchFound) hasFindSelection_ = true;
    bool current = request.revision == revision_ && active_ && barVisible_;
    if (!current) {
        // A dropped answer may still have left a highlight on the page. It is removed only when no
        // newer search waits, as that one brings its own result.
        if (!pending_ && hasFindSelection_) clearHighlight();
        runPendingSearch();
        return;
    }
    bool found = !request.query.empty() && matchFound;
    // An empty query is not a failed search, so it shows no "Not found", though the arrows are
    // still disabled.
    status_ = request.query.empty() || matchFound ? "" : QM_TR("Not found", "Find on page controls");
    arrowsEnabled_ = found;
    changed();
    if (!found && hasFindSelection_) clearHighlight();
    runPendingSearch();
}

void FindSession::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    ++revision_;
    pending_.reset();
    if (active) {
        if (barVisible_ && !text_.empty()) search(false);
    } else {
        clearHighlight();
    }
}

void FindSession::refresh() {
    ++revision_;
    pending_.reset();
    setStatus("");
    if (active_ && barVisible_ && !text_.empty()) search(false);
}

void FindSession::setLoading(bool loading) {
    loading_ = loading;
    // The end of loading only lifts the block in search(); a new search has to be asked for, for
    // example through refresh().
    if (!loading) return;
    ++revision_;
    pending_.reset();
    setStatus("");
}

void FindSession::textChanged(const std::string& text) {
    text_ = text;
    setStatus("");
    search(false);
}

}  // namespace quenmar
