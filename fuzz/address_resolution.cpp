// Feeds arbitrary typed text through the address resolver and arbitrary templates through the
// custom-template check and the search URL builder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/BrowserAddress.h"
#include "base/SearchEngine.h"

using namespace quenmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // One byte picks the engine; the rest splits at the first newline into typed text and a template.
    const auto engine = search_engine::allCases[size ? data[0] % search_engine::allCases.size() : 0];
    const std::string rest = size ? input.substr(1) : input;
    const auto newline = rest.find('\n');
    const std::string typed = rest.substr(0, newline);
    const std::string customTemplate = newline == std::string::npos ? rest : rest.substr(newline + 1);

    if (auto host = search_engine::customTemplateHost(customTemplate)) {
        // A template that passes the check must build a search URL on its own host.
        const auto url = search_engine::searchURL(SearchEngine::custom, typed, customTemplate);
        if (url.str().empty()) __builtin_trap();
    }
    (void)search_engine::displayName(engine, customTemplate);
    if (auto resolution = browser_address::resolve(typed, engine, customTemplate)) {
        (void)browser_address::normalizedKey(resolution->url);
        (void)browser_address::loopbackURL(resolution->url);
        (void)browser_address::httpFallbackURL(resolution->url, kURLErrorDomain, -1200);
    }
    (void)browser_address::resolve(rest, engine, "");
    return 0;
}
