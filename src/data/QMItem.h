#pragma once
// The one record stored for an address: a history entry, or the manifest of a generated app.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/StoredJson.h"
#include "foundation/Scheduler.h"
#include "foundation/Url.h"

namespace quenmar {

enum class QMWindowStyle { benzeless, benzelessWithControls, small, smallWithAddress };
std::optional<QMWindowStyle> windowStyleFromRawValue(const std::string& text);
std::string rawValue(QMWindowStyle style);

// Turns an item's content into an address text under the current search settings. The shell installs
// its address resolver at launch; until then absolute http, https, file and about URLs resolve as written.
using ItemAddressResolver = std::function<std::optional<std::string>(const std::string& text)>;
void setItemAddressResolver(ItemAddressResolver resolver);
std::optional<std::string> resolveItemAddress(const std::string& text);
// Items keep the address they resolved to; the resolver's owner calls this when what it resolves by (the
// search settings) changed, so that they resolve again. Installing a resolver does it too.
void itemAddressesChanged();

class QMItem {
public:
    QMItem(std::string uuid, std::string type, std::string content);

    const std::string& uuid() const { return uuid_; }
    const std::string& type() const { return type_; }
    const std::string& content() const { return content_; }

    std::optional<std::string> title;
    std::optional<Date> lastVisitedAt;
    std::optional<bool> alwaysOnTop;
    std::optional<QMWindowStyle> windowStyle;
    std::optional<bool> cacheOffline;
    std::optional<bool> isolatedCookies;
    std::optional<std::string> dataStoreID;

    // The address as text: the resolved content, or the content itself when it does not resolve.
    std::string urlString() const;
    bool isSameEntry(const QMItem& other) const;
    // Whether urlString() is `address`, without making the string (a visit asks it of every item).
    bool hasAddress(std::string_view address) const;
    // The identity under which the item counts as history; nothing for files and non-web addresses.
    std::optional<std::string> historyKey() const;
    // Whether clearing history up to the cut-off (everything without one) removes this item.
    bool isHistoryEntry(std::optional<Date> olderThan) const;

private:
    struct ResolvedAddress {
        std::uint64_t generation = 0;
        // Nothing when the address is the content as written, as for most items.
        std::optional<std::string> text;
    };
    // Items are shared between threads: the history writer compares every item with each visit.
    class AddressMemo {
    public:
        AddressMemo() = default;
        AddressMemo(const AddressMemo& other) : resolved_(other.resolved_.load()) {}
        AddressMemo& operator=(const AddressMemo& other) {
            resolved_.store(other.resolved_.load());
            return *this;
        }
        std::shared_ptr<const ResolvedAddress> load() const { return resolved_.load(std::memory_order_acquire); }
        void store(std::shared_ptr<const ResolvedAddress> resolved) const { resolved_.store(std::move(resolved), std::memory_order_release); }

    private:
        mutable std::atomic<std::shared_ptr<const ResolvedAddress>> resolved_;
    };
    std::shared_ptr<const ResolvedAddress> resolvedAddress() const;
    // Most items' address is their content as written: they share one record of that per generation
    // rather than each making its own (100,000 of them in a large history).
    static std::shared_ptr<const ResolvedAddress> asWritten(std::uint64_t generation);

    std::string uuid_;
    std::string type_;
    std::string content_;
    AddressMemo address_;
};

// Lists and windows share items: a change through one holder is seen by all.
using QMItemRef = std::shared_ptr<QMItem>;

template <>
struct JsonCoding<QMItemRef> {
    static OrderedJson encode(const QMItemRef& item);
    static QMItemRef decode(const nlohmann::json& json);
};

// Item lists (history holds 100,000) are written straight to text, with the bytes of the tree's dump.
template <>
std::string encodeStored<std::vector<QMItemRef>>(const std::vector<QMItemRef>& items);
// The same bytes, in the text this thread keeps for its next encoding of an item list.
template <>
StoredText encodeStoredText<std::vector<QMItemRef>>(const std::vector<QMItemRef>& items);
template <>
Result<std::vector<QMItemRef>> decodeStored<std::vector<QMItemRef>>(std::string_view bytes);

namespace SystemService {
// The history identity of an address: the resolved address text of an http or https URL with a host.
std::optional<std::string> historyKey(const Url& url);

// The offline copy of an app's page ("snapshot.json").
struct AppSnapshot {
    std::string html;
    Url url;
    Url entryURL;
};
}  // namespace SystemService

template <>
struct JsonCoding<SystemService::AppSnapshot> {
    static OrderedJson encode(const SystemService::AppSnapshot& snapshot);
    static SystemService::AppSnapshot decode(const nlohmann::json& json);
};

// A required URL field: absent, not a string or not a URL fails the document.
Url requiredUrl(const nlohmann::json& object, const char* key);

}  // namespace quenmar
