#pragma once
// An extension's localised messages: _locales/<locale>/messages.json for the interface locale, its
// language, then the manifest's default_locale, each name taken from the first that has it. Named
// $PLACEHOLDERS$ are resolved when loading, so a message is a template that only needs its $1..$9
// substitutions (and "$$" for a dollar sign) when asked for.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"

namespace quenmar {

class ExtensionMessages {
public:
    // `uiLocale` in either form ("en-GB" or "en_GB"); `extensionId` answers "@@extension_id".
    static ExtensionMessages load(const std::string& packagePath, const nlohmann::json& manifest, const std::string& uiLocale,
                                  const std::string& extensionId);
    // Built from messages.json objects in fallback order (tests and callers that already hold the files).
    static ExtensionMessages fromCatalogs(const std::vector<nlohmann::json>& catalogs, const std::string& uiLocale,
                                         const std::string& extensionId);

    // The resolved template of a message; names are matched without regard to case.
    const std::string* find(const std::string& name) const;
    // The message with its substitutions; empty when there is no such message.
    std::string message(const std::string& name, const std::vector<std::string>& substitutions = {}) const;
    // Lower-cased name -> template: what pages need to answer getMessage synchronously.
    nlohmann::json table() const;
    const std::vector<std::string>& problems() const { return problems_; }

private:
    std::map<std::string, std::string> templates_;
    std::vector<std::string> problems_;
};

// Fills "$1".."$9" and turns "$$" into "$", the way getMessage does.
std::string formatExtensionMessage(const std::string& messageTemplate, const std::vector<std::string>& substitutions);
// Replaces every "__MSG_name__" in the text; an unknown name becomes empty.
std::string localizeManifestText(const std::string& text, const ExtensionMessages& messages);
// A style sheet of the extension with its "__MSG_name__" references replaced and its own
// "chrome-extension://<id>/" addresses pointing at baseURL, where this browser serves its files.
std::string localizeStyleSheet(const std::string& css, const ExtensionMessages& messages, const std::string& baseURL);
// The manifest with the user-visible fields localised (name, short_name, description, action titles,
// command descriptions).
nlohmann::json localizedManifest(const nlohmann::json& manifest, const ExtensionMessages& messages);
// "en_GB" for "en-GB"; empty when the text is no locale name.
std::string canonicalLocale(const std::string& locale);
bool isRightToLeftLocale(const std::string& locale);

}  // namespace quenmar
