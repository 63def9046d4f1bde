/*
 * Keeps each extension's compiled content rules in the tabs that may use them. A request first
 * tries to load a list compiled earlier and compiles the rules only when that load fails; both
 * ways end in the same step, which swaps the filter in every attached tab. The work is
 * asynchronous, so a heap-allocated request travels through the callbacks with all they need, and
 * a sequence number tells whether its result still counts. Tabs and extensions can come in either
 * order: a new tab gets the filters already there, and a new filter goes to the tabs already
 * there.
 */
#include "extensions/engine/gtk/WebKitContentFilters.h"

#include <algorithm>
#include <utility>

namespace quenmar {

// Carries one apply call through the WebKit callbacks as a raw pointer. The owner is weak because
// the callbacks may run after the filters object is gone, while the store is retained so that it
// lasts until they have run.
struct WebKitContentFilters::Request {
    WeakRef<WebKitContentFilters> owner;
    std::string recordId;
    std::uint64_t sequence = 0;
    std::string identifier;
    GObjectPtr<WebKitUserContentFilterStore> store;
    std::shared_ptr<const std::string> rules;
    std::function<void(Status)> done;
};

namespace {

// Compiled lists of one extension are named "<record id>-<digest>", so that two extensions with the same
// rules still have filters of their own in a tab.
std::string filterPrefix(const std::string& recordId) {
    std::string prefix = recordId;
    // Going through unsigned char matters: std::tolower is undefined for negative char values. A
    // record id "AbC" gives "abc-", and the hyphen keeps record "ab" from matching names that
    // begin with "abc-".
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return prefix + "-";
}

}  // namespace

WebKitContentFilters::WebKitContentFilters(ErrorLog errors) : errors_(std::move(errors)) {}

WebKitContentFilters::~WebKitContentFilters() {
    // Cutting comes first, so that callbacks still pending find no owner; then the filters are
    // taken out of content managers that may live on.
    anchor_.cut();
    for (auto& [id, extension] : extensions_) install(extension, nullptr);
}

// Opens one store per folder and reuses it. The pointer is borrowed from stores_, so whoever needs
// it across an asynchronous call must retain it.
WebKitUserContentFilterStore* WebKitContentFilters::storeFor(const std::string& folder) {
    auto& store = stores_[folder];
    if (!store) store = GObjectPtr<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(folder.c_str()));
    return store.get();
}

void WebKitContentFilters::apply(const std::string& recordId, const std::string& folder, const std::string& digest,
                                 std::shared_ptr<const std::string> rules, std::function<void(Status)> done) {
    auto& extension = extensions_[recordId];
    // The number is taken before the check for empty rules, so clearing the rules also outdates a
    // compilation under way. The counter is shared by all extensions and survives remove(), so an
    // extension that is removed and added again never matches an old request.
    extension.latest = nextRequest_++;
    if (!rules || *rules == "[]") {
        install(extension, nullptr);
        done(success());
        return;
    }
    // Ownership passes through the C callbacks until one of them puts the request into a
    // unique_ptr. The identifier uses at most 32 characters of the digest; a shorter digest is
    // used whole.
    auto* request = new Request{anchor_.ref(),
                                recordId,
                                extension.latest,
                                filterPrefix(recordId) + digest.substr(0, 32),
                                GObjectPtr<WebKitUserContentFilterStore>::retain(storeFor(folder)),
                                std::move(rules),
                                std::move(done)};
    // A list compiled before (an earlier run, the same rules again) is only loaded.
    webkit_user_content_filter_store_load(
        request->store.get(), request->identifier.c_str(), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* request = static_cast<Request*>(data);
            auto* store = WEBKIT_USER_CONTENT_FILTER_STORE(source);
            // The load error is not asked for, because every failure leads to the same answer:
            // compile the rules. Only the success path takes ownership here; otherwise the save
            // callback does.
            if (auto* filter = webkit_user_content_filter_store_load_finish(store, result, nullptr)) {
                std::unique_ptr<Request> owned(request);
                if (auto* self = request->owner.get()) return self->compiled(*request, filter);
                webkit_user_content_filter_unref(filter);
                return;
            }
            auto* bytes = g_bytes_new(request->rules->data(), request->rules->size());
            webkit_user_content_filter_store_save(
                store, request->identifier.c_str(), bytes, nullptr,
                +[](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Request> request(static_cast<Request*>(data));
                    GError* error = nullptr;
                    auto* filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
                    auto* self = request->owner.get();
                    // Counts finished compilations, failed ones included, but not lists that were
                    // merely loaded.
                    if (self) self->compiles_++;
                    if (!filter) {
                        const std::string message = error ? error->message : "The content rules could not be compiled.";
                        if (error) g_error_free(error);
                        // compiled() is not reached, so the tabs keep the filter they had before
                        // the failure.
                        request->done(failure(message));
                        return;
                    }
                    if (self) return self->compiled(*request, filter);
                    webkit_user_content_filter_unref(filter);
                },
                request);
            g_bytes_unref(bytes);
        },
        request);
}

// Takes over the reference to the made filter. The caller owns the request until this returns, so
// its fields can still be read after done has run.
void WebKitContentFilters::compiled(Request& request, WebKitUserContentFilter* made) {
    Filter filter(made);
    auto found = extensions_.find(request.recordId);
    // Superseded by a later list, or the extension went meanwhile: the tabs keep what they have.
    if (found == extensions_.end() || found->second.latest != request.sequence) {
        request.done(success());
        return;
    }
    install(found->second, std::move(filter));
    request.done(success());
    // Lists of this extension compiled before are of no more use.
    struct Sweep {
        std::string prefix;
        std::string keep;
    };
    // The sweep gets copies of its strings because the request ends with the caller. It uses
    // nothing of this object, so it may finish after the object is gone.
    webkit_user_content_filter_store_fetch_identifiers(
        request.store.get(), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Sweep> sweep(static_cast<Sweep*>(data));
            auto* store = WEBKIT_USER_CONTENT_FILTER_STORE(source);
            gchar** identifiers = webkit_user_content_filter_store_fetch_identifiers_finish(store, result);
            for (auto* id = identifiers; id && *id; ++id) {
                const std::string identifier = *id;
                // rfind with position 0 is a starts-with test, so lists of other extensions in the
                // same folder stay.
                if (identifier.rfind(sweep->prefix, 0) == 0 && identifier != sweep->keep)
                    webkit_user_content_filter_store_remove(store, identifier.c_str(), nullptr, +[](GObject* source, GAsyncResult* result, gpointer) {
                        (void)webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr);
                    }, nullptr);
            }
            g_strfreev(identifiers);
        },
        new Sweep{filterPrefix(request.recordId), request.identifier});
}

// Replaces the filter in all tabs; a null filter only removes. The old one goes before the new one
// comes, since both can have the same identifier when equal rules are applied again. The stored
// filter changes last because the loop still needs the old one.
void WebKitContentFilters::install(Extension& extension, Filter filter) {
    for (auto& [view, tab] : tabs_) {
        if (extension.filter) webkit_user_content_manager_remove_filter(tab.manager.get(), extension.filter.get());
        if (filter && mayUse(extension, tab)) webkit_user_content_manager_add_filter(tab.manager.get(), filter.get());
    }
    extension.filter = std::move(filter);
}

void WebKitContentFilters::remove(const std::string& recordId) {
    auto found = extensions_.find(recordId);
    if (found == extensions_.end()) return;
    install(found->second, nullptr);
    // Erasing the entry also forgets its private access and makes requests still running count as
    // superseded.
    extensions_.erase(found);
}

void WebKitContentFilters::reportError(const std::string& recordId, const std::string& text) {
    if (errors_) errors_(recordId, text);
}

void WebKitContentFilters::attachTab(WebKitWebView* view, bool isPrivate) {
    // A second attach of the same view changes nothing, not even its private flag.
    if (tabs_.count(view)) return;
    auto& tab = tabs_[view];
    tab.manager = GObjectPtr<WebKitUserContentManager>::retain(webkit_web_view_get_user_content_manager(view));
    tab.isPrivate = isPrivate;
    for (auto& [id, extension] : extensions_)
        if (extension.filter && mayUse(extension, tab)) webkit_user_content_manager_add_filter(tab.manager.get(), extension.filter.get());
}

void WebKitContentFilters::forgetTab(WebKitWebView* view) {
    auto found = tabs_.find(view);
    if (found == tabs_.end()) return;
    // The content manager may outlive its view; leave it clean.
    for (auto& [id, extension] : extensions_)
        if (extension.filter) webkit_user_content_manager_remove_filter(found->second.manager.get(), extension.filter.get());
    tabs_.erase(found);
}

void WebKitContentFilters::setPrivateAccess(const std::string& recordId, bool allowed) {
    // Creates the entry when the extension is unknown, so access can be set before any rules
    // arrive.
    auto& extension = extensions_[recordId];
    if (extension.privateAccess == allowed) return;
    extension.privateAccess = allowed;
    for (auto& [view, tab] : tabs_) {
        if (!tab.isPrivate || !extension.filter) continue;
        if (allowed) webkit_user_content_manager_add_filter(tab.manager.get(), extension.filter.get());
        else webkit_user_content_manager_remove_filter(tab.manager.get(), extension.filter.get());
    }
}

}  // namespace quenmar
