#pragma once
// The folders of generated single-site apps ("Data/Apps/<bundle folder>": manifest, icon, settings,
// offline copy) and the launch-time maintenance that brings installed apps up to the browser's version.
#include <optional>
#include <string>

#include "data/GeneratedAppBundle.h"
#include "data/QMItem.h"
#include "data/SystemService.h"
#include "foundation/Result.h"

namespace quenmar {

class AppStorage {
public:
    explicit AppStorage(const DataDirectory& data) : data_(data) {}

    // Writes "manifest.json" atomically; a failure is printed and returned.
    Status saveApp(const QMItem& item, const std::string& name) const;
    QMItemRef loadApp(const std::string& name) const;
    // The icns bytes of the app's icon: the running app's own custom icon when it asks for itself,
    // else its stored "AppIcon.icns".
    std::optional<std::string> appIconData(const std::string& name, const std::optional<std::string>& runningBundle) const;
    // Stores the chosen icon as "AppIcon.icns", atomically.
    Status saveAppIcon(const std::string& icnsBytes, const std::string& name) const;

private:
    const DataDirectory& data_;
};

// Numeric comparison of version texts: digit runs compare by value ("99" < "100").
int compareVersions(const std::string& left, const std::string& right);

struct GeneratedAppMaintenance {
    const DataDirectory* data;
    std::string runningBundle;                     // the executable's path without its last three components
    std::optional<std::string> bundleIdentifier;   // the main bundle's
    std::optional<std::string> browserVersion;     // the main bundle's CFBundleVersion
    std::string applicationsFolder;                // ~/Applications
    GeneratedAppBundle::Environment environment;

    // The values of the running process.
    static GeneratedAppMaintenance forProcess();
    // Rebuilds older apps installed in the Applications folder under their data folder's name and gives
    // apps of the browser's version their stored icon back. Reports nothing; each app is on its own.
    void run(bool enabled, const std::string& browserName) const;
};

namespace SystemService {
Status saveApp(const QMItem& item, const std::string& name);
QMItemRef loadApp(const std::string& name);
std::optional<std::string> appIconData(const std::string& name);
void refreshGeneratedApps(bool enabled, const std::string& browserName);
// The launch entry: runs refreshGeneratedApps(true, "Quenmar.app") once on a background thread.
void maintainGeneratedAppsInBackground();
}  // namespace SystemService

}  // namespace quenmar
