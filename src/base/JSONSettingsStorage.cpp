#include "base/JSONSettingsStorage.h"

#include <cerrno>

#include "foundation/Logger.h"
#include "foundation/StorageNotices.h"

namespace quenmar {

namespace {
// Settings are small: a larger file or a value nested deeper than any setting is not one we wrote, and
// would make every later rewrite large and slow.
constexpr std::uint64_t kMaximumSettingsFileSize = 8 * 1024 * 1024;
constexpr int kMaximumSettingsDepth = 64;

std::optional<nlohmann::json> parseSettingsObject(const std::string& text) {
    if (text.size() > kMaximumSettingsFileSize) return std::nullopt;
    bool tooDeep = false;
    auto refuseDeepValues = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kMaximumSettingsDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    auto parsed = nlohmann::json::parse(text, refuseDeepValues, /*allow_exceptions=*/false);
    if (tooDeep || !parsed.is_object()) return std::nullopt;
    return parsed;
}
}  // namespace

JSONSettingsStorage::JSONSettingsStorage(std::string path, FileOperations& files) : path_(std::move(path)), files_(files) {
    auto loaded = loadFile(path_, files_);
    if (!loaded) {
        // Kept beside at once, so that the person hears of it at the start, not at some later change; the
        // settings start from their defaults and are saved again.
        mustPreserveUnreadableFile_ = true;
        (void)keepUnreadableFileAside();
        return;
    }
    if (!*loaded) return;
    values_ = std::move(**loaded);
    seen_ = files_.fileInfo(path_);
}

Result<std::optional<nlohmann::json>> JSONSettingsStorage::loadFile(const std::string& path, FileOperations& files) {
    if (!files.exists(path)) return std::optional<nlohmann::json>();
    QM_TRY(const auto bytes, readFileText(path, files));
    auto parsed = parseSettingsObject(bytes);
    if (!parsed) return failure("The settings file does not hold a settings object.");
    return parsed;
}

bool JSONSettingsStorage::keepUnreadableFileAside() {
    // The old content is the user's: keep it beside rather than replace it with a smaller object.
    if (files_.exists(path_)) {
        if (auto status = files_.rename(path_, unreadableCopyPath()); !status) {
            Logger::print("Unable to keep the unreadable settings file; it is left as it is: " + status.error().message);
            return false;
        }
        StorageNotices::shared().settingsFileSetAside(path_, unreadableCopyPath());
    }
    mustPreserveUnreadableFile_ = false;
    return true;
}

bool JSONSettingsStorage::fileChangedSinceSeen() const {
    const auto now = files_.fileInfo(path_);
    if (!now) return false;
    return !seen_ || now->size != seen_->size || now->modified != seen_->modified;
}

Result<std::string> JSONSettingsStorage::readFileText(const std::string& path, FileOperations& files) {
    return files.readFile(path, kMaximumSettingsFileSize);
}

std::optional<std::string> JSONSettingsStorage::string(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool JSONSettingsStorage::boolean(const std::string& key) const {
    const auto it = values_.find(key);
    return it != values_.end() && it->is_boolean() && it->get<bool>();
}

std::optional<nlohmann::json> JSONSettingsStorage::value(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

void JSONSettingsStorage::set(const std::string& key, std::optional<nlohmann::json> value) {
    if (value && !value->is_null()) {
        values_[key] = std::move(*value);
    } else {
        values_.erase(key);
    }
    write();
}

bool JSONSettingsStorage::adoptFileText(const std::string& text) {
    auto parsed = parseSettingsObject(text);
    if (!parsed) {
        // A hand edit that does not parse is the person's work: kept beside before the next write. An
        // empty file (an editor about to write) holds nothing to keep.
        if (!text.empty()) mustPreserveUnreadableFile_ = true;
        return false;
    }
    mustPreserveUnreadableFile_ = false;
    if (*parsed == values_) return false;
    values_ = std::move(*parsed);
    return true;
}

void JSONSettingsStorage::noteUnreadableFile() { mustPreserveUnreadableFile_ = true; }

std::string JSONSettingsStorage::unreadableCopyPath() const {
    const auto name = lastPathComponent(path_);
    return joinPath(parentPath(path_), deletingPathExtension(name) + ".unreadable." + (pathExtension(name).empty() ? "json" : pathExtension(name)));
}

void JSONSettingsStorage::write() {
    if (auto status = files_.createDirectories(parentPath(path_)); !status) return;
    // A hand edit made since we last read or wrote the file, that we cannot read, is kept beside.
    if (!mustPreserveUnreadableFile_ && fileChangedSinceSeen()) {
        auto current = readFileText(path_, files_);
        if (current ? !current->empty() && !parseSettingsObject(*current) : current.error().code != ENOENT) mustPreserveUnreadableFile_ = true;
    }
    if (mustPreserveUnreadableFile_ && !keepUnreadableFileAside()) return;
    std::string text;
    try {
        text = values_.dump(2);  // nlohmann's object keeps its keys sorted
    } catch (const nlohmann::json::exception&) {
        return;
    }
    text += '\n';
    if (auto written = writeFileAtomically(files_, path_, text); !written) {
        if (StorageNotices::isOutOfSpace(written.error().code)) StorageNotices::shared().diskFull(path_);
        return;
    }
    seen_ = files_.fileInfo(path_);
}

}  // namespace quenmar
