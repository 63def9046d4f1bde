/*
 * Converts pins to and from JSON, filters the ones to show, and reaches pins.json by two routes.
 * The free functions go straight through ProtectedFile, while the store answers from a list in
 * memory and hands its changes to a writer. That list stays uncleaned, since cleaning happens on
 * the way out, so transforms also see the hidden pins. A finished write comes back through landed,
 * which squares the memory with the writer.
 */
#include "data/PinnedSites.h"

#include <map>
#include <set>

#include "data/ProtectedFile.h"
#include "data/QMItem.h"
#include "data/StoreWriter.h"
#include "foundation/JsonConventions.h"
#include "foundation/Checks.h"
#include "foundation/Logger.h"

namespace quenmar {

OrderedJson JsonCoding<PinnedSite>::encode(const PinnedSite& pin) {
    OrderedJson json = OrderedJson::object();
    json["id"] = canonicalUuid(pin.id).value_or(pin.id);
    json["url"] = pin.url.str();
    json["title"] = pin.title;
    return json;
}

PinnedSite JsonCoding<PinnedSite>::decode(const nlohmann::json& json) {
    using namespace stored_json;
    object(json, "pin");
    auto id = canonicalUuid(requiredString(json, "id"));
    // The canonical form makes spellings of one UUID that differ only in case count as duplicates
    // in cleanPinnedSites.
    if (!id) throw JsonDecodeError("invalid UUID for key \"id\"");
    auto url = requiredUrl(json, "url");
    return PinnedSite{*id, std::move(url), requiredString(json, "title")};
}

std::vector<PinnedSite> cleanPinnedSites(const std::vector<PinnedSite>& pins) {
    std::set<std::string> seen;
    std::vector<PinnedSite> kept;
    for (const auto& pin : pins) {
        // The id counts as seen before the scheme is checked: an ftp pin A followed by an https
        // pin A leaves no A at all.
        if (!seen.insert(pin.id).second) continue;
        const auto& scheme = pin.url.scheme();
        if (scheme == "http" || scheme == "https" || scheme == "file") kept.push_back(pin);
    }
    return kept;
}

Result<std::vector<PinnedSite>> loadPinnedSites(const std::string& dataFolder, FileOperations& files) {
    const ProtectedFile::Location location("pins.json", dataFolder, files);
    QM_TRY(const auto read, ProtectedFile::read<std::vector<PinnedSite>>(location));
    return cleanPinnedSites(read.value_or(std::vector<PinnedSite>{}));
}

std::optional<std::vector<PinnedSite>> updatePinnedSites(const std::string& dataFolder,
                                                         const std::function<bool(std::vector<PinnedSite>&)>& transform,
                                                         FileOperations& files) {
    const ProtectedFile::Location location("pins.json", dataFolder, files);
    auto modified = ProtectedFile::modify<std::vector<PinnedSite>>(location, [] { return std::vector<PinnedSite>{}; }, transform);
    if (!modified) {
        Logger::print("Unable to save the pins: " + modified.error().message);
        return std::nullopt;
    }
    return cleanPinnedSites(modified->value);
}

PinnedSitesStore& PinnedSitesStore::forFolder(const std::string& dataFolder, FileOperations& files) {
    // Main thread only, like the stores themselves; kept for the life of the process.
    static auto* stores = new std::map<std::pair<std::string, FileOperations*>, std::unique_ptr<PinnedSitesStore>>;
    // The file operations are part of the key, so one folder reached through two of them has two
    // stores.
    auto& store = (*stores)[{dataFolder, &files}];
    if (!store) store = std::make_unique<PinnedSitesStore>(dataFolder, files);
    return *store;
}

PinnedSitesStore::PinnedSitesStore(const std::string& dataFolder, FileOperations& files, Scheduler& scheduler, NotificationCenter& center)
    : writer_(sharedStoreWriter<std::vector<PinnedSite>>(ProtectedFile::Location("pins.json", dataFolder, files), nullptr,
                                                         [] { return std::vector<PinnedSite>{}; })),
      scheduler_(scheduler),
      center_(center) {}

Result<std::vector<PinnedSite>> PinnedSitesStore::pins() {
    if (!expected_) {
        if (auto known = writer_->current()) {
            expected_ = *known;
        } else {
            // A failure returns here with expected_ still empty, which is what makes the next call
            // read again.
            QM_TRY(const auto read, writer_->readNow());
            expected_ = *read;
        }
    }
    return cleanPinnedSites(*expected_);
}

std::vector<PinnedSite> PinnedSitesStore::update(const std::function<bool(std::vector<PinnedSite>&)>& transform, std::function<void()> failed) {
    QM_ASSERT_MAIN_THREAD();
    // Pins that cannot be read are none here; the change still goes to the writer, which reads again.
    auto list = pinsOrNone(pins());
    // The same transform goes to the writer below, so it must give the same result each time: one
    // that made up a new id per run would leave memory and file with different pins.
    if (expected_) transform(*expected_);
    ++writesInFlight_;
    // The completion may run after the store is gone, so it must check this before touching any
    // member.
    std::weak_ptr<bool> alive = alive_;
    writer_->update(
        transform,
        [this, alive, failed = std::move(failed)](const Result<bool>& changed) {
            if (!alive.lock()) return;
            if (!changed) {
                Logger::print("Unable to save the pins: " + changed.error().message);
                // Runs before landed, so pins() still shows the failed change here.
                if (failed) failed();
            }
            landed(changed.ok());
        },
        &scheduler_);
    return expected_ ? cleanPinnedSites(*expected_) : list;
}

void PinnedSitesStore::landed(bool succeeded) {
    --writesInFlight_;
    // With two changes queued, the first success takes the count from 2 to 1 and stops here,
    // because expected_ already includes the second. A failure goes on regardless.
    if (succeeded && writesInFlight_ > 0) return;
    // Settled, or failed: the pins last read from or written to the file are the truth again.
    const auto before = expected_ ? cleanPinnedSites(*expected_) : std::vector<PinnedSite>{};
    if (auto stored = writer_->current()) expected_ = *stored;
    else expected_.reset();
    // Comparing cleaned lists keeps a difference in hidden pins silent. A failure always posts, as
    // update has already answered with the change.
    if (!succeeded || !expected_ || cleanPinnedSites(*expected_) != before) center_.post(kPinnedSitesDidChange, this);
}

void PinnedSitesStore::flush() { writer_->flush(); }

std::vector<PinnedSite> pinsOrNone(const Result<std::vector<PinnedSite>>& read) {
    if (read) return *read;
    Logger::print("Unable to read the pins; the file is kept as it is: " + read.error().message);
    return {};
}

}  // namespace quenmar
