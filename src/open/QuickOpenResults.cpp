#include "open/QuickOpenResults.h"

#include <glib.h>

#include <string.h>

#include <algorithm>
#include <unordered_set>

#include "base/BrowserAddress.h"
#include "base/UrlText.h"
#include "foundation/JsonConventions.h"
#include "foundation/Localization.h"
#include "open/FoldedText.h"

namespace quenmar {

namespace {

std::string fill(const std::string& format, const std::string& argument) {
    auto text = format;
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

std::string lowerUuid(const std::string& id) {
    std::string text = id;
    for (auto& c : text) c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

std::string identityOf(bool suggestion, const std::string& type, const std::optional<std::string>& key, const std::string& content) {
    return std::string(suggestion ? "s" : "o") + type + "\n" + (key ? "k" + *key : "c" + content);
}

// A pin's or saved link's title: its own, else the host, else the whole address.
std::string listedTitle(const std::string& title, const Url& url) {
    if (!url_text::trimmed(title).empty()) return title;
    return url.host().empty() ? url.str() : url.host();
}

// The needle's first place in [from, end), or null. For an entry's few hundred bytes: the library's
// memmem sets up a table on every call, which costs more than the search itself here.
const char* findInEntry(const char* from, const char* end, const std::string& needle) {
    const char first = needle.front();
    const std::size_t rest = needle.size() - 1;
    while (static_cast<std::size_t>(end - from) > rest) {
        const auto* at = static_cast<const char*>(::memchr(from, first, static_cast<std::size_t>(end - from) - rest));
        if (!at) return nullptr;
        if (::memcmp(at + 1, needle.data() + 1, rest) == 0) return at;
        from = at + 1;
    }
    return nullptr;
}

}  // namespace

void QuickOpenIndex::setSearchSettings(const QuickOpenSearchSettings& settings) {
    if (settings == settings_) return;
    settings_ = settings;
    resolutions_.clear();
}

const QuickOpenIndex::Resolved& QuickOpenIndex::resolve(const std::string& text) const {
    auto found = resolutions_.find(text);
    if (found != resolutions_.end()) return found->second;
    Resolved resolved;
    if (auto resolution = browser_address::resolve(text, settings_.engine, settings_.customTemplate)) {
        resolved.key = browser_address::normalizedKey(resolution->url);
        resolved.url = std::move(resolution->url);
    }
    return resolutions_.emplace(text, std::move(resolved)).first->second;
}

void QuickOpenIndex::setHistory(const std::vector<QMItemRef>& items) {
    std::unordered_map<const QMItem*, const HistoryEntry*> known;
    for (const auto& entry : history_) known.emplace(entry.row->item.get(), &entry);
    std::vector<HistoryEntry> entries;
    entries.reserve(items.size());
    for (const auto& item : items) {
        if (!item) continue;
        if (auto same = known.find(item.get()); same != known.end()) entries.push_back(*same->second);
        else entries.push_back(historyEntry(item));
    }
    history_ = std::move(entries);
    historyChanged();
}

bool QuickOpenIndex::changeHistory(const std::vector<HistoryChange>& changes) {
    for (const auto& change : changes) {
        for (const auto& inserted : change.inserted) {
            // The entries are the list's items one for one, which a missing item would break.
            if (!inserted.second) return false;
        }
    }
    for (const auto& change : changes) {
        history_changes::apply(change, history_, [this](const QMItemRef& item) { return historyEntry(item); });
    }
    historyChanged();
    return true;
}

QuickOpenIndex::HistoryEntry QuickOpenIndex::historyEntry(const QMItemRef& item) const {
    const auto& resolved = resolve(item->content());
    auto row = std::make_shared<QuickOpenRow>();
    row->item = item;
    row->detail = item->content();
    row->source = QuickOpenSource::recent;
    if (item->type() == "file" || (resolved.url && resolved.url->isFile())) {
        row->title = resolved.url ? resolved.url->lastPathComponent() : item->content();
        row->symbol = "doc";
    } else {
        row->title = resolved.url && !resolved.url->host().empty() ? resolved.url->host() : item->content();
        row->symbol = "clock.arrow.circlepath";
        row->faviconURL = resolved.url;
    }
    row->identity = identityOf(false, item->type(), resolved.key, item->content());
    return HistoryEntry{std::move(row), resolved.key, foldCase(item->content()), foldCase(item->title.value_or(""))};
}

void QuickOpenIndex::historyChanged() {
    historyText_.clear();
    historyStarts_.clear();
    historyStarts_.reserve(history_.size() + 1);
    for (const auto& entry : history_) {
        historyStarts_.push_back(historyText_.size());
        historyText_.append(entry.foldedContent).push_back('\0');
        historyText_.append(entry.foldedTitle).push_back('\0');
    }
    historyStarts_.push_back(historyText_.size());
    keptInto_ = nullptr;
    lastNeedle_.reset();
    // Room for every entry, written once now: the first keystroke's search then neither grows these
    // nor faults their pages in.
    for (auto* buffer : {&lastMatches_, &lastOffsets_, &nextMatches_, &nextOffsets_, &keptShown_, &nextShown_}) {
        buffer->assign(history_.size(), 0);
        buffer->clear();
    }
}

const std::vector<std::uint32_t>& QuickOpenIndex::matchingHistory(const std::string& needle) const {
    if (lastNeedle_ && *lastNeedle_ == needle) return lastMatches_;
    auto& matches = nextMatches_;
    auto& offsets = nextOffsets_;
    matches.clear();
    offsets.clear();
    const auto count = static_cast<std::uint32_t>(history_.size());
    const char* text = historyText_.data();
    if (needle.empty()) {
        matches.resize(count);
        offsets.assign(count, 0);
        for (std::uint32_t i = 0; i < count; ++i) matches[i] = i;
    } else if (needle.find('\0') != std::string::npos) {
        // Cannot come from a text field; the separators would make the buffer search wrong.
        for (std::uint32_t i = 0; i < count; ++i) {
            if (containsFolded(history_[i].foldedContent, needle) || containsFolded(history_[i].foldedTitle, needle)) matches.push_back(i);
        }
        offsets.clear();
    } else if (lastNeedle_ && !lastNeedle_->empty() && lastOffsets_.size() == lastMatches_.size() &&
               needle.compare(0, lastNeedle_->size(), *lastNeedle_) == 0) {
        // Typing on: only the entries that held the shorter text can hold the longer one, and not before
        // where the shorter one first stood; mostly the longer text stands right there.
        for (std::size_t k = 0; k < lastMatches_.size(); ++k) {
            const auto i = lastMatches_[k];
            const std::size_t begin = historyStarts_[i], end = historyStarts_[i + 1], at = begin + lastOffsets_[k];
            if (end - at < needle.size()) continue;
            const char* hit = ::memcmp(text + at, needle.data(), needle.size()) == 0 ? text + at
                                                                                     : findInEntry(text + at + 1, text + end, needle);
            if (!hit) continue;
            matches.push_back(i);
            offsets.push_back(static_cast<std::uint32_t>(hit - text - begin));
        }
    } else {
        // One search through the whole buffer: from no text, also quicker than a search per entry.
        std::size_t at = 0;
        const std::size_t end = historyText_.size();
        std::uint32_t entry = 0;
        while (at < end) {
            const void* hit = ::memmem(text + at, end - at, needle.data(), needle.size());
            if (!hit) break;
            const auto offset = static_cast<std::size_t>(static_cast<const char*>(hit) - text);
            // Hits come in order, mostly in the entry the search started in: walk on to the hit's entry.
            while (historyStarts_[entry + 1] <= offset) ++entry;
            matches.push_back(entry);
            offsets.push_back(static_cast<std::uint32_t>(offset - historyStarts_[entry]));
            at = historyStarts_[++entry];
        }
    }
    lastNeedle_ = needle;
    std::swap(lastMatches_, nextMatches_);
    std::swap(lastOffsets_, nextOffsets_);
    return lastMatches_;
}

void QuickOpenIndex::setPinnedSites(const std::vector<PinnedSite>& pins) {
    pins_.clear();
    for (const auto& pin : pins) {
        auto item = std::make_shared<QMItem>(lowerUuid(pin.id), "url", pin.url.str());
        item->title = pin.title;
        auto row = std::make_shared<QuickOpenRow>();
        row->item = item;
        row->title = listedTitle(pin.title, pin.url);
        row->detail = pin.url.str();
        row->symbol = "globe";
        row->faviconURL = pin.url;
        row->source = QuickOpenSource::pinned;
        const auto key = browser_address::normalizedKey(pin.url);
        row->identity = identityOf(false, "url", key, pin.url.str());
        pins_.push_back(Listed{std::move(row), key, foldCase(pin.title), foldCase(pin.url.str())});
    }
}

void QuickOpenIndex::setSavedLinks(const std::vector<SavedLink>& links) {
    saved_.clear();
    for (const auto& link : links) {
        if (!link.url) continue;
        const auto& url = *link.url;
        auto item = std::make_shared<QMItem>(lowerUuid(link.id), "url", url.str());
        item->title = link.title;
        auto row = std::make_shared<QuickOpenRow>();
        row->item = item;
        row->title = listedTitle(link.title, url);
        row->detail = url.str();
        row->symbol = url.isFile() ? "doc" : "globe";
        row->faviconURL = url;
        row->source = QuickOpenSource::saved;
        row->isSaved = true;
        const auto key = browser_address::normalizedKey(url);
        row->identity = identityOf(false, "url", key, url.str());
        saved_.push_back(Listed{std::move(row), key, foldCase(link.title), foldCase(url.str())});
    }
}

QuickOpenRowRef QuickOpenIndex::suggestion(const std::string& text) const {
    auto resolution = browser_address::resolve(text, settings_.engine, settings_.customTemplate);
    if (!resolution) return nullptr;
    const auto& url = resolution->url;
    auto row = std::make_shared<QuickOpenRow>();
    row->source = QuickOpenSource::suggestion;
    const std::string type = url.isFile() ? "file" : "url";
    const std::string content = url.isFile() ? url.filePath() : url.str();
    row->item = std::make_shared<QMItem>(lowerUuid(makeUuid()), type, content);
    if (url.isFile()) {
        row->title = fill(QM_TR("Open %@", "Open suggestion with filename"), url.lastPathComponent());
        row->detail = content;
        row->symbol = "doc";
    } else if (resolution->searchEngine) {
        row->title = fill(QM_TR("Search %@", "Search suggestion with search engine name"),
                          search_engine::displayName(*resolution->searchEngine, settings_.customTemplate));
        row->detail = text;
        row->symbol = "magnifyingglass";
    } else {
        row->title = fill(QM_TR("Go to %@", "Navigation suggestion with website host"), url.host().empty() ? text : url.host());
        row->detail = url.str();
        row->symbol = "globe";
        row->faviconURL = url;
    }
    row->identity = identityOf(true, type, browser_address::normalizedKey(url), content);
    return row;
}

QuickOpenResults QuickOpenIndex::results(const std::string& typedText) const {
    QuickOpenResults results;
    this->results(typedText, results);
    return results;
}

void QuickOpenIndex::results(const std::string& typedText, QuickOpenResults& results) const {
    auto& head = keptHeadRows_;
    head.clear();
    const auto text = url_text::trimmed(typedText);
    const auto needle = foldCase(text);
    if (!text.empty()) {
        if (auto row = suggestion(text)) head.push_back(std::move(row));
    }

    std::unordered_set<std::string> savedKeys;
    for (const auto& link : saved_) savedKeys.insert(link.key);
    std::unordered_set<std::string> pinKeys;
    for (const auto& pin : pins_) {
        if (!containsFolded(pin.foldedTitle, needle) && !containsFolded(pin.foldedAddress, needle)) continue;
        pinKeys.insert(pin.key);
        if (savedKeys.count(pin.key)) {
            auto marked = std::make_shared<QuickOpenRow>(*pin.row);
            marked->isSaved = true;
            head.push_back(std::move(marked));
        } else {
            head.push_back(pin.row);
        }
    }
    std::unordered_set<std::string> listedKeys = pinKeys;
    const std::size_t beforeSaved = head.size();
    for (const auto& link : saved_) {
        if (pinKeys.count(link.key)) continue;
        if (!containsFolded(link.foldedTitle, needle) && !containsFolded(link.foldedAddress, needle)) continue;
        listedKeys.insert(link.key);
        head.push_back(link.row);
    }
    results.showsRecentTitle = text.empty() && pinKeys.empty() && head.size() == beforeSaved;

    auto& shown = nextShown_;
    shown.clear();
    for (const auto i : matchingHistory(needle)) {
        const auto& entry = history_[i];
        if (entry.key && !listedKeys.empty() && listedKeys.count(*entry.key)) continue;
        shown.push_back(i);
    }
    auto& rows = results.rows;
    if (&results == keptInto_ && shown == keptShown_ && rows.size() == keptHead_ + keptShown_.size()) {
        // Typing on over a long history mostly changes only the rows above it: its rows stay as they are
        // (no reference counting over every one of them).
        rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(keptHead_));
        rows.insert(rows.begin(), head.begin(), head.end());
    } else {
        results.replaced.clear();
        std::swap(results.replaced, rows);
        rows.reserve(head.size() + shown.size());
        rows.assign(head.begin(), head.end());
        for (const auto i : shown) rows.push_back(history_[i].row);
    }
    keptInto_ = &results;
    keptHead_ = head.size();
    std::swap(keptShown_, nextShown_);
}

int rowToSelect(const std::vector<QuickOpenRowRef>& rows, const QuickOpenRowRef& remembered, int rememberedRow) {
    if (rows.empty()) return -1;
    if (!remembered) return 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->identity == remembered->identity) return static_cast<int>(i);
    }
    return std::min(rememberedRow, static_cast<int>(rows.size()) - 1);
}

std::vector<QuickOpenMenuAction> quickOpenMenu(QuickOpenSource source) {
    // Sharing has no counterpart on this desktop.
    std::vector<QuickOpenMenuAction> items{QuickOpenMenuAction::open, QuickOpenMenuAction::copyAddress, QuickOpenMenuAction::makeApp};
    if (source == QuickOpenSource::recent) {
        items.push_back(QuickOpenMenuAction::separator);
        items.push_back(QuickOpenMenuAction::removeFromRecents);
    }
    return items;
}

}  // namespace quenmar
