/*
 * Prints markup in one forward pass: run() repeats step(), which consumes one piece of the source
 * and returns the index after it. For an opening block tag, closesInline() looks ahead to choose
 * between a single line and an indented block, and stack_ keeps that choice for the closing tag.
 * Text and inline tags join the current line, while blocks, comments and raw text elements start
 * new ones. The output gathers in out_, where startLine() and endLine() control breaks and
 * indentation.
 */
#include "source/HTMLSourceFormatter.h"
#include "source/JSONSourceFormatter.h"

#include <algorithm>
#include <vector>

#include "source/SourceCharacters.h"

namespace quenmar {
namespace {

using namespace source_characters;


template <std::size_t N>
bool contains(const std::u16string_view (&set)[N], std::u16string_view name) {
    return std::find(std::begin(set), std::end(set), name) != std::end(set);
}

const std::u16string_view kInlineElements[] = {
    u"a", u"abbr", u"b", u"bdi", u"bdo", u"br", u"button", u"cite", u"code", u"data", u"dfn", u"em", u"i", u"img", u"input",
    u"kbd", u"label", u"mark", u"q", u"s", u"samp", u"small", u"span", u"strong", u"sub", u"sup", u"time", u"u", u"var", u"wbr"};
// br, img, input and wbr are also inline elements, and step() tests for those first, so they stay
// within their line of text.
const std::u16string_view kVoidElements[] = {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img",
                                             u"input", u"link", u"meta", u"param", u"source", u"track", u"wbr"};
const std::u16string_view kRawTextElements[] = {u"pre", u"textarea", u"script", u"style"};

struct Tag {
    bool isTag = false;
    bool closing = false;
    bool selfClosing = false;
    std::u16string name;
    std::size_t end = 0;  // one past the tag
};

class Printer {
public:
    // The source is only viewed and must outlive the printer.
    Printer(std::u16string_view source, bool isHTML, std::u16string_view indent)
        : src_(source), n_(source.size()), isHTML_(isHTML), indentUnitSize_(indent.size()) {
        out_.reserve(n_ + n_ / 8);
        for (long k = 0; k < kSourceFormatterMaxIndentDepth; ++k) deepestIndent_.append(indent);
    }

    std::u16string run() {
        std::size_t i = 0;
        while (i < n_) i = step(i);
        trimTrailing(true);
        if (!out_.empty() && out_.back() == '\n') out_.pop_back();
        // This empties out_, so a printer is good for one run.
        return std::move(out_);
    }

private:
    std::size_t step(std::size_t i) {
        if (src_[i] != '<') {
            std::size_t end = src_.find(u'<', i);
            if (end == std::u16string_view::npos) end = n_;
            printText(i, end);
            spaceAllowed_ = true;
            return end;
        }
        // Comments and CDATA are tested before the general "<!" case, because they may contain a
        // ">" that does not end them.
        if (startsAt(i, u"<!--")) return copyBlock(i, u"-->", 4);
        if (startsAt(i, u"<![CDATA[")) return copyBlock(i, u"]]>", 9);
        if (i + 1 < n_ && (src_[i + 1] == '!' || src_[i + 1] == '?')) return copyBlock(i, u">", 1);

        Tag tag = readTag(i);
        spaceAllowed_ = true;
        // A "<" with no name after it is plain text, as in "a < b". Only that one unit is
        // consumed, and the rest is read as text.
        if (!tag.isTag) {
            startLine();
            out_.push_back(u'<');
            return i + 1;
        }
        // Must precede the other tag cases, since script or textarea content may look like tags.
        // printRawText() consumes the closing tag too, so nothing goes on stack_.
        if (isHTML_ && !tag.closing && contains(kRawTextElements, tag.name)) return printRawText(i, tag);
        // Inline tags, opening or closing, leave stack_ and depth_ untouched.
        if (isHTML_ && contains(kInlineElements, tag.name)) {
            startLine();
            out_.append(src_.substr(i, tag.end - i));
            return tag.end;
        }
        if (!tag.closing) {
            closeLine();
            startLine();
            out_.append(src_.substr(i, tag.end - i));
            // No closing tag is expected here, so nothing is pushed. An entry would be taken off
            // by the parent's closing tag and upset the indentation.
            if (tag.selfClosing || (isHTML_ && contains(kVoidElements, tag.name))) {
                endLine();
            } else if (closesInline(tag.name, tag.end)) {
                stack_.push_back(true);
                // Drops the space after the opening tag, as the closing branch drops the one
                // before it: "<p> Hi </p>" becomes "<p>Hi</p>".
                spaceAllowed_ = false;
            } else {
                endLine();
                ++depth_;
                stack_.push_back(false);
            }
            return tag.end;
        }
        bool keptOnOneLine = false;
        // The closing tag takes the top entry without comparing names. With an empty stack it is
        // printed on its own line at depth 0.
        if (!stack_.empty()) {
            keptOnOneLine = stack_.back();
            stack_.pop_back();
        }
        if (keptOnOneLine) {
            while (!out_.empty() && out_.back() == ' ') out_.pop_back();
            startLine();
        } else {
            closeLine();
            depth_ = std::max(depth_ - 1, 0L);
            startLine();
        }
        out_.append(src_.substr(i, tag.end - i));
        endLine();
        return tag.end;
    }

    // Turns each run of whitespace into at most one space. A leading run is dropped when no line
    // is open, so the line breaks between two blocks leave nothing behind, while the space in
    // "</b> <i>" is kept.
    void printText(std::size_t from, std::size_t to) {
        bool wroteCharacter = false;
        std::size_t i = from;
        while (i < to) {
            if (isWhitespace(src_[i])) {
                while (i < to && isWhitespace(src_[i])) ++i;
                bool leading = !wroteCharacter;
                bool trailing = i == to;
                if (leading) {
                    if (lineOpen_ && spaceAllowed_) out_.push_back(u' ');
                } else if (!trailing || lineOpen_) {
                    out_.push_back(u' ');
                }
                continue;
            }
            if (!wroteCharacter && !lineOpen_) startLine();
            std::size_t j = i;
            while (j < to && !isWhitespace(src_[j])) ++j;
            out_.append(src_.substr(i, j - i));
            wroteCharacter = true;
            i = j;
        }
    }

    // Comments, CDATA sections and declarations: each on a line of its own, copied unchanged.
    std::size_t copyBlock(std::size_t i, std::u16string_view terminator, std::size_t skip) {
        // Searching starts past the opener, so the dashes of "<!-->" do not also serve as its end.
        std::size_t close = src_.find(terminator, i + skip);
        std::size_t end = close == std::u16string_view::npos ? n_ : close + terminator.size();
        closeLine();
        startLine();
        out_.append(src_.substr(i, end - i));
        endLine();
        spaceAllowed_ = true;
        return end;
    }

    std::size_t printRawText(std::size_t i, const Tag& tag) {
        closeLine();
        startLine();
        out_.append(src_.substr(i, tag.end - i));
        // Leaving out the ">" lets "</SCRIPT >" match as well. The name is already in lower case,
        // as the search requires, because this runs for HTML only.
        std::u16string closer = u"</" + tag.name;
        std::size_t close = findIgnoringASCIICase(closer, tag.end);
        std::size_t contentEnd = close == std::u16string_view::npos ? n_ : close;
        std::u16string_view content = src_.substr(tag.end, contentEnd - tag.end);
        // Whitespace shows in these two elements, so their content is copied exactly.
        if (tag.name == u"pre" || tag.name == u"textarea") {
            out_.append(content);
        } else {
            // Only line breaks are cut at the front, which keeps the first code line's own
            // indentation. Empty content writes nothing, so "<script></script>" stays on one line.
            std::size_t first = 0;
            while (first < content.size() && (content[first] == '\r' || content[first] == '\n')) ++first;
            std::size_t last = content.size();
            while (last > first && isWhitespace(content[last - 1])) --last;
            if (last > first) {
                out_.push_back(u'\n');
                out_.append(content.substr(first, last - first));
                out_.push_back(u'\n');
                lineOpen_ = false;
            }
            if (close != std::u16string_view::npos) startLine();
        }
        if (close == std::u16string_view::npos) return n_;
        std::size_t gt = src_.find(u'>', close);
        std::size_t end = gt == std::u16string_view::npos ? n_ : gt + 1;
        out_.append(src_.substr(close, end - close));
        endLine();
        spaceAllowed_ = true;
        return end;
    }

    Tag readTag(std::size_t i) const {
        Tag tag;
        std::size_t k = i + 1;
        if (k < n_ && src_[k] == '/') {
            tag.closing = true;
            ++k;
        }
        std::size_t nameStart = k;
        while (k < n_ && isNameCharacter(src_[k])) ++k;
        // The end is still 0 here, so callers must check isTag before using it.
        if (k == nameStart) return tag;
        tag.isTag = true;
        tag.name.assign(src_.substr(nameStart, k - nameStart));
        // XML names are case-sensitive and stay as written.
        if (isHTML_) std::transform(tag.name.begin(), tag.name.end(), tag.name.begin(), asciiLower);
        while (k < n_) {
            char16_t u = src_[k];
            // Quoted values are skipped whole, so the ">" in title="a > b" does not end the tag.
            // An unclosed quote runs to the end of the source.
            if (u == '"' || u == '\'') {
                std::size_t q = src_.find(u, k + 1);
                k = q == std::u16string_view::npos ? n_ : q + 1;
            } else if (u == '/' && k + 1 < n_ && src_[k + 1] == '>') {
                tag.selfClosing = true;
                tag.end = k + 2;
                return tag;
            } else if (u == '>') {
                tag.end = k + 1;
                return tag;
            } else {
                ++k;
            }
        }
        tag.end = n_;
        return tag;
    }

    // Whether the element's content up to its own closing tag is only text (and, in HTML, inline tags).
    bool closesInline(const std::u16string& name, std::size_t from) const {
        std::size_t j = from;
        while (true) {
            j = src_.find(u'<', j);
            if (j == std::u16string_view::npos) return false;
            // Blocks copied by copyBlock() need their own line, so their presence rules out a
            // single line.
            if (j + 1 < n_ && (src_[j + 1] == '!' || src_[j + 1] == '?')) return false;
            Tag tag = readTag(j);
            if (!tag.isTag) {
                ++j;
                continue;
            }
            if (tag.closing && tag.name == name) return true;
            // "<li>One <b>two</b></li>" passes over both b tags and fits on one line, while a
            // nested ul ends the search with false.
            if (isHTML_ && contains(kInlineElements, tag.name)) {
                j = tag.end;
                continue;
            }
            return false;
        }
    }

    // Only positions holding "<" are tried, so the pattern must begin with one.
    std::size_t findIgnoringASCIICase(std::u16string_view lowerPattern, std::size_t from) const {
        for (std::size_t i = src_.find(u'<', from); i != std::u16string_view::npos; i = src_.find(u'<', i + 1)) {
            // Later candidates have even less room, so the search can stop.
            if (i + lowerPattern.size() > n_) return std::u16string_view::npos;
            bool match = true;
            for (std::size_t k = 0; k < lowerPattern.size() && match; ++k) {
                match = asciiLower(src_[i + k]) == lowerPattern[k];
            }
            if (match) return i;
        }
        return std::u16string_view::npos;
    }

    bool startsAt(std::size_t i, std::u16string_view pattern) const { return src_.substr(i).starts_with(pattern); }

    void startLine() {
        if (lineOpen_) return;
        if (!out_.empty() && out_.back() != '\n') out_.push_back(u'\n');
        // Only the indentation is capped. depth_ counts on past the limit, so closing tags still
        // lead back to the right level.
        out_.append(deepestIndent_, 0, indentUnitSize_ * static_cast<std::size_t>(std::min(depth_, kSourceFormatterMaxIndentDepth)));
        lineOpen_ = true;
    }

    void endLine() {
        // Also removes the indentation of a line that received nothing else, so no blank line is
        // left. Trimming stops at the previous line feed.
        trimTrailing(true);
        if (!out_.empty() && out_.back() != '\n') out_.push_back(u'\n');
        lineOpen_ = false;
    }

    void closeLine() {
        if (lineOpen_) endLine();
    }

    void trimTrailing(bool tabsToo) {
        while (!out_.empty() && (out_.back() == ' ' || (tabsToo && out_.back() == '\t'))) out_.pop_back();
    }

    std::u16string_view src_;
    std::size_t n_;
    bool isHTML_;
    std::size_t indentUnitSize_;
    std::u16string deepestIndent_;  // a line at depth d takes a prefix of it
    std::u16string out_;
    // Equals the number of false entries in stack_.
    long depth_ = 0;
    // While false, out_ is empty or ends with a line feed.
    bool lineOpen_ = false;
    bool spaceAllowed_ = true;
    // One entry per open block element, true when it was kept on one line.
    std::vector<bool> stack_;
};

}  // namespace

std::u16string HTMLSourceFormatter::format(std::u16string_view source, bool isHTML, std::u16string_view indent) {
    return Printer(source, isHTML, indent).run();
}

}  // namespace quenmar
