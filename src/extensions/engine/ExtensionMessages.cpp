/*
 * Builds one table of message templates from an extension's locale catalogs and uses it to fill in
 * messages, manifest fields and style sheets. Loading picks the locales, reads their files and
 * merges them through fromCatalogs, where named placeholders are resolved. Numbered substitutions
 * and "$$" survive that step and are handled by formatExtensionMessage on each lookup. Keys are
 * lower-cased both when stored and when looked up, which is what makes names case-insensitive.
 */
#include "extensions/engine/ExtensionMessages.h"

#include <algorithm>
#include <cctype>

#include "extensions/engine/PackageResource.h"
#include "foundation/AsciiText.h"

namespace quenmar {
namespace {

using nlohmann::json;

// Upper bound of 4 MiB handed to the read of each messages.json.
constexpr std::uint64_t kCatalogLimit = 4 * 1024 * 1024;

// The cast matters because isalnum is undefined for negative values, which a plain char can hold
// for non-ASCII bytes.
bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@'; }

// Replaces "$name$" with the placeholder's content; anything else between dollars stays as written.
std::string resolvePlaceholders(const std::string& message, const std::map<std::string, std::string>& placeholders) {
    std::string out;
    std::size_t index = 0;
    while (index < message.size()) {
        const std::size_t start = message.find('$', index);
        if (start == std::string::npos) {
            out.append(message, index, std::string::npos);
            break;
        }
        out.append(message, index, start - index);
        const std::size_t end = message.find('$', start + 1);
        // A name needs at least one character, so the two dollars of "$$" never count as an empty
        // placeholder.
        if (end != std::string::npos && end > start + 1) {
            const std::string name = message.substr(start + 1, end - start - 1);
            if (std::all_of(name.begin(), name.end(), isNameCharacter)) {
                if (auto found = placeholders.find(asciiLowercase(name)); found != placeholders.end()) {
                    // The content is appended without being scanned again, so a "$1" inside it
                    // stays for formatting: "Hi $USER$" with user set to "$1" becomes "Hi $1".
                    out += found->second;
                    index = end + 1;
                    continue;
                }
            }
        }
        // "$$" stays a pair so that formatting later turns it into one dollar sign.
        if (start + 1 < message.size() && message[start + 1] == '$') {
            out += "$$";
            index = start + 2;
        } else {
            // Just the dollar is consumed, so the next one can still open a placeholder: in "$5
            // $name$" the text "5 " is no name, yet "$name$" is found afterwards.
            out += '$';
            index = start + 1;
        }
    }
    return out;
}

}  // namespace

// Any character other than a letter, digit, '-' or '_' rejects the whole text, as does a length
// outside 1 to 32. load builds a file path from the result, so this check also keeps '/' and '.'
// out of that path.
std::string canonicalLocale(const std::string& locale) {
    std::string out;
    for (char c : locale) {
        if (c == '-') c = '_';
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return {};
        out.push_back(c);
    }
    if (out.empty() || out.size() > 32) return {};
    return out;
}

bool isRightToLeftLocale(const std::string& locale) {
    // "ar-EG" becomes "ar_EG" and then "ar"; a rejected locale gives an empty language, which
    // matches nothing and counts as left-to-right.
    const std::string language = asciiLowercase(canonicalLocale(locale).substr(0, canonicalLocale(locale).find('_')));
    for (const char* rtl : {"ar", "dv", "fa", "he", "iw", "ks", "ku", "ps", "sd", "ug", "ur", "yi"})
        if (language == rtl) return true;
    return false;
}

ExtensionMessages ExtensionMessages::fromCatalogs(const std::vector<json>& catalogs, const std::string& uiLocale,
                                                  const std::string& extensionId) {
    ExtensionMessages messages;
    for (const auto& catalog : catalogs) {
        if (!catalog.is_object()) continue;
        for (const auto& [name, entry] : catalog.items()) {
            const std::string key = asciiLowercase(name);
            // The first catalog to define a name wins, so catalogs must come in order of
            // preference. An entry without a string "message" does not claim its name, and a later
            // catalog can still supply it.
            if (messages.templates_.count(key) || !entry.is_object()) continue;
            auto text = entry.find("message");
            if (text == entry.end() || !text->is_string()) continue;
            std::map<std::string, std::string> placeholders;
            if (auto list = entry.find("placeholders"); list != entry.end() && list->is_object()) {
                for (const auto& [placeholder, value] : list->items()) {
                    if (value.is_object() && value.contains("content") && value["content"].is_string())
                        placeholders[asciiLowercase(placeholder)] = value["content"].get<std::string>();
                }
            }
            messages.templates_[key] = resolvePlaceholders(text->get<std::string>(), placeholders);
        }
    }
    const std::string locale = canonicalLocale(uiLocale);
    const bool rtl = isRightToLeftLocale(locale);
    // The predefined names are written after the catalogs so that a catalog entry of the same name
    // cannot replace them.
    messages.templates_["@@extension_id"] = extensionId;
    messages.templates_["@@ui_locale"] = locale;
    messages.templates_["@@bidi_dir"] = rtl ? "rtl" : "ltr";
    messages.templates_["@@bidi_reversed_dir"] = rtl ? "ltr" : "rtl";
    messages.templates_["@@bidi_start_edge"] = rtl ? "right" : "left";
    messages.templates_["@@bidi_end_edge"] = rtl ? "left" : "right";
    return messages;
}

ExtensionMessages ExtensionMessages::load(const std::string& packagePath, const json& manifest, const std::string& uiLocale,
                                          const std::string& extensionId) {
    std::vector<std::string> locales;
    // Skips rejected and repeated locales while keeping the order: interface "en-GB" with default
    // "en" gives en_GB, en.
    auto add = [&](const std::string& locale) {
        const std::string canonical = canonicalLocale(locale);
        if (!canonical.empty() && std::find(locales.begin(), locales.end(), canonical) == locales.end()) locales.push_back(canonical);
    };
    const std::string ui = canonicalLocale(uiLocale);
    add(ui);
    if (auto underscore = ui.find('_'); underscore != std::string::npos) add(ui.substr(0, underscore));
    std::string defaultLocale;
    if (manifest.is_object() && manifest.contains("default_locale") && manifest["default_locale"].is_string())
        defaultLocale = manifest["default_locale"].get<std::string>();
    add(defaultLocale);

    std::vector<json> catalogs;
    std::vector<std::string> problems;
    auto resources = PackageResources::open(packagePath);
    if (!resources) {
        // Without a readable package there are no catalogs, but the result still answers the
        // predefined "@@" names.
        problems.push_back(resources.error().message);
    } else {
        for (const auto& locale : locales) {
            auto bytes = resources->read("_locales/" + locale + "/messages.json", kCatalogLimit);
            // A locale whose file cannot be had is passed over without a note in problems; a file
            // that is read but is not a JSON object gets one.
            if (!bytes || !*bytes) continue;
            // The last two arguments turn off exceptions, so bad JSON yields a discarded value,
            // and let the file contain comments.
            json catalog = json::parse(**bytes, nullptr, false, true);
            if (catalog.is_discarded() || !catalog.is_object()) {
                problems.push_back("The messages of the locale " + locale + " could not be read.");
                continue;
            }
            catalogs.push_back(std::move(catalog));
        }
    }
    // The default locale stands in for an unusable interface locale, so "@@ui_locale" and the text
    // direction follow it.
    auto messages = fromCatalogs(catalogs, ui.empty() ? canonicalLocale(defaultLocale) : ui, extensionId);
    messages.problems_ = std::move(problems);
    return messages;
}

const std::string* ExtensionMessages::find(const std::string& name) const {
    auto found = templates_.find(asciiLowercase(name));
    // The pointer leads into the table and must not outlive this object.
    return found == templates_.end() ? nullptr : &found->second;
}

std::string ExtensionMessages::message(const std::string& name, const std::vector<std::string>& substitutions) const {
    const std::string* found = find(name);
    return found ? formatExtensionMessage(*found, substitutions) : std::string();
}

json ExtensionMessages::table() const {
    json out = json::object();
    for (const auto& [name, text] : templates_) out[name] = text;
    return out;
}

std::string formatExtensionMessage(const std::string& messageTemplate, const std::vector<std::string>& substitutions) {
    std::string out;
    for (std::size_t index = 0; index < messageTemplate.size(); ++index) {
        const char c = messageTemplate[index];
        // A dollar at the very end has nothing to combine with and is copied.
        if (c != '$' || index + 1 >= messageTemplate.size()) {
            out.push_back(c);
            continue;
        }
        const char next = messageTemplate[index + 1];
        if (next == '$') {
            out.push_back('$');
            ++index;
        } else if (next >= '1' && next <= '9') {
            // "$1" maps to index 0. One digit is read, so "$12" is the first substitution followed
            // by "2", and a number beyond the list adds nothing.
            const std::size_t which = static_cast<std::size_t>(next - '1');
            if (which < substitutions.size()) out += substitutions[which];
            ++index;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string localizeManifestText(const std::string& text, const ExtensionMessages& messages) {
    std::string out;
    std::size_t index = 0;
    for (;;) {
        const std::size_t start = text.find("__MSG_", index);
        if (start == std::string::npos) break;
        // The 6 is the length of "__MSG_". In "__MSG_appName__" the end is found at 13, the name
        // is the 7 characters from 6, and the scan goes on at 15. A reference that is never closed
        // ends the loop and is kept as written by the final append.
        const std::size_t end = text.find("__", start + 6);
        if (end == std::string::npos) break;
        out.append(text, index, start - index);
        out += messages.message(text.substr(start + 6, end - start - 6));
        index = end + 2;
    }
    out.append(text, index, std::string::npos);
    return out;
}

std::string localizeStyleSheet(const std::string& css, const ExtensionMessages& messages, const std::string& baseURL) {
    auto text = localizeManifestText(css, messages);
    const auto own = "chrome-extension://" + messages.message("@@extension_id") + "/";
    // The search resumes behind the inserted baseURL; otherwise a baseURL containing the searched
    // address would be replaced endlessly.
    for (auto at = text.find(own); at != std::string::npos; at = text.find(own, at + baseURL.size())) {
        text.replace(at, own.size(), baseURL);
    }
    return text;
}

json localizedManifest(const json& manifest, const ExtensionMessages& messages) {
    if (!manifest.is_object()) return manifest;
    json out = manifest;
    // Works in place on the copy and leaves missing or non-string fields as they are.
    auto localize = [&](json& object, const char* key) {
        if (object.is_object() && object.contains(key) && object[key].is_string())
            object[key] = localizeManifestText(object[key].get<std::string>(), messages);
    };
    for (const char* key : {"name", "short_name", "description"}) localize(out, key);
    for (const char* action : {"action", "browser_action", "page_action"})
        if (out.contains(action)) localize(out[action], "default_title");
    if (out.contains("commands") && out["commands"].is_object())
        for (auto& [name, command] : out["commands"].items()) localize(command, "description");
    return out;
}

}  // namespace quenmar
