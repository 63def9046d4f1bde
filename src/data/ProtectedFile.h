#pragma once
// Crash-safe JSON stores shared by the browser and its single-site apps. Every store has a backup that
// is written first, content that cannot be read or decoded is set aside (renamed to its unreadable copy)
// before a good backup replaces it or the store starts anew, and every operation runs under a process-wide mutex plus an exclusive lock on a lock file beside the store.
#include <sys/types.h>

#include <cstdint>

#include <functional>
#include <optional>
#include <string>

#include "data/StoredJson.h"
#include "foundation/FileOperations.h"
#include "foundation/Result.h"

namespace quenmar::ProtectedFile {

struct Location {
    // "items.json" in folder gives items.json, items.backup.json, items.unreadable.json and items.lock.
    Location(const std::string& fileName, const std::string& folder, FileOperations& files = FileOperations::system());

    std::string file;
    std::string backup;
    std::string unreadable;
    std::string lock;
    FileOperations* files;
    // A file or backup larger than this is not read; it counts as unreadable.
    std::uint64_t maxBytes;

    std::string fileName() const { return lastPathComponent(file); }
};

// Receives the decoded value and the path it came from (the file, or the backup after a restore);
// returns true when it changed the value, which is then saved.
template <typename T>
using RepairHook = std::function<bool(T& value, const std::string& source)>;

// The pid in the name of a temporary file that writeFileAtomically made for storeFileName, if it is one.
std::optional<pid_t> temporaryFileWriter(const std::string& entryName, const std::string& storeFileName);
// Removes the temporary files of the store's files whose writer is gone. Run under withLock.
void removeStaleTemporaryFiles(const Location& location);

// A read of a folder we cannot write to goes on without a lock file; writes always need it.
enum class Access { read, write };

namespace detail {
// Non-template cores; the callbacks hold the typed value.
Status withLock(const Location& location, const std::function<Status()>& body, Access access = Access::write);
// Ok(true) when something was stored (decode was called successfully on the snapshot's bytes).
Result<bool> load(const Location& location, const std::function<Status(std::string_view bytes)>& decode,
                  const std::function<bool(const std::string& source)>& repair, const std::function<Result<std::string>()>& encode);
Status save(const Location& location, const Result<std::string>& encoded);
Status save(const Location& location, const std::string& bytes);
}  // namespace detail

// Takes the process-wide lock and the location's file lock, runs the body and releases both.
// A thread that already holds the lock of this location runs the body directly.
template <typename R>
Result<R> withLock(const Location& location, const std::function<Result<R>()>& body, Access access = Access::write) {
    std::optional<Result<R>> result;
    auto status = detail::withLock(
        location,
        [&]() -> Status {
            result.emplace(body());
            if (!result->ok()) return result->error();
            return success();
        },
        access);
    if (!result) return status.error();
    return std::move(*result);
}

// The stored value, or nothing when neither the file nor its backup exists. Run under withLock.
template <typename T>
Result<std::optional<T>> load(const Location& location, const RepairHook<T>& repair = nullptr) {
    std::optional<T> value;
    auto decode = [&](std::string_view bytes) -> Status {
        QM_TRY(auto decoded, decodeStored<T>(bytes));
        value = std::move(decoded);
        return success();
    };
    std::function<bool(const std::string&)> repairValue;
    if (repair) repairValue = [&](const std::string& source) { return repair(*value, source); };
    auto encode = [&]() -> Result<std::string> { return encodeStored(*value); };
    QM_TRY(auto stored, detail::load(location, decode, repairValue, encode));
    if (!stored) return std::optional<T>();
    return value;
}

// Writes the backup and then the file. Run under withLock.
template <typename T>
Status save(const T& value, const Location& location) {
    const auto text = encodeStoredText(value);
    return detail::save(location, text.bytes());
}

template <typename T>
struct Modified {
    T value;
    bool changed = false;
};

// Loads (or takes the default when nothing is stored), transforms in place, saves when the transform
// reports a change. Takes the store's locks itself, so it serves both as the body of withLock and alone.
template <typename T>
Result<Modified<T>> modify(const Location& location, const RepairHook<T>& repair, const std::function<T()>& makeDefault,
                           const std::function<Result<bool>(T&)>& transform) {
    return withLock<Modified<T>>(location, [&]() -> Result<Modified<T>> {
        QM_TRY(auto loaded, load<T>(location, repair));
        T value = loaded.has_value() ? std::move(*loaded) : makeDefault();
        QM_TRY(auto changed, transform(value));
        if (!changed) return Modified<T>{std::move(value), false};
        QM_TRY_STATUS(save(value, location));
        return Modified<T>{std::move(value), true};
    });
}

// The protected read: load under both locks.
template <typename T>
Result<std::optional<T>> read(const Location& location, const RepairHook<T>& repair = nullptr) {
    return withLock<std::optional<T>>(location, [&] { return load<T>(location, repair); }, Access::read);
}

// The protected update without repair hook, for stores whose transform cannot fail.
template <typename T>
Result<Modified<T>> modify(const Location& location, const std::function<T()>& makeDefault, const std::function<bool(T&)>& transform) {
    return modify<T>(location, nullptr, makeDefault, [&](T& value) -> Result<bool> { return transform(value); });
}

}  // namespace quenmar::ProtectedFile
