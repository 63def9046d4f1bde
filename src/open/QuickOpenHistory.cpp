/*
 * Prepares history items for matching in quick open. entryFor resolves an item's address and
 * builds its row and folded texts; prepare does this for a whole list, while changed copies the
 * existing entries and makes new ones only for inserted items. Both end in the constructor, which
 * joins all folded texts into one buffer and records where each entry starts.
 */
#include "open/QuickOpenHistory.h"

#include "base/BrowserAddress.h"
#include "open/FoldedText.h"

namespace quenmar {

// The letters before the key or content keep the two apart: a key "x" and a content "x" give
// different identities. Items of one type with the same key share an identity, even if their
// contents differ.
std::string quickOpenIdentity(bool suggestion, const std::string& type, const std::optional<std::string>& key, const std::string& content) {
    return std::string(suggestion ? "s" : "o") + type + "\n" + (key ? "k" + *key : "c" + content);
}

QuickOpenHistory::QuickOpenHistory(std::vector<Entry> entries, HistorySnapshot source, QuickOpenSearchSettings settings, bool complete)
    : entries_(std::move(entries)), source_(std::move(source)), settings_(std::move(settings)), complete_(complete) {
    std::size_t length = 0;
    // The 2 covers the two NULs per entry: folded texts "ab" and "c" take 5 bytes, so the next
    // entry starts at 5.
    for (const auto& entry : entries_) length += entry.foldedContent.size() + entry.foldedTitle.size() + 2;
    text_.reserve(length);
    starts_.reserve(entries_.size() + 1);
    for (const auto& entry : entries_) {
        starts_.push_back(text_.size());
        text_.append(entry.foldedContent).push_back('\0');
        text_.append(entry.foldedTitle).push_back('\0');
    }
    // The closing end offset lets entry i be read as starts_[i] to starts_[i + 1], including the
    // last.
    starts_.push_back(text_.size());
}

QuickOpenHistory::Entry QuickOpenHistory::entryFor(const QMItemRef& item, const QuickOpenSearchSettings& settings) {
    std::optional<Url> url;
    std::optional<std::string> key;
    if (auto resolution = browser_address::resolve(item->content(), settings.engine, settings.customTemplate)) {
        // The key has to be computed before the next line moves the URL away.
        key = browser_address::normalizedKey(resolution->url);
        url = std::move(resolution->url);
    }
    auto row = std::make_shared<QuickOpenRow>();
    row->item = item;
    row->detail = item->content();
    row->source = QuickOpenSource::recent;
    if (item->type() == "file" || (url && url->isFile())) {
        row->title = url ? url->lastPathComponent() : item->content();
        row->symbol = "doc";
    } else {
        row->title = url && !url->host().empty() ? url->host() : item->content();
        row->symbol = "clock.arrow.circlepath";
        row->faviconURL = url;
    }
    row->identity = quickOpenIdentity(false, item->type(), key, item->content());
    return Entry{std::move(row), std::move(key), foldCase(item->content()), foldCase(item->title.value_or(""))};
}

QuickOpenHistory QuickOpenHistory::prepare(HistorySnapshot source, const QuickOpenSearchSettings& settings) {
    std::vector<Entry> entries;
    if (source) {
        entries.reserve(source->size());
        for (const auto& item : *source) {
            if (item) entries.push_back(entryFor(item, settings));
        }
    }
    return QuickOpenHistory(std::move(entries), std::move(source), settings, true);
}

std::optional<QuickOpenHistory> QuickOpenHistory::changed(const std::vector<HistoryChange>& changes, HistorySnapshot to) const {
    // A partial history holds only the first items, so changes by position cannot be applied to
    // it.
    if (!complete_) return std::nullopt;
    for (const auto& change : changes) {
        for (const auto& inserted : change.inserted) {
            // The entries are the list's items one for one, which a missing item would break.
            if (!inserted.second) return std::nullopt;
        }
    }
    // The changes go into a copy, leaving this history intact for those still searching it.
    auto entries = entries_;
    for (const auto& change : changes) {
        history_changes::apply(change, entries, [this](const QMItemRef& item) { return entryFor(item, settings_); });
    }
    return QuickOpenHistory(std::move(entries), std::move(to), settings_, true);
}

}  // namespace quenmar
