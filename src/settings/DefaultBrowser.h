#pragma once
// Whether this browser opens the desktop's web links, and making it do so, through the desktop's own
// mechanism: the program's .desktop file named as the handler of http and https links (xdg-mime). Both
// schemes count: a browser that opens only one of them is not the default. The commands and file writes
// run on a worker thread; answers come back on the main loop.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenmar {

class DefaultBrowserRegistry {
public:
    struct Answer {
        // The desktop id of the application that opens http links now, if any.
        std::optional<std::string> defaultApplication;
        // Its name as the desktop shows it.
        std::optional<std::string> defaultApplicationName;
        bool isDefaultBrowser = false;
    };
    virtual ~DefaultBrowserRegistry() = default;
    virtual void query(std::function<void(Answer)> done) = 0;
    // done receives the reason when the desktop refused; nothing on success.
    virtual void makeDefault(std::function<void(std::optional<std::string>)> done) = 0;
};

// The row of the General page for a state.
struct DefaultBrowserRow {
    std::string buttonTitle;
    bool buttonEnabled = true;
    std::string status;
};
DefaultBrowserRow defaultBrowserRow(bool isChanging, const DefaultBrowserRegistry::Answer& answer);
std::string defaultBrowserErrorText(const std::string& reason);

class XdgDefaultBrowser final : public DefaultBrowserRegistry {
public:
    struct Options {
        std::string desktopID = "org.quenmar.Quenmar.desktop";
        // The program the .desktop file starts; /proc/self/exe when empty.
        std::string executablePath;
        // Where the .desktop file goes; <XDG data home>/applications when empty.
        std::string applicationsFolder;
    };
    XdgDefaultBrowser() : XdgDefaultBrowser(Options{}) {}
    explicit XdgDefaultBrowser(Options options);

    static XdgDefaultBrowser& shared();

    void query(std::function<void(Answer)> done) override;
    void makeDefault(std::function<void(std::optional<std::string>)> done) override;

    // Runs on the worker: the same steps, answered directly.
    Answer queryNow() const;
    std::optional<std::string> makeDefaultNow() const;

private:
    Options options_;
};

// The argument vectors handed to the desktop's tool (never through a shell).
std::vector<std::string> defaultHandlerQueryCommand(const std::string& scheme);
std::vector<std::string> defaultHandlerSetCommand(const std::string& desktopID);
// The program's .desktop file: it opens web links given as arguments.
std::string browserDesktopEntry(const std::string& executablePath);
// The name of an application by its desktop id: its Name, else the id without ".desktop".
std::string desktopApplicationName(const std::string& desktopID);

}  // namespace quenmar
