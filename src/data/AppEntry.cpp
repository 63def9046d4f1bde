/*
 * Turns the name and address typed for an app into a verdict and then into a manifest item.
 * Validation and building trim the address and resolve it through the same call, and both turn
 * down a result that came from a search engine, so they agree on what counts as a full address.
 */
#include "data/AppEntry.h"

#include <glib.h>

#include "data/SettingsAddressResolver.h"
#include "foundation/JsonConventions.h"
#include "foundation/Localization.h"

namespace quenmar {

std::string trimmedText(const std::string& text) {
    const auto* whitespace = " \t\n\r\v\f";
    const auto start = text.find_first_not_of(whitespace);
    // White space alone ends here, before a length is computed. For "  a b " start is 2 and the
    // last kept position 4, so 3 characters stay.
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(whitespace) - start + 1);
}

AppEntryValidation validateAppEntry(const std::string& rawName, const std::string& rawAddress) {
    const auto name = trimmedText(rawName);
    const auto address = trimmedText(rawAddress);
    if (name.empty()) return {false, QM_TR("Enter a name for the app.", "App creation validation")};
    gchar* lower = g_utf8_strdown(name.c_str(), -1);
    const std::string lowered = lower;
    g_free(lower);
    // Compared in lower case, so "QUENMAR" is refused too.
    if (lowered == "quenmar" || lowered == "quenmar.app") {
        return {false, QM_TR("Quenmar is the browser's own name. Choose another name.", "App creation validation")};
    }
    // The flag is true from here on: the name has passed, and the message belongs to the address.
    if (address.empty()) return {true, QM_TR("Enter the website address.", "App creation validation")};
    const auto resolution = resolveWithSearchSettings(address);
    if (resolution && !resolution->searchEngine) return {};
    return {true, QM_TR("Enter a full website address, such as ", "App creation validation") + "https://www.example.com" + "."};
}

QMItemRef buildAppItem(const QMItemRef& current, const std::string& address) {
    const auto resolution = resolveWithSearchSettings(trimmedText(address));
    if (!resolution || resolution->searchEngine) return nullptr;
    const auto& url = resolution->url;
    if (current && current->urlString() == url.str()) return current;
    const bool isFile = url.isFile();
    // A changed address keeps the current identifier; only an app without a current item gets a
    // fresh one.
    auto item = std::make_shared<QMItem>(current ? current->uuid() : makeUuid(), isFile ? "file" : "url", isFile ? url.filePath() : url.str());
    if (current) {
        item->title = current->title;
        item->alwaysOnTop = current->alwaysOnTop;
        item->windowStyle = current->windowStyle;
        item->cacheOffline = current->cacheOffline;
    }
    return item;
}

}  // namespace quenmar
