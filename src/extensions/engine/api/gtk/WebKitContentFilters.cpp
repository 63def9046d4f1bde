/*
 * Keeps each extension's compiled content rules in the content managers of the tabs that may have
 * them. A set of lists travels as one Request through loadNext, which gets a filter for one list
 * per round: from those already installed, from the store on disk, or by compiling here or in a
 * helper process. When the last filter is there, compiled installs the whole set at once, unless a
 * newer request for the extension has taken its place. Until then, and after a failure, the tabs
 * keep the set they had.
 */
#include "extensions/engine/api/gtk/WebKitContentFilters.h"

#include <algorithm>
#include <set>
#include <utility>

#include "extensions/engine/api/gtk/ContentRulesCompilerProcess.h"

namespace quenmar {

// The state of one apply or load on its way through the asynchronous calls. It has a single owner
// at any time: a unique_ptr, or the raw pointer handed to a pending callback, which takes it back
// first thing.
struct WebKitContentFilters::Request {
    // Weak, so that a callback arriving after the filters object has gone finds no owner instead
    // of a dangling pointer.
    WeakRef<WebKitContentFilters> owner;
    std::string recordId;
    std::string folder;
    // The extension's latest number when the request was made; compared again at the end to see
    // whether it is still the newest.
    std::uint64_t sequence = 0;
    std::string prefix;  // of the extension's lists in the store
    GObjectPtr<WebKitUserContentFilterStore> store;
    // Runs parallel to lists when there are any: the same index means the same list.
    std::vector<std::string> names;
    std::vector<ContentRuleList> lists;  // none when only compiled copies may be loaded
    std::function<void(Status)> done;
    // Filled in the order of names, so its size is also the index of the next list to get.
    std::vector<Filter> made;

    std::size_t count() const { return names.size(); }
    std::string identifierOf(std::size_t index) const { return prefix + names[index]; }
};

namespace {

// Compiled lists of one extension are named "<record id>-<list name>", so that two extensions with the
// same rules still have filters of their own in a tab.
std::string filterPrefix(const std::string& recordId) {
    // The id "AbC" with a list named "main" gives the identifier "abc-main".
    std::string prefix = recordId;
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return prefix + "-";
}

}  // namespace

WebKitContentFilters::WebKitContentFilters(ErrorLog errors) : errors_(std::move(errors)) {}

WebKitContentFilters::~WebKitContentFilters() {
    // Cut first, so that requests still under way no longer find this object; only then are the
    // installed filters taken out of the tabs, whose managers may live on.
    anchor_.cut();
    for (auto& [id, extension] : extensions_) install(extension, {});
}

// One store object per folder, made at first use and kept for later requests.
WebKitUserContentFilterStore* WebKitContentFilters::storeFor(const std::string& folder) {
    auto& store = stores_[folder];
    if (!store) store = GObjectPtr<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(folder.c_str()));
    return store.get();
}

void WebKitContentFilters::apply(const std::string& recordId, const std::string& folder, std::vector<ContentRuleList> lists,
                                 std::function<void(Status)> done) {
    auto& extension = extensions_[recordId];
    // Raised even for an empty list, so that a request still compiling cannot bring back the rules
    // just cleared. If it holds number 5 and this call takes 6, compiled sees 5 against 6 and
    // installs nothing.
    extension.latest = nextRequest_++;
    if (lists.empty()) {
        install(extension, {});
        done(success());
        return;
    }
    std::vector<std::string> names;
    // The names are copied out first because lists is moved into the request below.
    for (const auto& list : lists) names.push_back(list.name);
    loadNext(makeRequest(recordId, folder, std::move(names), std::move(lists), std::move(done)));
}

void WebKitContentFilters::load(const std::string& recordId, const std::string& folder, std::vector<std::string> names,
                                std::function<void(Status)> done) {
    // Refused before the number is raised, so a call without names leaves a running request valid.
    if (names.empty()) return done(failure("No compiled content rules are named."));
    extensions_[recordId].latest = nextRequest_++;
    loadNext(makeRequest(recordId, folder, std::move(names), {}, std::move(done)));
}

std::unique_ptr<WebKitContentFilters::Request> WebKitContentFilters::makeRequest(const std::string& recordId, const std::string& folder,
                                                                                 std::vector<std::string> names, std::vector<ContentRuleList> lists,
                                                                                 std::function<void(Status)> done) {
    // The braces fill the fields in the order they are declared. The sequence is read from the
    // extension's record, so callers have to raise latest before they come here.
    return std::unique_ptr<Request>(new Request{anchor_.ref(), recordId, folder, extensions_[recordId].latest, filterPrefix(recordId),
                                                GObjectPtr<WebKitUserContentFilterStore>::retain(storeFor(folder)), std::move(names),
                                                std::move(lists), std::move(done), {}});
}

// Handles one list and is called again, directly or from a callback, until made holds as many
// filters as there are names. With the owner gone, a finished request is dropped without a call to
// done.
void WebKitContentFilters::loadNext(std::unique_ptr<Request> owned) {
    if (owned->made.size() == owned->count()) {
        if (auto* self = owned->owner.get()) self->compiled(*owned);
        return;
    }
    // A list the tabs already have (its source did not change) is taken as it is.
    if (auto* self = owned->owner.get(); self && self->extensions_.count(owned->recordId)) {
        const auto identifier = owned->identifierOf(owned->made.size());
        for (const auto& filter : self->extensions_.at(owned->recordId).filters) {
            // Only the identifier is compared, here as in the store, so changed rules must come
            // under a new list name or the old copy is used.
            if (identifier != webkit_user_content_filter_get_identifier(filter.get())) continue;
            // A reference of the request's own, since install drops the old vector this filter
            // comes from.
            owned->made.emplace_back(webkit_user_content_filter_ref(filter.get()));
            return loadNext(std::move(owned));
        }
    }
    // The C callback can carry only a plain pointer; ownership goes with it until the callback
    // wraps it again.
    auto* request = owned.release();
    const auto identifier = request->identifierOf(request->made.size());
    // A list compiled before (an earlier run, the same rules again) is only loaded.
    webkit_user_content_filter_store_load(
        request->store.get(), identifier.c_str(), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Request> request(static_cast<Request*>(data));
            auto* store = WEBKIT_USER_CONTENT_FILTER_STORE(source);
            // The load error is not asked for: a list missing from the store is the usual case and
            // leads on to compiling.
            if (auto* filter = webkit_user_content_filter_store_load_finish(store, result, nullptr)) {
                request->made.emplace_back(filter);
                return loadNext(std::move(request));
            }
            // A request from load has names but no rule text, so there is nothing to compile and
            // the whole request fails.
            if (request->lists.empty()) return request->done(failure("The compiled content rules are not there."));
            const auto& text = request->lists[request->made.size()].text;
            // The text stays where it is (lists run to tens of megabytes): the bytes keep it alive.
            using Text = std::shared_ptr<const std::string>;
            // The new shared pointer keeps the text alive until the last reference to the bytes
            // goes, even if the request is deleted before that.
            auto* bytes = g_bytes_new_with_free_func(text->data(), text->size(), +[](gpointer text) { delete static_cast<Text*>(text); },
                                                     new Text(text));
            // Worked out before the request is moved or released, since it cannot be read after
            // that.
            const auto identifier = request->identifierOf(request->made.size());
            // A small list (a few changed rules) parses here in less time than the helper takes to start.
            if (const auto compiler = contentRulesCompilerPath(); compiler && text->size() > kParsedHereBytes) {
                compileInHelper(*compiler, std::move(request), bytes);
                g_bytes_unref(bytes);
                return;
            }
            webkit_user_content_filter_store_save(
                store, identifier.c_str(), bytes, nullptr,
                +[](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Request> request(static_cast<Request*>(data));
                    GError* error = nullptr;
                    auto* filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
                    // Counts each finished attempt, failed ones included, here and in
                    // compileInHelper.
                    if (auto* self = request->owner.get()) self->compiles_++;
                    // One list that fails ends the request. Filters already made for it are
                    // released with it, so no partial set gets into the tabs.
                    if (!filter) {
                        const std::string message = error ? error->message : "The content rules could not be compiled.";
                        if (error) g_error_free(error);
                        request->done(failure(message));
                        return;
                    }
                    request->made.emplace_back(filter);
                    loadNext(std::move(request));
                },
                request.release());
            // Gives up this function's own reference only.
            g_bytes_unref(bytes);
        },
        request);
}

// Compiles one list in the other process, then loads the result from the store folder both use and
// goes on with loadNext.
void WebKitContentFilters::compileInHelper(const std::string& compiler, std::unique_ptr<Request> owned, GBytes* rules) {
    auto* request = owned.release();
    const auto identifier = request->identifierOf(request->made.size());
    // The callback holds the request as a plain pointer and takes ownership when it runs, so it
    // must run exactly once: never would leak the request, twice would free it twice.
    compileContentRulesInHelper(compiler, request->folder, identifier, rules, [request, identifier](std::optional<std::string> error) {
        std::unique_ptr<Request> owned(request);
        if (auto* self = owned->owner.get()) self->compiles_++;
        if (error) return owned->done(failure(*error));
        // Stored by the helper: loaded like a list an earlier run compiled.
        auto* store = owned->store.get();
        webkit_user_content_filter_store_load(
            store, identifier.c_str(), nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Request> request(static_cast<Request*>(data));
                GError* error = nullptr;
                auto* filter = webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
                if (!filter) {
                    const std::string message = error ? error->message : "The compiled content rules could not be loaded.";
                    if (error) g_error_free(error);
                    return request->done(failure(message));
                }
                request->made.emplace_back(filter);
                loadNext(std::move(request));
            },
            owned.release());
    });
}

void WebKitContentFilters::compiled(Request& request) {
    // Looked up again by id, since the extension may have been removed while the lists were
    // compiling.
    auto found = extensions_.find(request.recordId);
    // Superseded by a later list, or the extension went meanwhile: the tabs keep what they have.
    if (found == extensions_.end() || found->second.latest != request.sequence) {
        // Being superseded is no error, so the caller hears success although this set was not
        // installed.
        request.done(success());
        return;
    }
    // Only the filters are moved out; the names stay in the request and are needed for the sweep
    // below.
    install(found->second, std::move(request.made));
    // Answered before the sweep, whose outcome is told to nobody.
    request.done(success());
    // Lists of this extension compiled before are of no more use.
    struct Sweep {
        std::string prefix;
        std::set<std::string> keep;
    };
    // Holds copies of all it needs, so the sweep can finish after the request and this object have
    // gone.
    auto* sweep = new Sweep{request.prefix, {}};
    for (std::size_t index = 0; index < request.count(); ++index) sweep->keep.insert(request.identifierOf(index));
    webkit_user_content_filter_store_fetch_identifiers(
        request.store.get(), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Sweep> sweep(static_cast<Sweep*>(data));
            auto* store = WEBKIT_USER_CONTENT_FILTER_STORE(source);
            gchar** identifiers = webkit_user_content_filter_store_fetch_identifiers_finish(store, result);
            // The list of identifiers may be null. With prefix "abc-" and "abc-b" to keep, "abc-a"
            // is removed, while "xyz-a" belongs to another extension and stays.
            for (auto* id = identifiers; id && *id; ++id) {
                const std::string identifier = *id;
                if (identifier.rfind(sweep->prefix, 0) == 0 && !sweep->keep.count(identifier))
                    webkit_user_content_filter_store_remove(store, identifier.c_str(), nullptr, +[](GObject* source, GAsyncResult* result, gpointer) {
                        (void)webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr);
                    }, nullptr);
            }
            g_strfreev(identifiers);
        },
        sweep);
}

// Changes the tabs from the old set to the new one by name. Going from a and b to b and c removes
// a, adds c and leaves b alone; an empty new set removes everything.
void WebKitContentFilters::install(Extension& extension, std::vector<Filter> filters) {
    // Lists in both stay in the tabs: handing a big list to the web processes again costs time.
    auto named = [](const std::vector<Filter>& list) {
        std::set<std::string> names;
        for (const auto& filter : list) names.insert(webkit_user_content_filter_get_identifier(filter.get()));
        return names;
    };
    const auto before = named(extension.filters), after = named(filters);
    for (auto& [view, tab] : tabs_) {
        // Removal goes to every tab, whereas adding below is subject to mayUse.
        for (const auto& filter : extension.filters)
            if (!after.count(webkit_user_content_filter_get_identifier(filter.get())))
                webkit_user_content_manager_remove_filter(tab.manager.get(), filter.get());
        if (mayUse(extension, tab))
            for (const auto& filter : filters)
                if (!before.count(webkit_user_content_filter_get_identifier(filter.get())))
                    webkit_user_content_manager_add_filter(tab.manager.get(), filter.get());
    }
    // Replaced last, because the loop above still reads the old filters for each tab.
    extension.filters = std::move(filters);
}

void WebKitContentFilters::remove(const std::string& recordId) {
    auto found = extensions_.find(recordId);
    if (found == extensions_.end()) return;
    // The filters have to leave the tabs before the record goes, as the record is what lists them.
    // The private access choice is lost with it and must be set again if the extension returns.
    install(found->second, {});
    extensions_.erase(found);
}

void WebKitContentFilters::reportError(const std::string& recordId, const std::string& text) {
    if (errors_) errors_(recordId, text);
}

void WebKitContentFilters::attachTab(WebKitWebView* view, bool isPrivate) {
    // A second attach of the same view changes nothing, not even its private flag, and so adds no
    // filter twice.
    if (tabs_.count(view)) return;
    auto& tab = tabs_[view];
    // Held by reference, because forgetTab needs the manager when the view itself may already be
    // going away.
    tab.manager = GObjectPtr<WebKitUserContentManager>::retain(webkit_web_view_get_user_content_manager(view));
    tab.isPrivate = isPrivate;
    // The tab's private flag must be set by now, as mayUse is given the tab. Sets installed later
    // reach it through install.
    for (auto& [id, extension] : extensions_)
        if (mayUse(extension, tab))
            for (const auto& filter : extension.filters) webkit_user_content_manager_add_filter(tab.manager.get(), filter.get());
}

// The view pointer serves only as a key here and is not used as an object.
void WebKitContentFilters::forgetTab(WebKitWebView* view) {
    auto found = tabs_.find(view);
    if (found == tabs_.end()) return;
    // The content manager may outlive its view; leave it clean.
    for (auto& [id, extension] : extensions_)
        for (const auto& filter : extension.filters) webkit_user_content_manager_remove_filter(found->second.manager.get(), filter.get());
    tabs_.erase(found);
}

void WebKitContentFilters::setPrivateAccess(const std::string& recordId, bool allowed) {
    // Makes the record if there is none, so access can be set before the first rules arrive; with
    // no filters yet, only the flag is stored.
    auto& extension = extensions_[recordId];
    // Without this check, allowing twice would add the same filters to the private tabs again.
    if (extension.privateAccess == allowed) return;
    extension.privateAccess = allowed;
    for (auto& [view, tab] : tabs_) {
        // Other tabs have the filters whatever this setting says, so only private ones change.
        if (!tab.isPrivate) continue;
        for (const auto& filter : extension.filters) {
            if (allowed) webkit_user_content_manager_add_filter(tab.manager.get(), filter.get());
            else webkit_user_content_manager_remove_filter(tab.manager.get(), filter.get());
        }
    }
}

}  // namespace quenmar
