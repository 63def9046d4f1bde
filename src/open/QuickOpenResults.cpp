#include "open/QuickOpenResults.h"

#include <glib.h>

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <unordered_set>

#include "base/BrowserAddress.h"
#include "base/UrlText.h"
#include "foundation/JsonConventions.h"
#include "foundation/Localization.h"
#include "foundation/SequencedWorker.h"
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

void QuickOpenIndex::setSearchSettings(const QuickOpenSearchSettings& settings) { settings_ = settings; }

void QuickOpenIndex::setHistory(const std::vector<QMItemRef>& items) {
    setHistory(std::make_shared<const QuickOpenHistory>(QuickOpenHistory::prepare(std::make_shared<const HistoryList>(items), settings_)));
}

std::shared_ptr<const QuickOpenHistory> QuickOpenIndex::setHistory(std::shared_ptr<const QuickOpenHistory> history) {
    if (!history || history == history_) return nullptr;
    auto replaced = std::exchange(history_, std::move(history));
    historyChanged();
    return replaced;
}

bool QuickOpenIndex::changeHistory(const std::vector<HistoryChange>& changes) {
    HistoryList list = history_->source() ? *history_->source() : HistoryList{};
    for (const auto& change : changes) history_changes::apply(change, list);
    auto changed = history_->changed(changes, std::make_shared<const HistoryList>(std::move(list)));
    if (!changed) return false;
    setHistory(std::make_shared<const QuickOpenHistory>(std::move(*changed)));
    return true;
}

void QuickOpenIndex::historyChanged() {
    keptInto_ = nullptr;
    lastNeedle_.reset();
    scannedTo_ = 0;
    confirmed_ = checkFrom_ = checkTo_ = 0;
    // Room for every entry, written once now: the first keystroke's search then neither grows these
    // nor faults their pages in.
    for (auto* buffer : {&lastMatches_, &keptShown_, &nextShown_}) {
        buffer->assign(history_->size(), 0);
        buffer->clear();
    }
    lastOffsets_.assign(history_->size(), 0);
    lastOffsets_.clear();
}

std::span<const std::uint32_t> QuickOpenIndex::matchingHistory(const std::string& needle, std::size_t wanted) const {
    if (lastNeedle_ && *lastNeedle_ == needle) {
        searchOn(wanted);
        return {lastMatches_.data(), matchesFound()};
    }
    auto& matches = lastMatches_;
    auto& offsets = lastOffsets_;
    const auto& entries = history_->entries();
    const auto count = static_cast<std::uint32_t>(entries.size());
    const bool typingOn = lastNeedle_ && !lastNeedle_->empty() && offsets.size() == matches.size() &&
                          needle.find('\0') == std::string::npos && needle.compare(0, lastNeedle_->size(), *lastNeedle_) == 0;
    lastNeedle_ = needle;
    if (needle.find('\0') != std::string::npos) {
        // Cannot come from a text field; the separators would make the buffer search wrong.
        matches.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            if (containsFolded(entries[i].foldedContent, needle) || containsFolded(entries[i].foldedTitle, needle)) matches.push_back(i);
        }
        offsets.clear();
        confirmed_ = checkFrom_ = checkTo_ = 0;
        scannedTo_ = count;
    } else if (typingOn) {
        // Typing on: only the entries that held the shorter text can hold the longer one, and not before
        // where the shorter one first stood. A shorter text typed on before its own matches were all
        // checked: those still to check close up behind the ones that held (rare, and only moved once).
        if (narrowing()) {
            std::copy(matches.begin() + static_cast<std::ptrdiff_t>(checkFrom_), matches.end(), matches.begin() + static_cast<std::ptrdiff_t>(confirmed_));
            std::copy(offsets.begin() + static_cast<std::ptrdiff_t>(checkFrom_), offsets.end(), offsets.begin() + static_cast<std::ptrdiff_t>(confirmed_));
            const auto left = confirmed_ + (matches.size() - checkFrom_);
            matches.resize(left);
            offsets.resize(left);
        }
        confirmed_ = 0;
        checkFrom_ = 0;
        checkTo_ = matches.size();
        searchOn(wanted);
    } else {
        matches.clear();
        offsets.clear();
        confirmed_ = checkFrom_ = checkTo_ = 0;
        scannedTo_ = 0;
        scanOn(wanted, 0);
    }
    return {lastMatches_.data(), matchesFound()};
}

void QuickOpenIndex::searchOn(std::size_t wanted) const {
    narrowOn(wanted, 0);
    if (!narrowing()) scanOn(wanted, 0);
}

void QuickOpenIndex::narrowOn(std::size_t wanted, std::size_t entries) const {
    if (!narrowing() || !lastNeedle_) return;
    auto& matches = lastMatches_;
    auto& offsets = lastOffsets_;
    const auto& needle = *lastNeedle_;
    const auto& starts = history_->starts();
    const char* text = history_->text().data();
    const std::size_t limit = entries ? std::min(checkTo_, checkFrom_ + entries) : checkTo_;
    // Mostly the longer text stands right where the shorter one did. Kept entries move down in place,
    // never past one still to be read, and are written only where a value changed: after the process
    // forked, the first write to each page costs a fault.
    std::size_t k = checkFrom_;
    for (; k < limit && !(wanted && confirmed_ >= wanted); ++k) {
        const auto i = matches[k];
        const std::size_t begin = starts[i], end = starts[i + 1], at = begin + offsets[k];
        if (end - at < needle.size()) continue;
        const char* hit = ::memcmp(text + at, needle.data(), needle.size()) == 0 ? text + at : findInEntry(text + at + 1, text + end, needle);
        if (!hit) continue;
        const auto offset = static_cast<std::uint16_t>(std::min<std::size_t>(static_cast<std::size_t>(hit - text) - begin, UINT16_MAX));
        if (matches[confirmed_] != i) matches[confirmed_] = i;
        if (offsets[confirmed_] != offset) offsets[confirmed_] = offset;
        ++confirmed_;
    }
    checkFrom_ = k;
    if (checkFrom_ < checkTo_) return;
    matches.resize(confirmed_);
    offsets.resize(confirmed_);
    confirmed_ = checkFrom_ = checkTo_ = 0;
}

void QuickOpenIndex::scanOn(std::size_t wanted, std::size_t entries) const {
    auto& matches = lastMatches_;
    auto& offsets = lastOffsets_;
    const std::size_t count = history_->size();
    // Entries found further on would stand before the shorter needle's matches still to be checked.
    if (scannedTo_ >= count || !lastNeedle_ || narrowing()) return;
    const auto enough = [&] { return wanted && matches.size() >= wanted; };
    if (enough()) return;
    const std::size_t limit = entries ? std::min(count, scannedTo_ + entries) : count;
    const auto& needle = *lastNeedle_;
    if (needle.empty()) {
        auto i = scannedTo_;
        for (; i < limit && !enough(); ++i) {
            matches.push_back(static_cast<std::uint32_t>(i));
            offsets.push_back(0);
        }
        scannedTo_ = i;
        return;
    }
    // One search through the buffer: from no text, also quicker than a search per entry.
    const auto& starts = history_->starts();
    const char* text = history_->text().data();
    std::size_t at = starts[scannedTo_];
    const std::size_t end = starts[limit];
    auto entry = static_cast<std::uint32_t>(scannedTo_);
    while (at < end) {
        const void* hit = ::memmem(text + at, end - at, needle.data(), needle.size());
        if (!hit) break;
        const auto offset = static_cast<std::size_t>(static_cast<const char*>(hit) - text);
        // Hits come in order, mostly in the entry the search started in: walk on to the hit's entry.
        while (starts[entry + 1] <= offset) ++entry;
        matches.push_back(entry);
        offsets.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(offset - starts[entry], UINT16_MAX)));
        at = starts[++entry];
        if (enough()) {
            scannedTo_ = entry;
            return;
        }
    }
    scannedTo_ = limit;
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
        row->identity = quickOpenIdentity(false, "url", key, pin.url.str());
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
        row->identity = quickOpenIdentity(false, "url", key, url.str());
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
    row->identity = quickOpenIdentity(true, type, browser_address::normalizedKey(url), content);
    return row;
}

QuickOpenResults QuickOpenIndex::results(const std::string& typedText) const {
    QuickOpenResults results;
    this->results(typedText, results);
    return results;
}

void QuickOpenIndex::results(const std::string& typedText, QuickOpenResults& results) const { this->results(typedText, results, 0); }

void QuickOpenIndex::results(const std::string& typedText, QuickOpenResults& results, std::size_t wanted) const {
    auto& head = results.head;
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

    listedKeys_ = listedKeys;
    auto shown = matchingHistory(needle, wanted);
    if (!listedKeys.empty()) {
        nextShown_.clear();
        for (std::size_t k = 0;;) {
            for (; k < matchesFound(); ++k) {
                const auto i = lastMatches_[k];
                const auto& entry = history_->entries()[i];
                if (entry.key && listedKeys.count(*entry.key)) continue;
                nextShown_.push_back(i);
            }
            // The rows listed above took some matches: search on for the rows wanted.
            if (!wanted || nextShown_.size() >= wanted || searchComplete()) break;
            searchOn(matchesFound() + wanted - nextShown_.size());
        }
        shown = nextShown_;
    }
    const bool complete = searchComplete();
    auto& rows = results.history;
    // Typing on over a long history mostly changes only the rows above it: its rows then stay as they are.
    if (&results == keptInto_ && rows.size() == keptShown_.size() && std::ranges::equal(shown, keptShown_)) {
        results.complete = complete;
        return;
    }
    if (!results.replaced.empty()) releaseInBackground(std::exchange(results.replaced, {}));
    std::swap(results.replaced, rows);
    // Room once for the rows still to come too, rather than growing (and copying) in each later turn.
    rows.reserve(complete ? shown.size() : history_->size());
    for (const auto i : shown) rows.push_back(listedRow(i));
    keptShown_.assign(shown.begin(), shown.end());
    keptInto_ = &results;
    results.complete = complete;
}

QuickOpenRowRef QuickOpenIndex::listedRow(std::uint32_t entry) const {
    // Shares the history's count, not the row's: the rows' counts lie on thousands of pages, each of which
    // costs a fault on its first write after the process forked.
    return QuickOpenRowRef(history_, history_->entries()[entry].row.get());
}

bool QuickOpenIndex::resume(QuickOpenResults& into, std::size_t entries) const {
    if (&into != keptInto_ || into.complete) return true;
    const std::size_t before = matchesFound();
    if (narrowing()) narrowOn(0, entries);
    else scanOn(0, entries);
    auto& rows = into.history;
    for (std::size_t k = before; k < matchesFound(); ++k) {
        const auto i = lastMatches_[k];
        const auto& entry = history_->entries()[i];
        if (!listedKeys_.empty() && entry.key && listedKeys_.count(*entry.key)) continue;
        rows.push_back(listedRow(i));
        keptShown_.push_back(i);
    }
    into.complete = searchComplete();
    return into.complete;
}

std::vector<QuickOpenRowRef> QuickOpenResults::rows() const {
    auto all = head;
    all.insert(all.end(), history.begin(), history.end());
    return all;
}

namespace {

template <typename Rows>
int rowToSelectIn(const Rows& rows, const QuickOpenRowRef& remembered, int rememberedRow) {
    if (rows.empty()) return -1;
    if (!remembered) return 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->identity == remembered->identity) return static_cast<int>(i);
    }
    return std::min(rememberedRow, static_cast<int>(rows.size()) - 1);
}

}  // namespace

int rowToSelect(const std::vector<QuickOpenRowRef>& rows, const QuickOpenRowRef& remembered, int rememberedRow) {
    return rowToSelectIn(rows, remembered, rememberedRow);
}

int rowToSelectAmong(const QuickOpenResults& rows, const QuickOpenRowRef& remembered, int rememberedRow) {
    return rowToSelectIn(rows, remembered, rememberedRow);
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
