/*
 * Asks xdg-mime which application handles http and https links, and makes this program the handler
 * by writing its .desktop file and then naming that file for both schemes. query() and
 * makeDefault() only start a worker thread; queryNow() and makeDefaultNow() do the blocking work
 * there through run(), and the result travels back to the main loop. The remaining functions are
 * stateless helpers that build the command lines, the file's text and the wording of the settings
 * row.
 */
#include "settings/DefaultBrowser.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>


#include "data/GeneratedAppBundle.h"
#include "foundation/BackgroundWork.h"
#include "foundation/FileOperations.h"
#include "foundation/Localization.h"
#include "settings/SettingsPages.h"

namespace quenmar {
namespace {

// exitStatus means something only when ran is true. err holds the command's own error output, or
// the reason it could not be started.
struct CommandOutput {
    bool ran = false;
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// Blocks until the command has ended, so it belongs on the worker. argv borrows the characters of
// arguments, which must stay unchanged during the call, and ends with the null pointer that the
// spawn function needs to find its end.
CommandOutput run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    CommandOutput result;
    result.ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error);
    if (result.ran) {
        // Every failure, whether a non-zero exit code or a signal, is reduced to 1, so callers can
        // only tell success from failure.
        result.exitStatus = g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
        result.out = out ? out : "";
        result.err = err ? err : "";
    } else if (error) {
        result.err = error->message;
    }
    g_free(out);
    g_free(err);
    if (error) g_error_free(error);
    return result;
}

// Text without a newline is taken whole, because substr() accepts npos as a length.
// "app.desktop\r\nmore" gives "app.desktop".
std::string firstLine(const std::string& text) {
    auto line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

// A running change is tested first, so the button stays disabled whatever the last answer said.
// After that it is enabled only while this browser is not the default.
DefaultBrowserRow defaultBrowserRow(bool isChanging, const DefaultBrowserRegistry::Answer& answer) {
    const char* comment = "Settings window";
    if (isChanging) return {QM_TR("Waiting…", comment), false, QM_TR("Waiting for the desktop to change the default browser.", comment)};
    if (answer.isDefaultBrowser) {
        return {QM_TR("Default Browser", comment), false, QM_TR("Quenmar is your default browser and opens web links from other apps.", comment)};
    }
    const auto make = QM_TR("Make Quenmar Default", comment);
    if (answer.defaultApplication) {
        const auto name = answer.defaultApplicationName.value_or(*answer.defaultApplication);
        return {make, true, fillObjectPlaceholders(QM_TR("%@ opens web links today.", "Current default browser"), {name})};
    }
    return {make, true, QM_TR("No app opens web links yet.", "Default browser")};
}

std::string defaultBrowserErrorText(const std::string& reason) {
    return fillObjectPlaceholders(QM_TR("The desktop did not change the default browser: %@", "Default browser error"), {reason});
}

// Only options left empty are filled in, so a caller's own paths win. This happens once, which
// means the copies given to the workers already carry the final paths.
XdgDefaultBrowser::XdgDefaultBrowser(Options options) : options_(std::move(options)) {
    if (options_.executablePath.empty()) {
        if (gchar* target = g_file_read_link("/proc/self/exe", nullptr)) {
            options_.executablePath = target;
            g_free(target);
        }
    }
    if (options_.applicationsFolder.empty()) options_.applicationsFolder = joinPath(g_get_user_data_dir(), "applications");
}

XdgDefaultBrowser& XdgDefaultBrowser::shared() {
    static XdgDefaultBrowser instance;
    return instance;
}

void XdgDefaultBrowser::query(std::function<void(Answer)> done) {
    // The worker gets its own copy of the object, so it shares no options with the main thread and
    // does not depend on this object's lifetime. What done captures must still be valid when the
    // main loop runs it.
    runInBackground<Answer>([copy = *this] { return copy.queryNow(); }, std::move(done));
}

void XdgDefaultBrowser::makeDefault(std::function<void(std::optional<std::string>)> done) {
    runInBackground<std::optional<std::string>>([copy = *this] { return copy.makeDefaultNow(); }, std::move(done));
}

DefaultBrowserRegistry::Answer XdgDefaultBrowser::queryNow() const {
    Answer answer;
    std::optional<std::string> handlers[2];
    const char* schemes[] = {"http", "https"};
    for (int i = 0; i < 2; ++i) {
        const auto output = run(defaultHandlerQueryCommand(schemes[i]));
        // A command that succeeds but prints nothing counts as no handler, the same as one that
        // failed.
        if (output.ran && output.exitStatus == 0 && !firstLine(output.out).empty()) handlers[i] = firstLine(output.out);
    }
    // The http handler is the one reported; the https handler stands in only when http has none.
    answer.defaultApplication = handlers[0] ? handlers[0] : handlers[1];
    if (answer.defaultApplication) answer.defaultApplicationName = desktopApplicationName(*answer.defaultApplication);
    // An empty optional never equals a string, so both schemes need a handler and both must be
    // this id. With http set to this id and https to "other.desktop", the result is false.
    answer.isDefaultBrowser = handlers[0] == options_.desktopID && handlers[1] == options_.desktopID;
    return answer;
}

// The file is written before xdg-mime is called, so that the id already refers to an existing
// entry when it becomes the handler. The first step that fails ends the work and returns its
// reason.
std::optional<std::string> XdgDefaultBrowser::makeDefaultNow() const {
    auto& files = FileOperations::system();
    if (auto status = files.createDirectories(options_.applicationsFolder); !status) return status.error().message;
    // The desktop id doubles as the file name, which is how the desktop finds the entry from the
    // id.
    const auto entryPath = joinPath(options_.applicationsFolder, options_.desktopID);
    if (auto status = writeFileAtomically(files, entryPath, browserDesktopEntry(options_.executablePath)); !status) return status.error().message;
    const auto output = run(defaultHandlerSetCommand(options_.desktopID));
    if (!output.ran) return output.err.empty() ? std::string("xdg-mime could not be started") : output.err;
    if (output.exitStatus != 0) {
        // Only the first line is kept, because the reason is placed inside a single sentence by
        // defaultBrowserErrorText().
        const auto reason = firstLine(output.err);
        return reason.empty() ? std::string("xdg-mime failed") : reason;
    }
    return std::nullopt;
}

std::vector<std::string> defaultHandlerQueryCommand(const std::string& scheme) {
    return {"xdg-mime", "query", "default", "x-scheme-handler/" + scheme};
}

std::vector<std::string> defaultHandlerSetCommand(const std::string& desktopID) {
    return {"xdg-mime", "default", desktopID, "x-scheme-handler/http", "x-scheme-handler/https"};
}

std::string browserDesktopEntry(const std::string& executablePath) {
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Quenmar\n";
    // %U stays outside the quoted path: the desktop replaces it with the addresses to open, and
    // inside the quotes it would not be a field code.
    text += "Exec=" + GeneratedAppBundle::quoteExecArgument(executablePath) + " %U\n";
    text += "Terminal=false\nStartupNotify=true\nCategories=Network;WebBrowser;\n";
    text += "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n";
    return text;
}

std::string desktopApplicationName(const std::string& desktopID) {
    std::string name;
    if (GDesktopAppInfo* info = g_desktop_app_info_new(desktopID.c_str())) {
        // The display name belongs to info, so it is copied before info is released.
        if (const char* shown = g_app_info_get_display_name(G_APP_INFO(info)); shown && *shown) name = shown;
        g_object_unref(info);
    }
    if (!name.empty()) return name;
    const std::string suffix = ".desktop";
    // The strict size comparison leaves an id that is just ".desktop" whole instead of returning
    // an empty name. "org.example.Viewer.desktop" becomes "org.example.Viewer".
    if (desktopID.size() > suffix.size() && desktopID.compare(desktopID.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return desktopID.substr(0, desktopID.size() - suffix.size());
    }
    return desktopID;
}

}  // namespace quenmar
