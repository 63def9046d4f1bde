#pragma once
// The data directory: <XDG data home>/<bundle identifier>/ with "Data" and "Data/Apps/<app folder>".
#include <optional>
#include <string>

#include "foundation/FileOperations.h"

namespace quenmar {

class DataDirectory {
public:
    // applicationSupport: the user's data home; identifier: the main bundle's identifier.
    DataDirectory(std::optional<std::string> applicationSupport, std::optional<std::string> identifier,
                  FileOperations& files = FileOperations::system());

    // The folder plus the sub-path ("Data", "Data/Apps/Mail.app"), created when missing. Nothing without a
    // data home or identifier, and for a sub-path with an empty, "." or ".." component.
    std::optional<std::string> dataDirectory(const std::string& subPath) const;
    // "Data/Apps/" + the app's bundle folder name; nothing for a name that is not a single plain component.
    std::optional<std::string> appDirectory(const std::string& bundleFolderName) const;
    // True when a folder is there or was made. Something else standing there is reported and left alone.
    bool ensureDirectory(const std::string& path) const;
    void removeFile(const std::string& path) const;

    FileOperations& files() const { return files_; }

private:
    std::optional<std::string> applicationSupport_;
    std::optional<std::string> identifier_;
    FileOperations& files_;
};

// Whether a name can stand as one folder name inside the data directory.
bool isPlainFolderName(const std::string& name);

namespace SystemService {
// The process's data directory, from the XDG data home and the running bundle's identifier.
const DataDirectory& shared();
std::optional<std::string> dataDirectory(const std::string& subPath);
std::optional<std::string> appDirectory(const std::string& bundleFolderName);
bool ensureDirectory(const std::string& path);
void removeFile(const std::string& path);
}  // namespace SystemService

}  // namespace quenmar
