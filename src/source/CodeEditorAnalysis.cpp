/*
 * Turns a text into coloured tokens and foldable regions. CodeEditorAnalysis::analyze picks a
 * scanner by language; it walks a CodeEditorScan from front to back, appending tokens and regions
 * to the scan, whose results are then moved out. Tokens come out in text order because the scan
 * position only moves forward, but a region is recorded when its end is found, so inner ones
 * precede outer ones and normalizedRegions must run before regionAt can search them. An HTTP
 * message has its headers read here and its body handed to a second scan, whose offsets are then
 * shifted. The scanners accept malformed input: they colour what they recognise and step over the
 * rest.
 */
#include "source/CodeEditorAnalysis.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "source/SourceCharacters.h"

namespace quenmar {
namespace {

using namespace source_characters;

// Distance in units (65536) between two reads of the cancel flag, so the atomic is not loaded on
// each step.
constexpr std::int64_t kCancelCheckInterval = 1 << 16;

// A loose set: a run such as 1e+5 stays one token, and the shape of the number is not checked.
bool isNumberCharacter(char16_t u) { return isDigit(u) || u == '+' || u == '-' || u == '.' || u == 'E' || u == 'e'; }

bool matchesAt(std::u16string_view text, std::int64_t at, std::u16string_view pattern) {
    return at >= 0 && static_cast<std::size_t>(at) + pattern.size() <= text.size() &&
           text.substr(static_cast<std::size_t>(at), pattern.size()) == pattern;
}

// Only the text is folded, so the pattern must already be lower case.
bool matchesAtIgnoringASCIICase(std::u16string_view text, std::int64_t at, std::u16string_view lowerPattern) {
    if (at < 0 || static_cast<std::size_t>(at) + lowerPattern.size() > text.size()) return false;
    for (std::size_t k = 0; k < lowerPattern.size(); ++k) {
        if (asciiLower(text[static_cast<std::size_t>(at) + k]) != lowerPattern[k]) return false;
    }
    return true;
}

std::int64_t find(std::u16string_view text, std::u16string_view pattern, std::int64_t from) {
    if (from < 0 || static_cast<std::size_t>(from) > text.size()) return -1;
    auto found = text.find(pattern, static_cast<std::size_t>(from));
    return found == std::u16string_view::npos ? -1 : static_cast<std::int64_t>(found);
}

// The '<' test rejects most positions cheaply, so a pattern must begin with '<' to be found at
// all.
std::int64_t findIgnoringASCIICase(std::u16string_view text, std::u16string_view lowerPattern, std::int64_t from) {
    const auto n = static_cast<std::int64_t>(text.size());
    const auto m = static_cast<std::int64_t>(lowerPattern.size());
    for (std::int64_t i = from; i + m <= n; ++i) {
        if (text[i] == '<' && matchesAtIgnoringASCIICase(text, i, lowerPattern)) return i;
    }
    return -1;
}

// Elements that have no closing tag in HTML. The names are lower case, as is the name scanMarkup
// compares with them.
const std::u16string_view kVoidElements[] = {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img",
                                             u"input", u"link", u"meta", u"param", u"source", u"track", u"wbr"};

bool isVoidElement(std::u16string_view name) {
    return std::find(std::begin(kVoidElements), std::end(kVoidElements), name) != std::end(kVoidElements);
}

// Open elements with, per name, the positions of that name's entries: the nearest entry of a name is
// found at once instead of by walking the whole stack, so many unmatched closing tags stay linear.
class OpenElements {
public:
    struct Entry {
        std::uint32_t nameId;
        std::int64_t offset;
    };

    void push(const std::u16string& name, std::int64_t offset) {
        // A new name's id is the size of positions_ before the list is added, so each id indexes
        // its own list.
        auto [it, inserted] = ids_.try_emplace(name, static_cast<std::uint32_t>(positions_.size()));
        if (inserted) positions_.emplace_back();
        // Taken before the push, so the size is the index the new entry is about to get.
        positions_[it->second].push_back(stack_.size());
        stack_.push_back({it->second, offset});
    }

    // Removes the nearest entry of the name and every entry above it; returns its offset.
    std::optional<std::int64_t> popThrough(const std::u16string& name) {
        auto it = ids_.find(name);
        if (it == ids_.end() || positions_[it->second].empty()) return std::nullopt;
        std::size_t index = positions_[it->second].back();
        std::int64_t offset = stack_[index].offset;
        // Both structures grow together, so the top entry's index is the last one in its name's
        // list and the two pops stay in step. With ul, li, p open, closing ul removes p, li and
        // then ul itself. Each entry is removed once, which keeps the total work linear.
        while (stack_.size() > index) {
            positions_[stack_.back().nameId].pop_back();
            stack_.pop_back();
        }
        return offset;
    }

private:
    std::vector<Entry> stack_;
    std::unordered_map<std::u16string, std::uint32_t> ids_;
    std::vector<std::vector<std::size_t>> positions_;
};

}  // namespace

std::optional<CodeEditorTokenKind> codeEditorTokenKind(std::uint8_t rawValue) {
    // The enumerators run from 0 to 7 without gaps; this bound must follow if a kind is added.
    if (rawValue > 7) return std::nullopt;
    return static_cast<CodeEditorTokenKind>(rawValue);
}

// The result begins with 0 even for an empty text. "\r\n" counts as one break, made at the '\n',
// while a lone '\r' also breaks: "a\r\nb\rc" gives 0, 3, 5. A break at the very end adds a last
// empty line starting at text.size().
std::vector<std::int64_t> CodeEditorAnalysis::lineStarts(std::u16string_view text) {
    std::vector<std::int64_t> starts{0};
    const auto n = static_cast<std::int64_t>(text.size());
    for (std::int64_t i = 0; i < n; ++i) {
        char16_t u = text[i];
        if (u == '\n' || (u == '\r' && (i + 1 == n || text[i + 1] != '\n'))) starts.push_back(i + 1);
    }
    return starts;
}

// units is a view, so the text must outlive the scan.
CodeEditorScan::CodeEditorScan(std::u16string_view text, const std::atomic<bool>* cancelled)
    : units(text), length(static_cast<std::int64_t>(text.size())),
      lineStarts(CodeEditorAnalysis::lineStarts(text)), cancelled(cancelled),
      nextCancelCheck_(kCancelCheckInterval) {}

// Once stopped, the answer stays true. The next check is counted from the current position, so a
// long token that jumps past several intervals costs one load. A relaxed load is enough because
// only the flag itself is read, not data published with it.
bool CodeEditorScan::shouldStop(std::int64_t position) {
    if (stopped_) return true;
    if (cancelled && position >= nextCancelCheck_) {
        nextCancelCheck_ = position + kCancelCheckInterval;
        stopped_ = cancelled->load(std::memory_order_relaxed);
    }
    return stopped_;
}

void CodeEditorScan::addToken(std::int64_t from, std::int64_t to, CodeEditorTokenKind kind) {
    // Drops empty ranges, so callers may pass them, as for a header without a value.
    if (to > from) tokens.push_back({{from, to - from}, kind});
}

std::int64_t CodeEditorScan::lineOf(std::int64_t offset) const {
    auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
    return std::max<std::int64_t>(it - lineStarts.begin() - 1, 0);
}

void CodeEditorScan::addFoldRegion(std::int64_t from, std::int64_t to) {
    std::int64_t head = lineOf(from);
    std::int64_t endLine = lineOf(to);
    if (endLine - head < 2) return;
    std::int64_t bodyStart = lineStarts[head + 1];
    regions.push_back({lineStarts[head], {bodyStart, lineStarts[endLine] - bodyStart}, endLine - head - 1});
}

// Colours by first character without checking the grammar. open holds the offsets of brackets not
// yet closed; brackets still open at the end make no region.
void CodeEditorScan::scanJSON() {
    std::vector<std::int64_t> open;
    std::int64_t i = 0;
    const std::int64_t n = length;
    while (i < n) {
        if (shouldStop(i)) return;
        char16_t u = units[i];
        if (u == '"') {
            std::int64_t j = i + 1;
            while (j < n && units[j] != '"') j += (units[j] == '\\') ? 2 : 1;
            // An escape skips two units, so a backslash at the end of the text can carry j past n;
            // the minimum brings it back and also ends an unterminated string at n.
            std::int64_t stop = std::min(j + 1, n);
            std::int64_t k = stop;
            while (k < n && isWhitespace(units[k])) ++k;
            // Keys and string values look alike until what follows is seen: a string is a key when
            // the next unit after whitespace is ':'.
            addToken(i, stop, (k < n && units[k] == ':') ? CodeEditorTokenKind::key : CodeEditorTokenKind::string);
            i = stop;
        } else if (u == '-' || isDigit(u)) {
            std::int64_t j = i;
            while (j < n && isNumberCharacter(units[j])) ++j;
            addToken(i, j, CodeEditorTokenKind::number);
            i = j;
        } else if (isASCIILetter(u)) {
            std::int64_t j = i;
            while (j < n && isASCIILetter(units[j])) ++j;
            addToken(i, j, CodeEditorTokenKind::literal);
            i = j;
        } else {
            if (u == '{' || u == '[') {
                // Any closer ends the latest opener; '{' and '[' are not told apart.
                open.push_back(i);
            } else if ((u == '}' || u == ']') && !open.empty()) {
                addFoldRegion(open.back(), i);
                open.pop_back();
            }
            ++i;
        }
    }
}

// Each pass handles one construct starting at '<' and moves i past it; other text is skipped.
// Comments and CDATA are tested before the general '!' case, since their content may hold '>' and
// must run to its own terminator. Without a terminator they reach the end of the text.
void CodeEditorScan::scanMarkup(bool isHTML) {
    OpenElements open;
    std::u16string name;
    std::int64_t i = 0;
    const std::int64_t n = length;
    while (i < n) {
        if (shouldStop(i)) return;
        if (units[i] != '<') {
            ++i;
            continue;
        }
        if (matchesAt(units, i, u"<!--")) {
            std::int64_t close = find(units, u"-->", i + 4);
            std::int64_t stop = close < 0 ? n : close + 3;
            addToken(i, stop, CodeEditorTokenKind::comment);
            // stop - 1 is the comment's last unit, so the end line is the one the comment really
            // ends on, even when it runs to the end of the text.
            addFoldRegion(i, stop - 1);
            i = stop;
            continue;
        }
        if (matchesAt(units, i, u"<![CDATA[")) {
            std::int64_t close = find(units, u"]]>", i + 9);
            std::int64_t stop = close < 0 ? n : close + 3;
            addToken(i, stop, CodeEditorTokenKind::declaration);
            i = stop;
            continue;
        }
        // A '<' as the last unit has nothing after it; this guards the read of i + 1.
        if (i == n - 1) {
            ++i;
            continue;
        }
        char16_t next = units[i + 1];
        if (next == '?' || next == '!') {
            std::int64_t close = find(units, u">", i + 1);
            std::int64_t stop = close < 0 ? n : close + 1;
            addToken(i, stop, CodeEditorTokenKind::declaration);
            i = stop;
            continue;
        }
        const bool closing = next == '/';
        // For "</div>" at 0 the name starts at 2 and ends at 5. When no name follows, the '<' is
        // passed over as text.
        const std::int64_t nameStart = closing ? i + 2 : i + 1;
        if (nameStart >= n) {
            ++i;
            continue;
        }
        std::int64_t nameEnd = nameStart;
        while (nameEnd < n && isNameCharacter(units[nameEnd])) ++nameEnd;
        if (nameEnd == nameStart) {
            ++i;
            continue;
        }
        addToken(nameStart, nameEnd, CodeEditorTokenKind::tag);
        name.assign(units.substr(nameStart, nameEnd - nameStart));
        // Lets <DIV> match </div> in HTML; XML names stay case-sensitive. The token is unaffected,
        // as it holds only a range.
        if (isHTML) std::transform(name.begin(), name.end(), name.begin(), asciiLower);

        std::int64_t j = nameEnd;
        // Tells an unquoted value from an attribute name. Whitespace leaves it set, so in "a = b"
        // the b still counts as a value.
        bool afterEquals = false;
        bool selfClosing = false;
        while (j < n) {
            char16_t u = units[j];
            if (isWhitespace(u)) {
                ++j;
            } else if (u == '"' || u == '\'') {
                // Reading to the matching quote keeps a '>' inside a value from ending the tag.
                std::int64_t k = j + 1;
                while (k < n && units[k] != u) ++k;
                std::int64_t stop = k < n ? k + 1 : n;
                addToken(j, stop, CodeEditorTokenKind::string);
                afterEquals = false;
                j = stop;
            } else if (u == '=') {
                afterEquals = true;
                ++j;
            } else if (u == '>') {
                ++j;
                break;
            } else if (u == '/' && j + 1 < n && units[j + 1] == '>') {
                j += 2;
                selfClosing = true;
                break;
            } else if (isNameCharacter(u)) {
                std::int64_t k = j;
                while (k < n && isNameCharacter(units[k])) ++k;
                addToken(j, k, afterEquals ? CodeEditorTokenKind::string : CodeEditorTokenKind::attributeName);
                afterEquals = false;
                j = k;
            } else {
                afterEquals = false;
                ++j;
            }
        }
        const std::int64_t tagStart = i;
        i = j;
        if (closing) {
            // The region runs from the opening '<' to the closing one. Elements left open in
            // between are dropped without a region, and a closing tag with no open partner changes
            // nothing.
            if (auto openOffset = open.popThrough(name)) addFoldRegion(*openOffset, tagStart);
            continue;
        }
        // These never get a closing tag, so pushing them would leave entries that only an outer
        // close removes.
        if (selfClosing || (isHTML && isVoidElement(name))) continue;
        open.push(name, tagStart);
        // Script and style content is not markup: a '<' in a comparison would read as a tag. The
        // scan jumps to the closing tag, which the next pass handles normally; with none, the rest
        // is content and the scan ends.
        if (isHTML && (name == u"script" || name == u"style")) {
            std::int64_t close = findIgnoringASCIICase(units, name == u"script" ? u"</script" : u"</style", j);
            if (close < 0) return;
            i = close;
        }
    }
}

void CodeEditorScan::scanHTTPMessage() {
    const std::int64_t n = length;
    std::int64_t bodyStart = -1;
    for (std::size_t line = 0; line < lineStarts.size(); ++line) {
        std::int64_t start = lineStarts[line];
        // The empty last line after a final line break is not a blank separator, so it yields no
        // body.
        if (start >= n) break;
        std::int64_t end = line + 1 < lineStarts.size() ? lineStarts[line + 1] : n;
        while (end > start && (units[end - 1] == '\n' || units[end - 1] == '\r')) --end;
        if (end == start) {
            bodyStart = line + 1 < lineStarts.size() ? lineStarts[line + 1] : n;
            break;
        }
        std::u16string_view text = units.substr(start, end - start);
        if (line == 0) {
            // A status line begins with "HTTP/"; a request line has capital letters, a space and "
            // HTTP/" further on. The search covers the whole text, hence the check that the hit
            // lies before end. A first line that is neither is read as a header.
            bool startLine = text.starts_with(u"HTTP/");
            if (!startLine) {
                std::size_t k = 0;
                while (k < text.size() && text[k] >= 'A' && text[k] <= 'Z') ++k;
                if (k > 0 && k < text.size() && text[k] == ' ') {
                    std::int64_t http = find(units, u" HTTP/", start + static_cast<std::int64_t>(k));
                    startLine = http >= 0 && http < end;
                }
            }
            if (startLine) {
                addToken(start, end, CodeEditorTokenKind::declaration);
                continue;
            }
        }
        auto colon = text.find(u':');
        if (colon == std::u16string_view::npos) continue;
        addToken(start, start + static_cast<std::int64_t>(colon), CodeEditorTokenKind::key);
        std::int64_t value = start + static_cast<std::int64_t>(colon) + 1;
        while (value < end && (units[value] == ' ' || units[value] == '\t')) ++value;
        addToken(value, end, CodeEditorTokenKind::string);
    }
    if (bodyStart < 0 || bodyStart >= n) return;
    // Leading whitespace is skipped only to choose the scanner; the body is still scanned from
    // bodyStart, so one shift fits all its offsets.
    std::int64_t first = bodyStart;
    while (first < n && isWhitespace(units[first])) ++first;
    if (first >= n) return;

    CodeEditorScan body(units.substr(bodyStart), cancelled);
    if (units[first] == '<') {
        // A body opening with an HTML doctype or <html follows HTML rules; other markup follows
        // XML rules.
        body.scanMarkup(matchesAtIgnoringASCIICase(units, first, u"<!doctype html") ||
                        matchesAtIgnoringASCIICase(units, first, u"<html"));
    } else if (units[first] == '{' || units[first] == '[') {
        body.scanJSON();
    } else {
        return;
    }
    for (auto token : body.tokens) {
        token.range.location += bodyStart;
        tokens.push_back(token);
    }
    for (auto region : CodeEditorAnalysis::normalizedRegions(std::move(body.regions))) {
        region.headLineStart += bodyStart;
        region.body.location += bodyStart;
        regions.push_back(region);
    }
}

// Keeps one region per head line, the one with the longest body. For "[{" on one line the inner
// region arrives first and the outer, longer one replaces it. On equal lengths the earlier stays,
// which the stable sort makes predictable.
std::vector<CodeEditorFoldRegion> CodeEditorAnalysis::normalizedRegions(std::vector<CodeEditorFoldRegion> regions) {
    std::stable_sort(regions.begin(), regions.end(),
                     [](const auto& a, const auto& b) { return a.headLineStart < b.headLineStart; });
    std::vector<CodeEditorFoldRegion> kept;
    for (const auto& region : regions) {
        if (!kept.empty() && kept.back().headLineStart == region.headLineStart) {
            if (region.body.length > kept.back().body.length) kept.back() = region;
        } else {
            kept.push_back(region);
        }
    }
    return kept;
}

bool CodeEditorAnalysis::reads(CodeEditorLanguage language, std::int64_t length) {
    return language != CodeEditorLanguage::plain && length <= kCodeEditorAnalysisLimit;
}

CodeEditorAnalysis CodeEditorAnalysis::analyze(std::u16string_view text, CodeEditorLanguage language,
                                               const std::atomic<bool>* cancelled) {
    CodeEditorAnalysis analysis;
    analysis.language = language;
    analysis.length = static_cast<std::int64_t>(text.size());
    // An unread text still reports its language and length, with no tokens or regions.
    if (!reads(language, analysis.length)) return analysis;
    CodeEditorScan scan(text, cancelled);
    switch (language) {
        case CodeEditorLanguage::html: scan.scanMarkup(true); break;
        case CodeEditorLanguage::xml: scan.scanMarkup(false); break;
        case CodeEditorLanguage::json: scan.scanJSON(); break;
        case CodeEditorLanguage::httpMessage: scan.scanHTTPMessage(); break;
        case CodeEditorLanguage::plain: break;
    }
    analysis.tokens = std::move(scan.tokens);
    analysis.regions = normalizedRegions(std::move(scan.regions));
    return analysis;
}

// Needs tokens in order and without overlap, so that their ends increase too. With tokens 0-5, 5-8
// and 10-12, the range 5 to 10 yields just 5-8, as touching an edge is not overlap. The span
// points into the caller's tokens.
std::span<const CodeEditorToken> CodeEditorAnalysis::tokensIn(std::span<const CodeEditorToken> tokens, TextRange range) {
    auto first = std::partition_point(tokens.begin(), tokens.end(),
                                      [&](const CodeEditorToken& t) { return t.range.end() <= range.location; });
    auto last = first;
    while (last != tokens.end() && last->range.location < range.end()) ++last;
    return {first, last};
}

// Needs the order normalizedRegions gives. Only an exact head line start matches; the pointer
// refers into the caller's regions and is null when none does.
const CodeEditorFoldRegion* CodeEditorAnalysis::regionAt(std::span<const CodeEditorFoldRegion> regions,
                                                       std::int64_t headLineStart) {
    auto it = std::partition_point(regions.begin(), regions.end(),
                                   [&](const CodeEditorFoldRegion& r) { return r.headLineStart < headLineStart; });
    if (it != regions.end() && it->headLineStart == headLineStart) return &*it;
    return nullptr;
}

}  // namespace quenmar
