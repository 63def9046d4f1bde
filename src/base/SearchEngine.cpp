/*
 * Turns typed text into a search address, either for a built-in engine looked up in a constant
 * table or for a custom template passed in by the caller. customTemplateHost decides whether a
 * custom template is usable, and displayName, searchURLTemplate and effectiveEngine all ask it, so
 * they agree on when Google takes over. searchURL takes the template that searchURLTemplate picks,
 * encodes template and text separately, then joins them. No state is kept between calls, so a
 * custom template is checked again whenever it is needed.
 */
#include "base/SearchEngine.h"

#include <cstring>

#include "base/UrlText.h"

namespace quenmar::search_engine {
namespace {
struct BuiltIn {
    SearchEngine engine;
    const char* rawValue;
    const char* displayName;
    const char* searchTemplate;
};

// `custom` has no row, and the functions below rely on that: builtIn gives null for it. A further
// engine needs its row here and its entry in allCases, or fromRawValue will not find it.
constexpr BuiltIn kEngines[] = {
    {SearchEngine::google, "google", "Google", "https://www.google.com/search?q=%s"},
    {SearchEngine::duckDuckGo, "duckduckgo", "DuckDuckGo", "https://duckduckgo.com/?q=%s"},
    {SearchEngine::bing, "bing", "Bing", "https://www.bing.com/search?q=%s"},
    {SearchEngine::ecosia, "ecosia", "Ecosia", "https://www.ecosia.org/search?q=%s"},
    {SearchEngine::startpage, "startpage", "Startpage", "https://www.startpage.com/sp/search?query=%s"},
    {SearchEngine::kagi, "kagi", "Kagi", "https://kagi.com/search?q=%s"},
    {SearchEngine::brave, "brave", "Brave Search", "https://search.brave.com/search?q=%s"},
    {SearchEngine::qwant, "qwant", "Qwant", "https://www.qwant.com/?q=%s"},
    {SearchEngine::yahoo, "yahoo", "Yahoo", "https://search.yahoo.com/search?p=%s"},
    {SearchEngine::baidu, "baidu", "Baidu", "https://www.baidu.com/s?wd=%s"},
    {SearchEngine::yandex, "yandex", "Yandex", "https://yandex.com/search/?text=%s"},
};

const BuiltIn* builtIn(SearchEngine engine) {
    for (const auto& entry : kEngines) {
        if (entry.engine == engine) return &entry;
    }
    return nullptr;
}

// Two different words of plain letters stand in for the search text.
constexpr const char* kFirstProbe = "quenmarprobe";
constexpr const char* kSecondProbe = "searchtext";

std::string replaceAll(std::string text, std::string_view needle, std::string_view replacement) {
    std::size_t at = 0;
    while ((at = text.find(needle, at)) != std::string::npos) {
        text.replace(at, needle.size(), replacement);
        // Continuing after the inserted text keeps a replacement that contains the needle from
        // being replaced again. The needle must not be empty: it would match at every step and the
        // loop would not end.
        at += replacement.size();
    }
    return text;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Every "%" starts "%s" or a two-digit escape.
bool percentSignsAreWellFormed(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        const bool placeholder = i + 1 < text.size() && text[i + 1] == 's';
        // Both digits must lie inside the text, so "a%2" is refused, while "a%2F" and "a%s" pass.
        const bool escape = i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]);
        if (!placeholder && !escape) return false;
    }
    return true;
}

// "%" is in the set so that "%s" and the escapes already written in a template survive encoding.
// Without it "%s" would become "%25s" and the search text would have nowhere to go.
constexpr std::string_view kTemplateAllowed =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/?#%";
}  // namespace

const char* rawValue(SearchEngine engine) {
    if (const auto* entry = builtIn(engine)) return entry->rawValue;
    return "custom";
}

std::optional<SearchEngine> fromRawValue(const std::string& text) {
    for (auto engine : allCases) {
        // "custom" is found here too, through the fallback of rawValue for an engine without a
        // row.
        if (text == rawValue(engine)) return engine;
    }
    return std::nullopt;
}

std::optional<std::string> customTemplateHost(const std::string& templateText) {
    const std::string text = url_text::trimmed(templateText);
    if (text.find("%s") == std::string::npos) return std::nullopt;
    if (url_text::containsWhitespace(text)) return std::nullopt;
    if (url_text::containsControl(text)) return std::nullopt;
    if (!percentSignsAreWellFormed(text)) return std::nullopt;
    const auto first = url_text::parseComponents(replaceAll(text, "%s", kFirstProbe));
    const auto second = url_text::parseComponents(replaceAll(text, "%s", kSecondProbe));
    if (!first || !second) return std::nullopt;
    if (first->scheme != "http" && first->scheme != "https") return std::nullopt;
    if (!first->host || first->host->empty() || first->host != second->host) return std::nullopt;
    if (first->hasUser || first->hasPassword) return std::nullopt;
    if (first->port != second->port) return std::nullopt;
    if (!Url::parse(replaceAll(text, "%s", kFirstProbe)) || !Url::parse(replaceAll(text, "%s", kSecondProbe))) return std::nullopt;
    return url_text::asciiLower(*first->host);
}

std::string displayName(SearchEngine engine, const std::string& customTemplate) {
    if (const auto* entry = builtIn(engine)) return entry->displayName;
    const auto host = customTemplateHost(customTemplate);
    if (!host) return "Google";
    return host->rfind("www.", 0) == 0 ? host->substr(4) : *host;
}

std::string searchURLTemplate(SearchEngine engine, const std::string& customTemplate) {
    if (const auto* entry = builtIn(engine)) return entry->searchTemplate;
    if (customTemplateHost(customTemplate)) return url_text::trimmed(customTemplate);
    return builtIn(SearchEngine::google)->searchTemplate;
}

SearchEngine effectiveEngine(SearchEngine engine, const std::string& customTemplate) {
    if (engine == SearchEngine::custom && !customTemplateHost(customTemplate)) return SearchEngine::google;
    return engine;
}

Url searchURL(SearchEngine engine, const std::string& text, const std::string& customTemplate) {
    // The text is encoded on its own, with a narrower set than the template's, so its "&", "#" or
    // "%" cannot change the structure of the address: "a b&c" becomes "a%20b%26c".
    const std::string encodedText = url_text::percentEncode(url_text::validUtf8(text), url_text::kUnreserved);
    const auto build = [&encodedText](const std::string& searchTemplate) -> std::optional<Url> {
        std::size_t split = searchTemplate.size();
        if (const auto marker = searchTemplate.find("://"); marker != std::string::npos) {
            const auto next = searchTemplate.find_first_of("/?#", marker + 3);
            if (next != std::string::npos) split = next;
        }
        const std::string encoded = searchTemplate.substr(0, split) + url_text::percentEncode(searchTemplate.substr(split), kTemplateAllowed);
        return Url::parse(replaceAll(encoded, "%s", encodedText));
    };
    if (auto url = build(searchURLTemplate(engine, customTemplate))) return *url;
    // A template that passed the check still failed here: Google's template always works.
    return *build(builtIn(SearchEngine::google)->searchTemplate);
}

}  // namespace quenmar::search_engine
