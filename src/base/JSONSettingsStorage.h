#pragma once
// Settings kept as one JSON object in a file, rewritten whole (pretty-printed, sorted keys) after each change.
#include "base/BrowserSettingsStorage.h"
#include "foundation/FileOperations.h"

namespace quenmar {

class JSONSettingsStorage : public BrowserSettingsStorage {
public:
    explicit JSONSettingsStorage(std::string path, FileOperations& files = FileOperations::system());

    std::optional<std::string> string(const std::string& key) const override;
    bool boolean(const std::string& key) const override;
    std::optional<nlohmann::json> value(const std::string& key) const override;
    void set(const std::string& key, std::optional<nlohmann::json> value) override;

    const std::string& path() const { return path_; }
    const nlohmann::json& values() const { return values_; }
    // Takes the file's text as changed by someone else; answers whether any value differs now. Text that is
    // not a JSON object changes nothing and is kept beside at the next write, unless a good text follows
    // first (a half-written file is read again on its next change).
    bool adoptFileText(const std::string& text);
    // The file changed into something that cannot be read (a device, a folder, too large): kept beside at
    // the next write.
    void noteUnreadableFile();
    // The file's text, within the size a settings file may have.
    static Result<std::string> readFileText(const std::string& path, FileOperations& files = FileOperations::system());
    // The settings object in the file; nothing when there is no file.
    static Result<std::optional<nlohmann::json>> loadFile(const std::string& path, FileOperations& files = FileOperations::system());

    // Where a file that could not be read is kept: "settings.unreadable.json".
    std::string unreadableCopyPath() const;

private:
    // Writes the working copy; reports nothing, the value stays in effect in memory.
    void write();
    // Renames the file that could not be read to unreadableCopyPath() and says so; false when it must stay.
    bool keepUnreadableFileAside();
    bool fileChangedSinceSeen() const;

    std::string path_;
    FileOperations& files_;
    nlohmann::json values_ = nlohmann::json::object();
    // The file existed but could not be read as an object: keep it aside before overwriting it.
    bool mustPreserveUnreadableFile_ = false;
    // The file as last read or written here; a change since is someone else's edit.
    std::optional<FileInfo> seen_;
};

}  // namespace quenmar
