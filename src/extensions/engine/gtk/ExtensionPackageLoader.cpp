/*
 * Turns an extension's configuration into a running LoadedExtension and decides what requests for
 * extension addresses may get. start() fills in what is known at once, posts the package reads to
 * a worker and returns a record that is not ready; prepared() runs back on the main loop, moves
 * the results in, sets ready, installs the content scripts and sees to the background page. A load
 * token ties each result to the load that asked for it, and pending_ counts the reads still out
 * for whenPackagesRead(). schemeSource() serves nothing for an extension until it is ready.
 */
#include "extensions/engine/gtk/ExtensionPackageLoader.h"

#include <any>
#include <map>
#include <memory>

#include "extensions/engine/ExtensionApiRegistry.h"
#include "extensions/engine/ExtensionBackgroundPage.h"
#include "extensions/engine/ExtensionMessages.h"
#include "extensions/engine/ExtensionResourceAccess.h"
#include "extensions/engine/gtk/ExtensionBackgroundPages.h"
#include "extensions/engine/gtk/ExtensionResourceGuard.h"
#include "extensions/engine/gtk/ExtensionTabAttachment.h"
#include "extensions/engine/gtk/WebExtensionEngine.h"
#include "foundation/AsciiText.h"
#include "foundation/Logger.h"
#include "foundation/SequencedWorker.h"
#include "web/DocumentGate.h"

namespace quenmar {

// What a load reads from the package, made on a worker thread.
struct ExtensionPackageLoader::PreparedPackage {
    // The fields above the results are copies made before the job is posted, so the worker never
    // touches the LoadedExtension, which may be unloaded while it reads.
    ExtensionContextConfiguration configuration;
    ExtensionApiContext apiContext;
    std::vector<ContentScriptEntry> contentScripts;
    // Borrowed from the engine: it has to stay alive while the worker calls prepare() on it.
    const ExtensionApiRegistry* registry = nullptr;
    // Results
    std::optional<Error> error;
    std::shared_ptr<const ExtensionResourceStore> files;
    std::map<std::string, std::string> contentFiles;
    // What the registry made on the worker; prepared() gives it back to the registry through
    // extensionLoaded.
    std::vector<std::any> prepared;
};

namespace {

// Package reads share one worker, in the order the extensions load.
SequencedWorker& packageReads() {
    // Allocated once and never deleted, so no destructor runs at exit while a read may still be
    // going on.
    static auto* worker = new SequencedWorker();
    return *worker;
}

// Runs on the worker thread and reports through the job alone. If the package cannot be opened it
// sets error and leaves the other results empty, so error has to be checked before they are used.
void preparePackage(ExtensionPackageLoader::PreparedPackage& job) {
    const auto& configuration = job.configuration;
    auto messages = std::make_shared<const ExtensionMessages>(
        ExtensionMessages::load(configuration.packagePath, configuration.manifest, "", configuration.uniqueIdentifier));
    auto files = ExtensionResourceStore::open(configuration.packagePath,
                                              ExtensionResourceStore::StyleSheetMessages{std::move(messages), configuration.baseURL});
    if (!files) {
        job.error = files.error();
        return;
    }
    job.files = *files;
    for (const auto& entry : job.contentScripts) {
        for (const auto* list : {&entry.js, &entry.css}) {
            for (const auto& file : *list) {
                // Entries often share files: when two of them list a.js, the second finds it in
                // the map and the package is not read again. A file that cannot be read is just
                // missing from the map and does not stop the load.
                if (job.contentFiles.count(file)) continue;
                if (auto text = job.files->read(file)) job.contentFiles[file] = text->bytes;
            }
        }
    }
    job.prepared = job.registry->prepare(job.apiContext);
}

}  // namespace

// The handler captures this object, which is why the destructor has to register an empty one in
// its place.
ExtensionPackageLoader::ExtensionPackageLoader(WebExtensionEngine& engine) : engine_(engine) {
    registerExtensionScheme([this](const ExtensionSchemeRequest& request) { return schemeSource(request); });
}

ExtensionPackageLoader::~ExtensionPackageLoader() { registerExtensionScheme(nullptr); }

std::unique_ptr<LoadedExtension> ExtensionPackageLoader::start(const ExtensionContextConfiguration& configuration) {
    auto extension = std::make_unique<LoadedExtension>();
    extension->configuration = configuration;
    extension->uuid = asciiLowercase(configuration.recordId);
    extension->channel = "quenmar-" + randomExtensionToken();
    // Ports post to one document by matching its token. The pointer to the channels stays good
    // because the record is on the heap and only its owning pointer moves when it is returned.
    auto* channels = &extension->channels;
    extension->ports = std::make_unique<ExtensionPorts>([channels](const std::string& token, const nlohmann::json& event) {
        channels->post([&](const std::string& candidate, const ExtensionFrameChannels::Frame&) { return candidate == token; }, event);
    });
    // Remembered from the time of the load, since it decides later whether the background waits
    // for the document gate and whether runtime.onStartup is sent.
    extension->startup = engine_.startingUp_;
    engine_.apis_->extensionStarting(configuration.recordId, configuration.hasAccessToPrivateData);
    extension->apiContext = {configuration.recordId,
                             configuration.uniqueIdentifier,
                             configuration.manifest,
                             {configuration.grantedPermissions.begin(), configuration.grantedPermissions.end()},
                             {configuration.grantedMatchPatterns.begin(), configuration.grantedMatchPatterns.end()},
                             configuration.packagePath};
    // Derived from the grants just copied into apiContext, so it comes after them; it also has to
    // be in apiContext before that is copied into the job below.
    extension->access = loadedAccess(MainLoopScheduler::shared().clock(), extension->apiContext.grantedPermissions,
                                     extension->apiContext.grantedOrigins);
    extension->apiContext.access = extension->access;
    extension->apiContext.recordNote = [engine = &engine_, id = configuration.recordId](const std::string& key) {
        if (engine->runtime_) engine->runtime_->recordCompatibilityNote(id, key);
    };
    extension->contentScripts = contentScriptEntries(configuration.manifest);
    // The background page: the manifest's own page, or one made for its scripts or service worker.
    std::map<std::string, std::string> generated;
    if (auto page = generatedBackgroundPage(configuration.manifest)) generated[kGeneratedBackgroundPage] = std::move(*page);
    extension->generated = ExtensionResourceStore::inMemory(std::move(generated));
    // Tells two loads of the same record id apart: if token 4 is unloaded and loaded again as
    // token 5, the late result of 4 no longer matches in prepared().
    extension->loadToken = nextLoadToken_++;
    engine_.resourceGuard_->prepare(extension->uuid, configuration.manifest, configuration.baseURL);

    // Opening the archive and reading content scripts and message tables is file work: a worker does it,
    // and the extension starts once the result is back on the main loop.
    auto job = std::make_shared<PreparedPackage>(PreparedPackage{configuration, extension->apiContext, extension->contentScripts, engine_.registry_.get()});
    // The first function runs on the worker, the second on the main loop. The second compares the
    // engine pointer with the current shared engine before using it, because the engine may be
    // gone by then.
    packageReads().postWithPlainReply(
        [job] {
            preparePackage(*job);
            return job;
        },
        [engine = &engine_, recordId = configuration.recordId, token = extension->loadToken](const std::shared_ptr<PreparedPackage>& prepared) {
            if (WebExtensionEngine::shared() == engine) engine->packages_->prepared(recordId, token, *prepared);
        });
    // Counting after the post is early enough, as the reply comes through the main loop and cannot
    // run before start() returns.
    pending_++;
    return extension;
}

// Runs the work at once when no read is out, and otherwise when the last one has come back, so
// callers must be ready for both.
void ExtensionPackageLoader::whenPackagesRead(std::function<void()> work) {
    if (pending_ == 0) {
        work();
        return;
    }
    afterPackagesRead_.push_back(std::move(work));
}

void ExtensionPackageLoader::prepared(const std::string& recordId, std::uint64_t token, PreparedPackage& job) {
    // Counted down for stale and failed results too; otherwise the work waiting for the count to
    // reach 0 would never run.
    pending_--;
    auto* extension = engine_.find(recordId);
    // Unloaded (or unloaded and loaded again) meanwhile: this result belongs to nobody.
    if (extension && extension->loadToken == token) {
        // A failed package leaves the record loaded but not ready, with the error noted for
        // display; clearing the pointer skips the background start below.
        if (job.error) {
            QM_LOG_ERROR("Could not open the extension package: " + job.error->message);
            extension->errors.push_back(job.error->message);
            extension = nullptr;
        } else {
            // The files have to be in place before ready is set, because schemeSource hands them
            // out from then on.
            extension->files = job.files;
            extension->contentFiles = std::move(job.contentFiles);
            engine_.registry_->extensionLoaded(extension->apiContext, std::move(job.prepared));
            extension->ready = true;
            engine_.tabs_->installInTabs(*extension);
        }
    } else {
        extension = nullptr;
    }
    // Pages waiting for content scripts go on before the background page takes its share.
    if (pending_ == 0) {
        // The list is emptied before it is walked, so work that calls whenPackagesRead again adds
        // to a new list and not to the one being iterated.
        for (auto& work : std::exchange(afterPackagesRead_, {})) work();
    }
    // The work just run may have unloaded the extension. The pointer is compared with a fresh
    // lookup before it is followed, and the token catches a new record that happens to sit at the
    // same address.
    if (!extension || engine_.find(recordId) != extension || extension->loadToken != token) return;
    // At the launch the first pages' documents go first: the background starts as soon as nothing holds
    // them any more (the extensions' content scripts and content rules are in place), in its own process.
    if (!extension->startup) return engine_.backgrounds_->start(*extension);
    DocumentGate::shared().whenOpen([engine = &engine_, recordId, token] {
        if (WebExtensionEngine::shared() != engine) return;
        auto* started = engine->find(recordId);
        // The gate may open much later, so everything is checked anew. The background may also be
        // running already, when a content script's message made the router start it.
        if (started && started->loadToken == token && started->ready && !started->background) engine->backgrounds_->start(*started);
    });
}

std::optional<ExtensionSchemeSource> ExtensionPackageLoader::schemeSource(const ExtensionSchemeRequest& request) {
    for (const auto& [id, extension] : engine_.extensions_) {
        // The host is compared as it stands with the lower-case id from start(); no match, like a
        // refusal, yields no source.
        if (extension->uuid != request.host) continue;
        if (!extension->ready) return std::nullopt;
        ExtensionSchemeSource source{extension->files, extension->generated, false, nullptr};
        auto* view = request.asking;
        // The background view gets any file of its own package without an access decision.
        if (view && view == extension->background.get()) return source;
        ExtensionResourceAsk ask;
        ask.packagePath = request.path;
        ask.requestURL = request.url;
        ask.document = request.document;
        // A tab asks as the document it shows; the address it is about to load proves nothing.
        const bool inTab = view && engine_.tabs_->isTab(view);
        if (inTab) engine_.tabPages_.describeAsker(view, ask);
        else ask.viewURL = view && webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
        // The opener is looked up only when the view has no address of its own to be judged by, as
        // in a window just opened.
        if (ask.viewURL.empty()) ask.openerURL = engine_.resourceGuard_->openerOf(request.url);
        // Without a view these facts keep their defaults, and the decision has to do without them.
        if (view) {
            ask.sharedWith = engine_.resourceGuard_->sharedWith(view, extension->uuid);
            const auto guard = engine_.resourceGuard_->state(extension->uuid, webkit_web_view_get_user_content_manager(view));
            ask.guarded = guard == ExtensionResourceGuard::State::guarded;
            ask.guardPending = guard == ExtensionResourceGuard::State::pending;
        }
        const auto& manifest = extension->configuration.manifest;
        const auto access = decideExtensionResourceAccess(manifest, extension->configuration.baseURL, ask);
        // Only document loads in tabs are reported back; scripts, images and other parts of a page
        // do not change what the tab shows.
        if (inTab && request.document) engine_.tabPages_.decided(view, request.url, access);
        switch (access) {
            case ExtensionResourceAccess::refused: return std::nullopt;
            case ExtensionResourceAccess::wait:
                // The source goes back undecided, with a way to be called once the guard is
                // compiled. It keeps the guard and the id, not the extension record, which may be
                // unloaded in the meantime.
                source.whenDecidable = [guard = engine_.resourceGuard_.get(), uuid = extension->uuid](std::function<void()> work) { guard->whenCompiled(uuid, std::move(work)); };
                return source;
            case ExtensionResourceAccess::own:
                // The person (or the browser) loads a private page into a tab a site had opened the extension in.
                if (view && ask.sharedWith && request.document && !isWebAccessibleResource(manifest, request.path, *ask.sharedWith))
                    engine_.resourceGuard_->clearSharedWith(view, extension->uuid);
                return source;
            // The site is taken from the first that is known: the one already recorded for the
            // view, then the view's address, then its opener's, and else an empty string. An
            // earlier mark therefore survives later loads of shared pages.
            case ExtensionResourceAccess::shared:
                // A site shows the shared page: the tab's later loads are the site's, not the extension's own.
                if (view && request.document && engine_.tabs_->isTab(view))
                    engine_.resourceGuard_->setSharedWith(view, extension->uuid,
                                                  ask.sharedWith ? *ask.sharedWith : ask.viewURL.empty() ? ask.openerURL.value_or("") : ask.viewURL);
                // Set for shared resources alone; the extension's own requests return the source
                // with it still false.
                source.webAccessible = true;
                return source;
        }
    }
    return std::nullopt;
}

}  // namespace quenmar
