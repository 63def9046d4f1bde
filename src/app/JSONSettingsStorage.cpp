/*
 * Keeps settings as one JSON object in memory and mirrors it to a file. The constructor loads the
 * file, the getters read memory only, and each set rewrites the whole file. Content that could not
 * be read sets a flag, and the first write then moves that file aside before a new one takes its
 * place.
 */
#include "app/JSONSettingsStorage.h"

#include "foundation/Logger.h"

namespace quenmar {

JSONSettingsStorage::JSONSettingsStorage(std::string path, FileOperations& files) : path_(std::move(path)), files_(files) {
    if (!files_.exists(path_)) return;
    auto bytes = files_.readFile(path_);
    if (bytes) {
        auto parsed = nlohmann::json::parse(bytes.value(), nullptr, /*allow_exceptions=*/false);
        if (parsed.is_object()) {
            values_ = std::move(parsed);
            return;
        }
    }
    // Reached when the file exists but cannot be read, is not valid JSON or holds something other
    // than an object. A missing file returned earlier and needs no copy.
    mustPreserveUnreadableFile_ = true;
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
        // An absent value and a JSON null both remove the key, so null is never stored by this
        // method.
        values_.erase(key);
    }
    write();
}

bool JSONSettingsStorage::adoptFileText(const std::string& text) {
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Text that fails to parse is no object either, so one test covers both. Equal content answers
    // false, which lets a caller tell real changes apart.
    if (!parsed.is_object() || parsed == values_) return false;
    values_ = std::move(parsed);
    mustPreserveUnreadableFile_ = false;
    return true;
}

std::string JSONSettingsStorage::unreadableCopyPath() const {
    const auto name = lastPathComponent(path_);
    // For example, "settings.json" becomes "settings.unreadable.json" in the same folder.
    return joinPath(parentPath(path_), deletingPathExtension(name) + ".unreadable." + (pathExtension(name).empty() ? "json" : pathExtension(name)));
}

void JSONSettingsStorage::write() {
    if (auto status = files_.createDirectories(parentPath(path_)); !status) return;
    if (mustPreserveUnreadableFile_) {
        // The old content is the user's: keep it beside rather than replace it with a smaller object.
        if (files_.exists(path_)) {
            if (auto status = files_.rename(path_, unreadableCopyPath()); !status) {
                Logger::print("Unable to keep the unreadable settings file; it is left as it is: " + status.error().message);
                // The flag stays set, so the next write tries the move again.
                return;
            }
        }
        mustPreserveUnreadableFile_ = false;
    }
    std::string text;
    try {
        // dump throws when a string is not valid UTF-8; the file then keeps its previous content.
        text = values_.dump(2);  // nlohmann's object keeps its keys sorted
    } catch (const nlohmann::json::exception&) {
        return;
    }
    text += '\n';
    (void)writeFileAtomically(files_, path_, text);
}

}  // namespace quenmar
