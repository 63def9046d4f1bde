/*
 * Answers the i18n calls from one message table per extension, held in messages_ by record id. A
 * load normally goes through prepare, which builds the table without touching the map, then
 * extensionPrepared, which moves it in, then extensionLoaded, which fills any gap. After that
 * bootstrap hands the whole table to pages, and call formats single messages from the same table.
 */
#include "extensions/engine/api/I18nApi.h"

#include "extensions/engine/ApiArguments.h"

namespace quenmar {

using nlohmann::json;

I18nApi::I18nApi(std::string uiLocale, std::vector<std::string> acceptLanguages)
    : uiLocale_(std::move(uiLocale)), acceptLanguages_(std::move(acceptLanguages)) {
    // An underscore form is rewritten to the hyphen form that getUILanguage returns: "de_DE"
    // becomes "de-DE". This comes before the fallback below, so the accept list can inherit the
    // normalised value.
    for (auto& c : uiLocale_)
        if (c == '_') c = '-';
    if (uiLocale_.empty()) uiLocale_ = "en-US";
    if (acceptLanguages_.empty()) acceptLanguages_.push_back(uiLocale_);
}

// Loads the table on a miss and keeps it, which is why messages_ is mutable. The returned
// reference points into the map and stays valid until that record is erased by an unload or by a
// newly prepared table.
const ExtensionMessages& I18nApi::messagesFor(const ExtensionApiContext& context) const {
    auto found = messages_.find(context.recordId);
    if (found == messages_.end())
        found = messages_.emplace(context.recordId, ExtensionMessages::load(context.packagePath, context.manifest, uiLocale_,
                                                                           context.uniqueIdentifier)).first;
    return found->second;
}

std::any I18nApi::prepare(const ExtensionApiContext& context) const {
    return ExtensionMessages::load(context.packagePath, context.manifest, uiLocale_, context.uniqueIdentifier);
}

void I18nApi::extensionPrepared(const ExtensionApiContext& context, std::any prepared) {
    // The old entry has to go first, because emplace leaves an existing key as it is and a reload
    // would keep its former messages. If prepared holds another type, no table remains and
    // extensionLoaded reads one.
    messages_.erase(context.recordId);
    if (auto* messages = std::any_cast<ExtensionMessages>(&prepared)) messages_.emplace(context.recordId, std::move(*messages));
}

void I18nApi::extensionLoaded(const ExtensionApiContext& context) {
    // Read here only when nothing was prepared (a load without a worker).
    (void)messagesFor(context);
}

json I18nApi::bootstrap(const ExtensionApiContext& context) const {
    return {{"messages", messagesFor(context).table()}, {"uiLanguage", uiLocale_}};
}

void I18nApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    if (method == "getUILanguage") return reply(json(uiLocale_));
    if (method == "getAcceptLanguages") return reply(json(acceptLanguages_));
    if (method == "detectLanguage") {
        if (!api::argument(arguments, 0).is_string())
            return reply(api::invocationError("i18n.detectLanguage", "text must be a string."));
        // No language detector here: an honest "undetermined" rather than a guess.
        return reply(json{{"isReliable", false}, {"languages", json::array({{{"language", "und"}, {"percentage", 100}}})}});
    }
    if (method == "getMessage") {
        const json& name = api::argument(arguments, 0);
        if (!name.is_string()) return reply(api::invocationError("i18n.getMessage", "messageName must be a string."));
        std::vector<std::string> substitutions;
        const json& given = api::argument(arguments, 1);
        if (given.is_string()) {
            substitutions.push_back(given.get<std::string>());
        } else if (given.is_array()) {
            // Items that are not strings are passed as their JSON text, so ["a", 7, true] gives
            // "a", "7" and "true".
            for (const auto& item : given) substitutions.push_back(item.is_string() ? item.get<std::string>() : item.dump());
        } else if (!given.is_null()) {
            substitutions.push_back(given.dump());
        }
        // A caller carries no manifest or package path to load from, so this looks up the map
        // directly and answers "" when the record has no table.
        auto found = messages_.find(caller.recordId);
        if (found == messages_.end()) return reply(json(""));
        return reply(json(found->second.message(name.get<std::string>(), substitutions)));
    }
    reply(failure("i18n." + method + " is not a function."));
}

}  // namespace quenmar
