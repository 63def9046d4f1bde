#pragma once
// What the engine keeps of a running extension and of the content managers it is bound to; shared by the
// engine's parts.
#include <webkit/webkit.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extensions/ExtensionEngine.h"
#include "extensions/engine/BackgroundStartWait.h"
#include "extensions/engine/ExtensionAccess.h"
#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/ExtensionFrameChannels.h"
#include "extensions/engine/ExtensionMatchPattern.h"
#include "extensions/engine/ExtensionPorts.h"
#include "extensions/engine/ExtensionResourceStore.h"
#include "extensions/engine/gtk/BackgroundErrorLog.h"
#include "foundation/GObjectPtr.h"
#include "foundation/Scheduler.h"

namespace quenmar {

class ExtensionMessageRouter;

// The extension's scripts and message handlers in one content manager (a tab's, a page's, the background's).
struct ExtensionBinding {
    ExtensionMessageRouter* router = nullptr;
    std::string recordId;
    WebKitWebView* view = nullptr;
    GObjectPtr<WebKitUserContentManager> manager;
    std::optional<std::int64_t> tabId;
    bool isPrivate = false;
    bool background = false;
    // The relay of extension pages and the content-script world each have their own handler.
    std::vector<std::pair<std::string, std::string>> handlers;  // name, world
    std::vector<gulong> signals;
    std::vector<WebKitUserScript*> scripts;
    std::vector<WebKitUserScript*> contentScripts;  // the manifest's, made again when host access changes
    std::vector<std::string> surfaces;  // "page" or "content", parallel to handlers
};

struct LoadedExtension {
    ExtensionContextConfiguration configuration;
    std::string uuid;  // lower case
    ExtensionApiContext apiContext;
    std::shared_ptr<const ExtensionResourceStore> files;
    std::shared_ptr<const ExtensionResourceStore> generated;
    std::vector<ContentScriptEntry> contentScripts;
    std::map<std::string, std::string> contentFiles;  // package path -> text
    std::shared_ptr<ExtensionAccess> access;  // the same as apiContext's
    GObjectPtr<WebKitWebView> background;
    std::unique_ptr<BackgroundErrorLog> backgroundErrors;
    std::vector<std::unique_ptr<ExtensionBinding>> bindings;
    ExtensionFrameChannels channels;
    std::unique_ptr<ExtensionPorts> ports;
    std::string channel;  // name of the DOM events between page worlds
    bool startup = false;
    bool lifecycleSent = false;
    // Content scripts' messages that came before the background ran.
    BackgroundStartWait backgroundStart{MainLoopScheduler::shared()};
    std::optional<std::int64_t> popupTab;  // the tab the popup was last opened for
    SignalConnection backgroundLoad;
    std::uint64_t loadToken = 0;
    bool ready = false;  // the package's files are read; scripts and background run
    std::vector<std::string> errors;

    bool hasGeneratedBackground() const;
};

using LoadedExtensions = std::map<std::string, std::unique_ptr<LoadedExtension>>;

// A random token of 32 hex digits.
std::string randomExtensionToken();
// Settings of the views that show the extension's pages and background.
GObjectPtr<WebKitSettings> extensionPageSettings();

}  // namespace quenmar
