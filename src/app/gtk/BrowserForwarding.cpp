/*
 * Passes an address from a generated app to the browser. openInBrowser() first calls the running
 * browser over the session bus; if there is no bus or the call fails, it starts the first bundle
 * found by browserBundleCandidates(). An alert is shown when no bundle is found or the process
 * can't be started.
 */
#include "app/gtk/BrowserForwarding.h"

#include <giomm.h>
#include <glib.h>

#include "base/Alerts.h"
#include "base/LaunchMode.h"
#include "foundation/BuildInfo.h"
#include "foundation/FileOperations.h"
#include "foundation/Localization.h"

namespace quenmar {
namespace {

// Resolves symbolic links; a path that can't be resolved comes back unchanged, so callers always
// have something to compare.
std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string result(resolved);
    free(resolved);
    return result;
}

// Derives the object path as GApplication does from its ID: "org.example.my-app" becomes
// "/org/example/my_app". Hyphens have to go because D-Bus object paths don't allow them.
std::string objectPathOf(const std::string& identifier) {
    std::string path = "/" + identifier;
    for (auto& c : path) {
        if (c == '.') c = '/';
        else if (c == '-') c = '_';
    }
    return path;
}

void showNeeded() {
    showAlert(QM_TR("Quenmar is needed to open this link", "Application interface"), QM_TR("Open Quenmar and try the link again.", "Application interface"));
}

void showUnable() {
    showAlert(QM_TR("Unable to open Quenmar", "Application interface"), QM_TR("Open Quenmar and try the link again.", "Application interface"));
}

bool launchBundle(const std::string& bundle, const Url& url) {
    const std::string executable = bundle + "/Contents/MacOS/quenmar";
    const char* argv[] = {executable.c_str(), url.str().c_str(), nullptr};
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_NONE, &error);
    g_clear_error(&error);
    if (!process) return false;
    // Dropping the reference doesn't end the started process. True means only that it was started,
    // not that it opened the address.
    g_object_unref(process);
    return true;
}

}  // namespace

// The order of the folders is the order of preference, as openInBrowser() takes the first
// candidate: the app's own folder, then the user's Applications, then the system folders.
std::vector<std::string> browserBundleCandidates(const std::string& ownBundle) {
    const auto own = realPath(ownBundle);
    std::vector<std::string> folders = {joinPath(g_get_home_dir(), "Applications"), "/opt", "/usr/local/lib", "/usr/lib"};
    // The folder the app itself was put in, when the browser sits beside it.
    folders.insert(folders.begin(), parentPath(ownBundle));
    std::vector<std::string> candidates;
    for (const auto& folder : folders) {
        auto names = FileOperations::system().listDirectory(folder);
        // A folder that is missing or can't be listed is passed over.
        if (!names) continue;
        for (const auto& name : names.value()) {
            if (!isBrowserBundleFolder(name)) continue;
            const auto bundle = joinPath(folder, name);
            // Both sides are resolved, so a symbolic link to the running bundle is recognized as
            // the bundle itself.
            if (realPath(bundle) == own) continue;
            if (!FileOperations::system().isRegularFile(bundle + "/Contents/MacOS/quenmar")) continue;
            // The app's own folder may also be one of the usual ones, such as /opt, and would then
            // be listed twice.
            if (std::find(candidates.begin(), candidates.end(), bundle) == candidates.end()) candidates.push_back(bundle);
        }
    }
    return candidates;
}

void openInBrowser(const Url& url) {
    const std::string identifier = mainBundle() && mainBundle()->identifier ? *mainBundle()->identifier : build::kBundleIdentifier;
    std::string ownBundle;
    if (const auto& bundle = mainBundle()) ownBundle = bundle->bundlePath;
    Glib::RefPtr<Gio::DBus::Connection> bus;
    try {
        bus = Gio::DBus::Connection::get_sync(Gio::DBus::BusType::SESSION);
    } catch (const Glib::Error&) {
    }
    // Captures copies, because it may run from the reply handler after openInBrowser() has
    // returned.
    auto fallBackToBundles = [url, ownBundle] {
        const auto candidates = browserBundleCandidates(ownBundle);
        if (candidates.empty()) {
            showNeeded();
        } else if (!launchBundle(candidates.front(), url)) {
            showUnable();
        }
    };
    if (!bus) {
        fallBackToBundles();
        return;
    }
    // The running browser answers the standard application interface; a generated app never owns the name.
    std::vector<Glib::ustring> uris = {url.str()};
    // Open takes the addresses and a dictionary of platform data, which is left empty here.
    const auto parameters = Glib::VariantContainerBase::create_tuple(
        {Glib::Variant<std::vector<Glib::ustring>>::create(uris), Glib::Variant<std::map<Glib::ustring, Glib::VariantBase>>::create({})});
    // With NO_AUTO_START the bus doesn't launch a browser that isn't running; the call fails and
    // the bundles are tried instead. The handler's copy of `bus` keeps the connection alive until
    // the reply.
    bus->call(
        objectPathOf(identifier), "org.freedesktop.Application", "Open", parameters,
        [bus, fallBackToBundles](const Glib::RefPtr<Gio::AsyncResult>& result) {
            try {
                bus->call_finish(result);
            } catch (const Glib::Error&) {
                fallBackToBundles();
            }
        },
        identifier, -1, Gio::DBus::CallFlags::NO_AUTO_START);
}

}  // namespace quenmar
