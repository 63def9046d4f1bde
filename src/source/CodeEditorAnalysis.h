#pragma once
// What the source editor knows about a text: coloured tokens and foldable regions. Pure and thread-safe;
// every offset counts UTF-16 units.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "source/CodeEditorLanguage.h"

namespace quenmar {

struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    std::int64_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

enum class CodeEditorTokenKind : std::uint8_t {
    tag = 0, attributeName = 1, string = 2, comment = 3, declaration = 4, key = 5, number = 6, literal = 7,
};
std::optional<CodeEditorTokenKind> codeEditorTokenKind(std::uint8_t rawValue);

struct CodeEditorToken {
    TextRange range;
    CodeEditorTokenKind kind = CodeEditorTokenKind::tag;
    bool operator==(const CodeEditorToken&) const = default;
};

struct CodeEditorFoldRegion {
    std::int64_t headLineStart = 0;
    TextRange body;  // whole lines after the head line, up to the line that holds the end
    std::int64_t hiddenLines = 0;
    bool operator==(const CodeEditorFoldRegion&) const = default;
};

// Above this many units a text is shown without analysis.
inline constexpr std::int64_t kCodeEditorAnalysisLimit = 8'000'000;

struct CodeEditorAnalysis {
    CodeEditorLanguage language = CodeEditorLanguage::plain;
    std::int64_t length = 0;
    std::vector<CodeEditorToken> tokens;        // increasing location, never overlapping
    std::vector<CodeEditorFoldRegion> regions;  // at most one per head line, by headLineStart

    // `cancelled` is polled while scanning; a cancelled analysis returns early with partial results,
    // which callers drop.
    static CodeEditorAnalysis analyze(std::u16string_view text, CodeEditorLanguage language,
                                      const std::atomic<bool>* cancelled = nullptr);
    // Whether analyze() reads a text of this many units at all.
    static bool reads(CodeEditorLanguage language, std::int64_t length);
    static std::vector<std::int64_t> lineStarts(std::u16string_view text);
    static std::vector<CodeEditorFoldRegion> normalizedRegions(std::vector<CodeEditorFoldRegion> regions);
    static std::span<const CodeEditorToken> tokensIn(std::span<const CodeEditorToken> tokens, TextRange range);
    static const CodeEditorFoldRegion* regionAt(std::span<const CodeEditorFoldRegion> regions,
                                                std::int64_t headLineStart);

    std::span<const CodeEditorToken> tokensIn(TextRange range) const { return tokensIn(tokens, range); }
    const CodeEditorFoldRegion* regionAt(std::int64_t headLineStart) const { return regionAt(regions, headLineStart); }
};

// The working record of one analysis.
struct CodeEditorScan {
    std::u16string_view units;
    std::int64_t length = 0;
    std::vector<std::int64_t> lineStarts;
    std::vector<CodeEditorToken> tokens;
    std::vector<CodeEditorFoldRegion> regions;
    const std::atomic<bool>* cancelled = nullptr;

    explicit CodeEditorScan(std::u16string_view text, const std::atomic<bool>* cancelled = nullptr);
    void addFoldRegion(std::int64_t from, std::int64_t to);
    void scanJSON();
    void scanMarkup(bool isHTML);
    void scanHTTPMessage();

private:
    std::int64_t lineOf(std::int64_t offset) const;
    bool shouldStop(std::int64_t position);
    void addToken(std::int64_t from, std::int64_t to, CodeEditorTokenKind kind);
    std::int64_t nextCancelCheck_ = 0;
    bool stopped_ = false;
};

}  // namespace quenmar
