#pragma once
// The extension manager and the real engine in the test process, put together as the browser does at
// start; and web views attached to the engine as tabs of browser windows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "extensions/BrowserExtensions.h"
#include "extensions/engine/api/StandardExtensionApis.h"
#include "extensions/engine/api/gtk/SystemExtensionHost.h"
#include "extensions/engine/api/gtk/ExtensionApiModules.h"
#include "extensions/engine/api/gtk/ExtensionEngineApis.h"
#include "extensions/engine/gtk/WebExtensionEngine.h"
#include "extensions/runtime/BrowserExtensionRuntime.h"
#include "foundation/Scheduler.h"
#include "support/Wait.h"
#include "window/support/WebViewTestSupport.h"
#include "workspace/gtk/WorkspaceExtensionWindowHost.h"

namespace quenmar::test {

// What the browser makes at start: the engine with its API namespaces behind the runtime, then the
// manager that restores the installed extensions into it.
class ExtensionRuntime {
public:
    // configure: changes to the manager's options before it is made (a shipped password manager).
    explicit ExtensionRuntime(const std::string& dataDirectory, const std::function<void(BrowserExtensions::Options&)>& configure = nullptr) {
        ExtensionWindowHost::install(std::make_unique<WorkspaceExtensionWindowHost>());
        host_ = makeSystemExtensionHost();
        auto engine = makeWebExtensionEngine([&](ExtensionEventSink& events) {
            StandardExtensionApiServices services{dataDirectory + "/" + kExtensionStorageFolderName,
                                                  MainLoopScheduler::shared(),
                                                  MainLoopScheduler::shared(),
                                                  events,
                                                  *host_,
                                                  "en",
                                                  {"en"}};
            auto modules = makeStandardExtensionApis(services);
            appendBrowserWindowApis(modules, events);
            return modules;
        });
        engine_ = engine.get();
        runtime_ = std::make_unique<BrowserExtensionRuntime>(std::move(engine), BrowserExtensionRuntime::Options());
        engine_->setRuntime(runtime_.get());
        BrowserExtensions::Options options;
        options.directory = dataDirectory + "/WebExtensions";
        options.engine = runtime_.get();
        if (configure) configure(options);
        manager_ = std::make_unique<BrowserExtensions>(options);
        runtime_->setOwner(manager_.get());
        bool restored = false;
        manager_->restoreInstalledExtensions([&] { restored = true; });
        EXPECT_TRUE(waitUntil([&] { return restored; }, 60));
        engine_->startupFinished();
    }
    // The browser's quit: queued records and stored data reach the disk, then everything stops.
    ~ExtensionRuntime() {
        manager_->waitForFileWork();
        engine_->waitForStorageWrites();
        runtime_->setOwner(nullptr);
        manager_.reset();
        runtime_.reset();
    }

    BrowserExtensions& manager() { return *manager_; }
    WebExtensionEngine& engine() { return *engine_; }
    BrowserExtensionRuntime& runtime() { return *runtime_; }

    Status run(const std::function<void(BrowserExtensions::Completion)>& operation) {
        std::optional<Status> result;
        operation([&](Status status) { result.emplace(std::move(status)); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 60));
        manager_->waitForFileWork();
        return result.value_or(Status(Error{"timed out"}));
    }

private:
    std::unique_ptr<BrowserExtensionHost> host_;
    // Owned by the runtime.
    WebExtensionEngine* engine_ = nullptr;
    std::unique_ptr<BrowserExtensionRuntime> runtime_;
    std::unique_ptr<BrowserExtensions> manager_;
};

// A tab of a browser window as the engine sees it.
struct AttachedTab {
    AttachedTab(WebExtensionEngine& engine, bool isPrivate) { engine.attachTab(window.view(), isPrivate); }
    test::WebViewWindow window;
};

}  // namespace quenmar::test
