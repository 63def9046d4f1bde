#include "extensions/engine/gtk/ExtensionScriptBindings.h"

#include <algorithm>
#include <string_view>

#include "extensions/CompatibilityScripts.h"
#include "extensions/engine/ExtensionApiRegistry.h"
#include "extensions/engine/ExtensionBackgroundPage.h"
#include "extensions/engine/gtk/ExtensionMessageRouter.h"
#include "extensions/engine/gtk/ExtensionResourceGuard.h"
#include "extensions/engine/gtk/WebExtensionEngine.h"
#include "foundation/AsciiText.h"
#include "foundation/EmbeddedResources.h"
#include "web/gtk/WebViewConfiguration.h"

namespace quenmar {
namespace {

// How long after its document ended an idle content script waits for the page's load at most.
constexpr int kIdleDelayMilliseconds = 200;

std::string scriptResourceText(const char* name) {
    const auto text = embeddedResource(std::string("extensions/engine/") + name);
    return text ? std::string(*text) : std::string();
}

std::string scriptLiteral(const nlohmann::json& value) {
    // Safe inside a script element and a JS source alike.
    auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    for (char c : text) {
        if (c == '<') out += "\\u003c";
        else out += c;
    }
    return out;
}

// WebKit's web process keeps every pattern it was once given (it registers them for the whole process),
// so a shorter list holds only from the view's next web process on.
void setCrossOriginAllowlist(WebKitWebView* view, const std::vector<std::string>& patterns) {
    std::vector<const gchar*> list;
    for (const auto& pattern : patterns) list.push_back(pattern.c_str());
    list.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(view, patterns.empty() ? nullptr : list.data());
}

}  // namespace

std::string randomExtensionToken() {
    auto* text = g_uuid_string_random();
    std::string token = text;
    g_free(text);
    token.erase(std::remove(token.begin(), token.end(), '-'), token.end());
    return token;
}

// Settings of the views that show the extension's pages and background, as a tab's; but the background is
// never shown, and WebKit slows a hidden page's timers to about one a second, which held up every answer.
GObjectPtr<WebKitSettings> extensionPageSettings() {
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_user_agent(settings.get(), browserUserAgent().c_str());
    enableCurrentWebFeatures(settings.get());
    auto* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        auto* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) == "HiddenPageDOMTimerThrottling")
            webkit_settings_set_feature_enabled(settings.get(), feature, FALSE);
    }
    webkit_feature_list_unref(features);
    return settings;
}

bool LoadedExtension::hasGeneratedBackground() const { return generated && static_cast<bool>(generated->read(kGeneratedBackgroundPage)); }

std::string ExtensionScriptBindings::pageScript(const LoadedExtension& extension, bool background) const {
    nlohmann::json bootstrap = {{"id", extension.configuration.uniqueIdentifier},
                                {"baseURL", extension.configuration.baseURL},
                                {"manifest", extension.configuration.manifest},
                                {"surfaceToken", randomExtensionToken()},
                                {"namespaces", engine_.registry_->describe(extension.apiContext, background ? ExtensionCaller::Surface::Background
                                                                                                    : ExtensionCaller::Surface::ExtensionPage)}};
    return "(() => {\nif (location.protocol !== \"webkit-extension:\" || location.host !== " + scriptLiteral(extension.uuid) +
           ") return;\nconst bootstrap = " + scriptLiteral(bootstrap) + ";\n(" + scriptResourceText("api-builder.js") + ")(bootstrap, (" +
           scriptResourceText("page-transport.js") + ")(" + scriptLiteral(extension.channel) + "));\n})();\n";
}

std::string ExtensionScriptBindings::contentBridge(const LoadedExtension& extension) const {
    nlohmann::json bootstrap = {{"id", extension.configuration.uniqueIdentifier},
                                {"baseURL", extension.configuration.baseURL},
                                {"manifest", extension.configuration.manifest},
                                {"surfaceToken", randomExtensionToken()},
                                {"namespaces", engine_.registry_->describe(extension.apiContext, ExtensionCaller::Surface::ContentScript)}};
    if (auto runtime = bootstrap["namespaces"].find("runtime"); runtime != bootstrap["namespaces"].end())
        std::erase(runtime->at("methods").get_ref<nlohmann::json::array_t&>(), nlohmann::json("getBackgroundPage"));
    return "if (!globalThis.chrome || !globalThis.chrome.runtime || globalThis.chrome.runtime.id !== " + scriptLiteral(extension.configuration.uniqueIdentifier) +
           ") {\nconst bootstrap = " + scriptLiteral(bootstrap) + ";\n(" + scriptResourceText("api-builder.js") + ")(bootstrap, (" +
           scriptResourceText("content-transport.js") + ")(" + scriptLiteral("quenmarContent-" + extension.uuid) + "));\n}\n";
}

std::string ExtensionScriptBindings::contentScript(const LoadedExtension& extension, const ContentScriptEntry& entry) const {
    auto regexes = [](const std::vector<ExtensionMatchPattern>& patterns) {
        auto list = nlohmann::json::array();
        for (const auto& pattern : patterns) list.push_back(pattern.regexSource());
        return list;
    };
    std::string text = "(() => {\nconst href = location.href.split(\"#\")[0];\nconst any = (list) => list.some((source) => new RegExp(source).test(href));\n";
    const auto held = extension.access->current().origins;
    text += "if (!any(" + scriptLiteral(regexes(parsePatterns({held.begin(), held.end()}))) + ") || !any(" + scriptLiteral(regexes(entry.matches)) + ") || any(" +
            scriptLiteral(regexes(entry.excludeMatches)) + ")) return;\n";
    text += contentBridge(extension);
    for (const auto& file : entry.css) {
        auto found = extension.contentFiles.find(file);
        if (found == extension.contentFiles.end()) continue;
        text += "try { const sheet = new CSSStyleSheet(); sheet.replaceSync(" + scriptLiteral(found->second) +
                "); document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet]; } catch (error) { console.error(error); }\n";
    }
    // The files run at the world's top level in one evaluation: a separate one each would keep each file's
    // top-level const, let and class to itself, where the files of an entry share them.
    std::string files;
    for (const auto& file : entry.js) {
        auto found = extension.contentFiles.find(file);
        if (found == extension.contentFiles.end()) continue;
        files += found->second + "\n;\n";
    }
    if (!files.empty() && !entry.js.empty())
        text += "try { (0, eval)(" + scriptLiteral(files + "//# sourceURL=" + extension.configuration.baseURL + entry.js.front()) +
                "); } catch (error) { console.error(error); }\n";
    text += "})";
    if (entry.runAt != ContentScriptEntry::RunAt::DocumentIdle) return text + "();\n";
    // Idle: once the page has loaded, or a short while after its document ended, whichever comes first.
    return "(() => {\nconst run = " + text + ";\nif (document.readyState === \"complete\") { run(); return; }\nlet done = false;\n"
           "const once = () => { if (done) return; done = true; run(); };\naddEventListener(\"load\", once, { once: true });\n"
           "setTimeout(once, " + std::to_string(kIdleDelayMilliseconds) + ");\n})();\n";
}

void ExtensionScriptBindings::install(LoadedExtension& extension, WebKitUserContentManager* manager, WebKitWebView* view, std::optional<std::int64_t> tabId,
                                 bool isPrivate, bool background) {
    auto binding = std::make_unique<ExtensionBinding>();
    binding->router = engine_.router_.get();
    binding->recordId = extension.configuration.recordId;
    binding->view = view;
    binding->manager = GObjectPtr<WebKitUserContentManager>::retain(manager);
    binding->tabId = tabId;
    binding->isPrivate = isPrivate;
    binding->background = background;
    engine_.resourceGuard_->attach(extension.uuid, manager);
    auto addScript = [&](const std::string& source, const char* world, bool allFrames, bool atStart, const gchar* const* allow) {
        auto* script = world ? webkit_user_script_new_for_world(source.c_str(), allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                atStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                                world, allow, nullptr)
                             : webkit_user_script_new(source.c_str(), allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      atStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                      allow, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        binding->scripts.push_back(script);
    };
    auto addHandler = [&](const std::string& name, const std::string& world, const char* surface) {
        if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), world.c_str())) return false;
        binding->handlers.emplace_back(name, world);
        binding->surfaces.push_back(surface);
        const auto signal = "script-message-with-reply-received::" + name;
        // The handler that received a message tells its surface: each exists in one world only.
        const auto fromPage = +[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
            auto* binding = static_cast<ExtensionBinding*>(data);
            binding->router->received(*binding, false, value, reply);
            return TRUE;
        };
        const auto fromContent = +[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
            auto* binding = static_cast<ExtensionBinding*>(data);
            binding->router->received(*binding, true, value, reply);
            return TRUE;
        };
        binding->signals.push_back(g_signal_connect(manager, signal.c_str(),
                                                    std::string(surface) == "content" ? G_CALLBACK(fromContent) : G_CALLBACK(fromPage),
                                                    binding.get()));
        return true;
    };

    // Extension pages: the relay in the extension's own world, the API in the page's world.
    const std::string pattern = extension.configuration.baseURL + "*";
    const gchar* allow[] = {pattern.c_str(), nullptr};
    const auto relayWorld = "quenmar-extension-" + extension.uuid;
    const auto pageHandler = "quenmarPage-" + extension.uuid;
    addHandler(pageHandler, relayWorld, "page");
    addScript("(" + scriptResourceText("page-relay.js") + ")(" + scriptLiteral(extension.uuid) + ", " + scriptLiteral(pageHandler) + ", " + scriptLiteral(extension.channel) + ");",
              relayWorld.c_str(), true, true, allow);
    addScript(pageScript(extension, background), nullptr, true, true, allow);
    // In tabs, the extension's pages embedded in websites get the frame adaptations (action popups asked
    // for through the bridge); the script itself keeps to embedded extension frames.
    if (tabId) addScript(BrowserExtensionCompatibility::extensionFrameScript(), nullptr, true, true, allow);
    // The extension's own pages (background, popups, options) get every adaptation before their scripts
    // run; a service worker's wrapper imports the same script, which adapts each API object once.
    else addScript(BrowserExtensionCompatibility::compatibilityScript(), nullptr, true, true, allow);

    // Content scripts, in tabs only, and in private tabs only with private access.
    // The handler is there even without manifest scripts, for the scripts the extension injects later.
    if (tabId && (!isPrivate || extension.configuration.hasAccessToPrivateData)) {
        addHandler("quenmarContent-" + extension.uuid, "quenmar-content-" + extension.uuid, "content");
        addContentScripts(extension, *binding);
    }
    // The extension's own pages read from the hosts it holds without those hosts' leave.
    if (!tabId) setCrossOriginAllowlist(view, crossOriginAllowlist(extension.access->current().origins));
    extension.bindings.push_back(std::move(binding));
}

void ExtensionScriptBindings::addContentScripts(LoadedExtension& extension, ExtensionBinding& binding) {
    const auto contentWorld = "quenmar-content-" + extension.uuid;
    for (const auto& entry : extension.contentScripts) {
        if (entry.mainWorld) continue;  // scripts in the page's own world would hand it the extension's API
        auto* script = webkit_user_script_new_for_world(contentScript(extension, entry).c_str(),
                                                        entry.allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        entry.runAt == ContentScriptEntry::RunAt::DocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                                                                                : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                        contentWorld.c_str(), nullptr, nullptr);
        webkit_user_content_manager_add_script(binding.manager.get(), script);
        binding.contentScripts.push_back(script);
    }
}

void ExtensionScriptBindings::removeContentScripts(ExtensionBinding& binding) {
    for (auto* script : binding.contentScripts) {
        webkit_user_content_manager_remove_script(binding.manager.get(), script);
        webkit_user_script_unref(script);
    }
    binding.contentScripts.clear();
}

void ExtensionScriptBindings::hostAccessChanged(LoadedExtension& extension) {
    const auto allowlist = crossOriginAllowlist(extension.access->current().origins);
    for (auto& binding : extension.bindings) {
        if (!binding->tabId) {
            setCrossOriginAllowlist(binding->view, allowlist);
            continue;
        }
        // The scripts carry the hosts they may run on: the next load of a page follows the new grants.
        if (binding->contentScripts.empty()) continue;
        removeContentScripts(*binding);
        addContentScripts(extension, *binding);
    }
}

void ExtensionScriptBindings::uninstall(ExtensionBinding& binding) {
    auto* manager = binding.manager.get();
    for (auto id : binding.signals) g_signal_handler_disconnect(manager, id);
    binding.signals.clear();
    for (const auto& [name, world] : binding.handlers)
        webkit_user_content_manager_unregister_script_message_handler(manager, name.c_str(), world.c_str());
    binding.handlers.clear();
    for (auto* script : binding.scripts) {
        webkit_user_content_manager_remove_script(manager, script);
        webkit_user_script_unref(script);
    }
    binding.scripts.clear();
    removeContentScripts(binding);
    engine_.resourceGuard_->detach(asciiLowercase(binding.recordId), manager);
}


void ExtensionScriptBindings::removeBindingsOf(LoadedExtension& extension, WebKitWebView* view) {
    auto& bindings = extension.bindings;
    for (auto it = bindings.begin(); it != bindings.end();) {
        if ((*it)->view == view) {
            // The content manager may outlive its view; leave it clean.
            uninstall(**it);
            it = bindings.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t ExtensionScriptBindings::scriptCount() const {
    std::size_t count = 0;
    for (const auto& [id, extension] : engine_.extensions_)
        for (const auto& binding : extension->bindings) count += binding->scripts.size() + binding->contentScripts.size();
    return count;
}

}  // namespace quenmar
