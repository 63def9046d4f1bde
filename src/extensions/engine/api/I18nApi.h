#pragma once
// chrome.i18n. getMessage is synchronous in pages, so the message table travels in the bootstrap; the
// same answers are also served as calls. The table is read once per loaded extension.
#include <map>
#include <string>
#include <vector>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/ExtensionMessages.h"

namespace quenmar {

class I18nApi final : public ExtensionApi {
public:
    // `uiLocale` as "en-US"; `acceptLanguages` in order of preference.
    I18nApi(std::string uiLocale, std::vector<std::string> acceptLanguages);

    std::string apiNamespace() const override { return "i18n"; }
    std::vector<std::string> methods() const override {
        return {"getMessage", "getUILanguage", "getAcceptLanguages", "detectLanguage"};
    }
    bool availableToContentScripts() const override { return true; }
    bool isAvailable(const ExtensionApiContext&) const override { return true; }
    // {"messages": {lower-cased name: template}, "uiLanguage": "en-US"}. A page answers getMessage(name, subs)
    // from it: the template under the lower-cased name ("" when there is none), then "$1".."$9" replaced by the
    // substitutions (missing ones by "") and "$$" by "$", as formatExtensionMessage does.
    nlohmann::json bootstrap(const ExtensionApiContext& context) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
    // The message table is read on the load's worker.
    std::any prepare(const ExtensionApiContext& context) const override;
    void extensionPrepared(const ExtensionApiContext& context, std::any prepared) override;
    void extensionLoaded(const ExtensionApiContext& context) override;
    void extensionUnloaded(const std::string& recordId) override { messages_.erase(recordId); }

    const std::string& uiLanguage() const { return uiLocale_; }
    // The extension's messages, read on first use.
    const ExtensionMessages& messagesFor(const ExtensionApiContext& context) const;

private:
    std::string uiLocale_;
    std::vector<std::string> acceptLanguages_;
    mutable std::map<std::string, ExtensionMessages> messages_;  // by record id
};

}  // namespace quenmar
