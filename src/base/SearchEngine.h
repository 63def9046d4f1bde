#pragma once
// The web search services typed text can be sent to: eleven built-in engines and one custom engine
// defined by a URL template holding "%s" where the search text goes.
#include <array>
#include <optional>
#include <string>

#include "foundation/Url.h"

namespace quenmar {

enum class SearchEngine { google, duckDuckGo, bing, ecosia, startpage, kagi, brave, qwant, yahoo, baidu, yandex, custom };

namespace search_engine {

// Menu order.
inline constexpr std::array<SearchEngine, 12> allCases = {
    SearchEngine::google, SearchEngine::duckDuckGo, SearchEngine::bing,  SearchEngine::ecosia,
    SearchEngine::startpage, SearchEngine::kagi,    SearchEngine::brave, SearchEngine::qwant,
    SearchEngine::yahoo,  SearchEngine::baidu,      SearchEngine::yandex, SearchEngine::custom};

const char* rawValue(SearchEngine engine);
// Exact and case-sensitive.
std::optional<SearchEngine> fromRawValue(const std::string& text);

// The lower-cased host of a usable custom template; nothing when the template is rejected. This is the
// one validity check for custom templates.
std::optional<std::string> customTemplateHost(const std::string& templateText);

// The custom template's host without a leading "www." for `custom` ("Google" when the template is invalid).
std::string displayName(SearchEngine engine, const std::string& customTemplate);
// The custom template, trimmed, when it passes the check; otherwise Google's template.
std::string searchURLTemplate(SearchEngine engine, const std::string& customTemplate);
// The engine that a search actually runs with: `custom` with an invalid template falls back to Google.
SearchEngine effectiveEngine(SearchEngine engine, const std::string& customTemplate);
// The search address for the text, which is percent-encoded as UTF-8 (only unreserved characters stay).
Url searchURL(SearchEngine engine, const std::string& text, const std::string& customTemplate);

}  // namespace search_engine
}  // namespace quenmar
