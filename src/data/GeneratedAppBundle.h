#pragma once
// Writes generated single-site apps: copies of the browser's bundle folder under another name with an
// icon of their own, registered with the desktop through a .desktop file.
#include <optional>
#include <string>

#include "foundation/FileOperations.h"
#include "foundation/Result.h"

namespace quenmar::GeneratedAppBundle {

// Error codes of the failures, so that callers can tell them apart.
enum class Failure { replacement = 2401, invalidImage, iconEncoding, invalidBundle, invalidDestination, iconInstallation };
Error makeFailure(Failure kind);
// The move into place failed and so did putting the old app back.
Error replacementFailure(const Error& moveError, const Error& restoreError);
bool isFailure(const Error& error, Failure kind);

struct Environment {
    FileOperations* files;
    std::string desktopEntriesFolder;  // <XDG data home>/applications
    static Environment system();
};

// Where a bundle keeps the icon it was given: the icns file, and the PNG the desktop shows.
std::string customIconPath(const std::string& app);
std::string customIconPngPath(const std::string& app);

bool isValidAppBundle(const std::string& path);
bool hasCustomIcon(const std::string& app);
// The custom icon's icns bytes, when the bundle has one.
std::optional<std::string> customIcon(const std::string& app);
// Whether the bytes are an icns file with at least one readable PNG image.
bool isIconImage(const std::string& icnsBytes);

Status setIcon(const std::string& icnsBytes, const std::string& app, const Environment& environment = Environment::system());
// Registers the app with the desktop through its desktop entry; fails when the entry cannot be written.
Status registerApp(const std::string& app, const Environment& environment = Environment::system());
// The .desktop file that registers the app, and its text.
std::string desktopEntryPath(const std::string& app, const Environment& environment);
std::string desktopEntry(const std::string& app);
// An Exec argument quoted for a desktop entry, so that no text can add arguments or fields.
std::string quoteExecArgument(const std::string& argument);
std::string escapeDesktopString(const std::string& value);

Status install(const std::string& source, const std::string& destination, const std::optional<std::string>& iconData,
               const Environment& environment = Environment::system());

}  // namespace quenmar::GeneratedAppBundle
