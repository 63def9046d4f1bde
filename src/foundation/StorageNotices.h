#pragma once
// Trouble with the program's own files that the person must hear about: a file set aside because it could
// not be read, a disk too full to save, a folder that cannot be written. Reported from any thread; each is told once per run, by whoever
// shows "StorageNoticesDidChange" in a window.
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quenmar {

inline constexpr const char* kStorageNoticesDidChange = "StorageNoticesDidChange";

struct StorageNotice {
    std::string title;
    std::string detail;
};

class StorageNotices {
public:
    static StorageNotices& shared();

    // A store's file that could not be read now lies at keptAt; the store went on from its backup or empty.
    void storeFileSetAside(const std::string& file, const std::string& keptAt, bool restoredFromBackup);
    // The settings file (or a hand edit of it) could not be read; its content lies at keptAt.
    void settingsFileSetAside(const std::string& file, const std::string& keptAt);
    // The list of installed extensions could not be read; it lies at keptAt, the extension folders stay.
    void extensionsListSetAside(const std::string& file, const std::string& keptAt);
    // A write of the file failed for lack of space; earlier copies are kept.
    void diskFull(const std::string& file);
    // The folder of the file may not be written (read-only, no permission); what is unsaved stays in memory.
    void folderNotWritable(const std::string& file);

    // The notices not shown yet, oldest first; they are handed out once.
    std::vector<StorageNotice> takePending();
    bool hasPending() const;
    // Forgets what was told and what waits, as at the start of a run.
    void reset();

    // Whether a write error is the disk being full (or the person's quota used up).
    static bool isOutOfSpace(int code);
    // Whether a write error is a folder or file system that may not be written to.
    static bool isNotWritable(int code);
    // Either of the two: trouble that passes once space is freed or the folder can be written again.
    static bool isPassingWriteFailure(int code) { return isOutOfSpace(code) || isNotWritable(code); }
    // Tells the person about a passing write failure of the file, once per run; other errors are not told here.
    void writeFailed(const std::string& file, int code);

private:
    void add(const std::string& key, StorageNotice notice);

    mutable std::mutex mutex_;
    std::set<std::string> told_;
    std::vector<StorageNotice> pending_;
};

}  // namespace quenmar
