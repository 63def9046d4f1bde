/*
 * Serves the toolbar button's methods by checking the arguments and then reading or writing the
 * shared model. Loading an extension stores its context, and registers it with the model only if
 * this namespace fits its manifest. A call needs both the stored context and an action in the
 * model; perform then resolves the tab, takes the current state and picks the method. Errors come
 * back as results, so call replies exactly once.
 */
#include "extensions/engine/api/ActionApi.h"

#include "extensions/engine/ApiArguments.h"
#include "extensions/engine/PackageResource.h"

namespace quenmar {
namespace {

using nlohmann::json;

// 4 * 1024 * 1024 is 4194304 bytes, the limit given to the package reader for each icon file.
constexpr std::uint64_t kMaximumIconBytes = 4 * 1024 * 1024;

// Strips every leading slash, so "/icons/16.png" and "icons/16.png" name the same package file.
std::string packagePath(std::string path) {
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    return path;
}

json colorJSON(const std::array<int, 4>& color) { return json::array({color[0], color[1], color[2], color[3]}); }

// Every path the icon names must be a file of the package.
Status checkIconPaths(const ExtensionApiContext& context, const json& paths) {
    std::vector<std::string> list;
    if (paths.is_string()) list.push_back(paths.get<std::string>());
    else if (paths.is_object())
        for (const auto& [size, path] : paths.items())
            if (path.is_string()) list.push_back(path.get<std::string>());
            else return failure("Icon paths must be text.");
    else return failure("Icon paths must be text.");
    // The package is opened anew for each check, and an error in opening it is returned in place
    // of a missing-file message.
    QM_TRY(auto package, PackageResources::open(context.packagePath));
    for (const auto& path : list) {
        QM_TRY(auto file, package.read(packagePath(path), kMaximumIconBytes));
        // An empty optional means the package has no such file; read errors have already returned
        // above. The message quotes the path as the extension wrote it.
        if (!file) return failure("Failed to set icon '" + path + "': the file does not exist.");
    }
    return success();
}

}  // namespace

// The manifest version and the key must both fit: a version 3 manifest with only "browser_action"
// gets neither namespace.
bool ActionApi::isAvailable(const ExtensionApiContext& context) const {
    const bool modern = api::manifestVersion(context.manifest) >= 3;
    if (namespace_ == "action") return modern && context.manifest.contains("action");
    return !modern && context.manifest.contains("browser_action");
}

void ActionApi::extensionLoaded(const ExtensionApiContext& context) {
    // The context is kept even when the namespace does not apply, so its presence alone does not
    // mean there is a button; call asks the model as well.
    contexts_[context.recordId] = context;
    if (isAvailable(context)) model_->extensionLoaded(context.recordId, context.manifest);
}

void ActionApi::extensionUnloaded(const std::string& recordId) {
    // erase returns how many entries it removed, so the model is not told about an extension this
    // object never saw loaded.
    if (contexts_.erase(recordId)) model_->extensionUnloaded(recordId);
}

void ActionApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    auto found = contexts_.find(caller.recordId);
    if (found == contexts_.end() || !model_->hasAction(caller.recordId)) return reply(failure("The extension is not loaded."));
    reply(perform(caller, found->second, method, arguments));
}

// Arguments and tab are checked before the method is chosen, so a bad tabId is reported even for
// an unknown method. Setters validate their values before they touch the model, so a refused call
// leaves the button as it was.
Result<json> ActionApi::perform(const ExtensionCaller& caller, const ExtensionApiContext& context, const std::string& method, const json& arguments) {
    const auto name = namespace_ + "." + method;
    const auto& first = api::argument(arguments, 0);
    // enable, disable and isEnabled take the tab itself; the others a details object naming it.
    const bool takesTab = method == "enable" || method == "disable" || method == "isEnabled";
    // A missing details object is allowed and treated as empty, so getTitle without arguments
    // reads the value that belongs to no particular tab.
    if (!takesTab && !first.is_null() && !first.is_object()) return api::invocationError(name, "No matching signature.");
    const auto details = first.is_object() ? first : json::object();
    // enable(7) and setTitle({tabId: 7, title: "x"}) both yield 7 here. Null or a missing tabId
    // leaves tabId empty, which addresses the button for all tabs.
    const auto& tabValue = takesTab ? first : (details.contains("tabId") ? details["tabId"] : json());
    std::optional<std::int64_t> tabId;
    if (!tabValue.is_null()) {
        if (!tabValue.is_number_integer()) return api::invocationError(name, "tabId must be an integer.");
        tabId = tabValue.get<std::int64_t>();
        const auto* tab = mirror_->refresh().tab(*tabId);
        // A private tab the extension may not see gets the same message as one that does not
        // exist, so the answer does not reveal it.
        if (!tab || !mirror_->maySee(caller.recordId, tab->incognito)) return failure("No tab with id: " + std::to_string(*tabId) + ".");
    }
    const auto& id = context.recordId;
    // This relies on call having checked hasAction for the same extension. The state is a copy,
    // used by the getters below.
    auto state = *model_->state(id, tabId);
    // Separates three cases for the setters: a missing key is an error, null becomes an empty
    // optional, and text is passed on, even when empty.
    auto text = [&](const char* key) -> Result<std::optional<std::string>> {
        if (!details.contains(key)) return api::invocationError(name, std::string("'") + key + "' is required.");
        const auto& value = details[key];
        if (value.is_null()) return std::optional<std::string>();
        if (!value.is_string()) return api::invocationError(name, std::string("'") + key + "' must be text.");
        return std::optional<std::string>(value.get<std::string>());
    };

    if (method == "getTitle") return json(state.title);
    if (method == "getBadgeText") return json(state.badgeText);
    if (method == "getBadgeBackgroundColor") return colorJSON(state.badgeBackgroundColor);
    if (method == "getBadgeTextColor") return colorJSON(state.badgeTextColor);
    if (method == "isEnabled") return json(state.enabled);
    // An empty popup stays an empty string; joined to the base address it would look like a page.
    // Leading slashes are dropped before the join.
    if (method == "getPopup") return json(state.popup.empty() ? std::string() : api::extensionBaseURL(id) + packagePath(state.popup));
    if (method == "enable" || method == "disable") {
        model_->setEnabled(id, tabId, method == "enable");
        return json();
    }
    if (method == "setTitle" || method == "setBadgeText" || method == "setPopup") {
        QM_TRY(auto value, text(method == "setTitle" ? "title" : method == "setBadgeText" ? "text" : "popup"));
        if (method == "setTitle") model_->setTitle(id, tabId, value);
        else if (method == "setBadgeText") model_->setBadgeText(id, tabId, value);
        else {
            // A full address of the extension's own page is kept as its path.
            auto popup = value;
            const auto base = api::extensionBaseURL(id);
            // With the base removed, a full address and a plain path are stored alike, and
            // getPopup can add the base again. Any other text containing "://" is refused, while
            // an empty optional passes both tests untouched.
            if (popup && popup->rfind(base, 0) == 0) popup = popup->substr(base.size());
            else if (popup && popup->find("://") != std::string::npos) return failure("The popup must be a page of the extension.");
            model_->setPopup(id, tabId, popup);
        }
        return json();
    }
    if (method == "setBadgeBackgroundColor" || method == "setBadgeTextColor") {
        if (!details.contains("color")) return api::invocationError(name, "'color' is required.");
        std::optional<std::array<int, 4>> color;
        // Null is a valid color value and reaches the model as an empty optional; only a missing
        // key is an error.
        if (!details["color"].is_null()) {
            QM_TRY(auto parsed, parseActionColor(details["color"]));
            color = parsed;
        }
        if (method == "setBadgeBackgroundColor") model_->setBadgeBackgroundColor(id, tabId, color);
        else model_->setBadgeTextColor(id, tabId, color);
        return json();
    }
    if (method == "setIcon") {
        if (details.contains("path") && !details["path"].is_null()) {
            // The paths are checked before the model changes, so one missing file keeps the
            // previous icon. When both path and imageData are given, path is used.
            QM_TRY_STATUS(checkIconPaths(context, details["path"]));
            model_->setIcon(id, tabId, details["path"]);
        } else if (details.contains("imageData") && details["imageData"].is_object()) {
            model_->setIcon(id, tabId, details["imageData"]);
        } else {
            return api::invocationError(name, "Either path or imageData must be given.");
        }
        return json();
    }
    return failure("The extension API " + name + " is not available.");
}

}  // namespace quenmar
