#include "data/QMItem.h"

#include <glib.h>

#include <mutex>

#include "data/ItemListParser.h"
#include "data/StoredJsonWriter.h"
#include "foundation/MemoryPages.h"

namespace quenmar {
namespace {

struct ResolverSlot {
    std::mutex mutex;
    ItemAddressResolver resolver;
    // Tags what items resolved; a new value makes them resolve again.
    std::atomic<std::uint64_t> generation{1};
};

ResolverSlot& resolverSlot() {
    static ResolverSlot slot;
    return slot;
}

std::optional<std::string> resolveAbsolute(const std::string& input) {
    std::string text = input;
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    const auto url = Url::parse(text);
    if (!url) return std::nullopt;
    const auto& scheme = url->scheme();
    if (scheme == "http" || scheme == "https") return url->host().empty() ? std::nullopt : std::optional(url->str());
    if (scheme == "file" || scheme == "about") return url->str();
    return std::nullopt;
}

}  // namespace

std::optional<QMWindowStyle> windowStyleFromRawValue(const std::string& text) {
    if (text == "benzeless") return QMWindowStyle::benzeless;
    if (text == "benzelessWithControls") return QMWindowStyle::benzelessWithControls;
    if (text == "small") return QMWindowStyle::small;
    if (text == "smallWithAddress") return QMWindowStyle::smallWithAddress;
    return std::nullopt;
}

std::string rawValue(QMWindowStyle style) {
    switch (style) {
        case QMWindowStyle::benzeless: return "benzeless";
        case QMWindowStyle::benzelessWithControls: return "benzelessWithControls";
        case QMWindowStyle::small: return "small";
        case QMWindowStyle::smallWithAddress: return "smallWithAddress";
    }
    return "benzeless";
}

void setItemAddressResolver(ItemAddressResolver resolver) {
    std::lock_guard<std::mutex> guard(resolverSlot().mutex);
    resolverSlot().resolver = std::move(resolver);
    resolverSlot().generation.fetch_add(1, std::memory_order_acq_rel);
}

void itemAddressesChanged() {
    std::lock_guard<std::mutex> guard(resolverSlot().mutex);
    resolverSlot().generation.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<std::string> resolveItemAddress(const std::string& text) {
    ItemAddressResolver resolver;
    {
        std::lock_guard<std::mutex> guard(resolverSlot().mutex);
        resolver = resolverSlot().resolver;
    }
    return resolver ? resolver(text) : resolveAbsolute(text);
}

QMItem::QMItem(std::string uuid, std::string type, std::string content)
    : uuid_(std::move(uuid)), type_(std::move(type)), content_(std::move(content)) {}

std::shared_ptr<const QMItem::ResolvedAddress> QMItem::asWritten(std::uint64_t generation) {
    static std::atomic<std::shared_ptr<const ResolvedAddress>> shared;
    auto record = shared.load(std::memory_order_acquire);
    if (record && record->generation == generation) return record;
    record = std::make_shared<const ResolvedAddress>(ResolvedAddress{generation, std::nullopt});
    shared.store(record, std::memory_order_release);
    return record;
}

std::shared_ptr<const QMItem::ResolvedAddress> QMItem::resolvedAddress() const {
    auto& slot = resolverSlot();
    auto resolved = address_.load();
    if (resolved && resolved->generation == slot.generation.load(std::memory_order_acquire)) return resolved;
    // The generation is taken with the resolver: a change after this tags the result as stale.
    ItemAddressResolver resolver;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(slot.mutex);
        resolver = slot.resolver;
        generation = slot.generation.load(std::memory_order_relaxed);
    }
    auto text = resolver ? resolver(content_) : resolveAbsolute(content_);
    resolved = text == content_ ? asWritten(generation) : std::make_shared<const ResolvedAddress>(ResolvedAddress{generation, std::move(text)});
    address_.store(resolved);
    return resolved;
}

std::string QMItem::urlString() const {
    const auto resolved = resolvedAddress();
    return resolved->text ? *resolved->text : content_;
}

bool QMItem::isSameEntry(const QMItem& other) const {
    if (uuid_ == other.uuid_) return true;
    if (type_ != other.type_) return false;
    const auto mine = resolvedAddress(), theirs = other.resolvedAddress();
    return (mine->text ? *mine->text : content_) == (theirs->text ? *theirs->text : other.content_);
}

std::optional<std::string> QMItem::historyKey() const {
    if (type_ != "url") return std::nullopt;
    const auto resolved = resolveItemAddress(content_);
    if (!resolved) return std::nullopt;
    const auto url = Url::parse(*resolved);
    if (!url) return std::nullopt;
    return SystemService::historyKey(*url);
}

std::optional<std::string> SystemService::historyKey(const Url& url) {
    if (!url.isWeb() || url.host().empty()) return std::nullopt;
    return resolveItemAddress(url.str());
}

bool QMItem::isHistoryEntry(std::optional<Date> olderThan) const {
    if (!historyKey()) return false;
    if (!olderThan) return true;
    if (!lastVisitedAt) return false;
    return *lastVisitedAt < *olderThan;
}

OrderedJson JsonCoding<QMItemRef>::encode(const QMItemRef& item) {
    OrderedJson json = OrderedJson::object();
    json["uuid"] = item->uuid();
    json["type"] = item->type();
    json["content"] = item->content();
    if (item->title) json["title"] = *item->title;
    if (item->lastVisitedAt) json["lastVisitedAt"] = stored_json::dateValue(*item->lastVisitedAt);
    if (item->alwaysOnTop) json["alwaysOnTop"] = *item->alwaysOnTop;
    if (item->windowStyle) json["windowStyle"] = rawValue(*item->windowStyle);
    if (item->cacheOffline) json["cacheOffline"] = *item->cacheOffline;
    if (item->isolatedCookies) json["isolatedCookies"] = *item->isolatedCookies;
    if (item->dataStoreID) json["dataStoreID"] = *item->dataStoreID;
    return json;
}

template <>
std::string encodeStored<std::vector<QMItemRef>>(const std::vector<QMItemRef>& items) {
    // Room for the usual item (keys, a date, its texts) up front: growing a 20 MB text copies it.
    std::size_t expected = 2;
    for (const auto& item : items) {
        expected += 100 + item->uuid().size() + item->type().size() + item->content().size() + (item->title ? item->title->size() : 0) +
                    (item->dataStoreID ? item->dataStoreID->size() + 16 : 0) + (item->windowStyle ? 40 : 0);
    }
    std::string text;
    text.reserve(expected);
    prepareMemoryForWriting(text.data(), text.capacity());
    StoredJsonWriter writer(text);
    writer.beginArray();
    for (const auto& item : items) {
        writer.beginObject();
        writer.key("uuid");
        writer.string(item->uuid());
        writer.key("type");
        writer.string(item->type());
        writer.key("content");
        writer.string(item->content());
        if (item->title) {
            writer.key("title");
            writer.string(*item->title);
        }
        if (item->lastVisitedAt) {
            writer.key("lastVisitedAt");
            writer.date(*item->lastVisitedAt);
        }
        if (item->alwaysOnTop) {
            writer.key("alwaysOnTop");
            writer.boolean(*item->alwaysOnTop);
        }
        if (item->windowStyle) {
            writer.key("windowStyle");
            writer.string(rawValue(*item->windowStyle));
        }
        if (item->cacheOffline) {
            writer.key("cacheOffline");
            writer.boolean(*item->cacheOffline);
        }
        if (item->isolatedCookies) {
            writer.key("isolatedCookies");
            writer.boolean(*item->isolatedCookies);
        }
        if (item->dataStoreID) {
            writer.key("dataStoreID");
            writer.string(*item->dataStoreID);
        }
        writer.endObject();
    }
    writer.endArray();
    return text;
}

template <>
Result<std::vector<QMItemRef>> decodeStored<std::vector<QMItemRef>>(std::string_view bytes) {
    if (auto items = parseItemListQuickly(bytes)) return std::move(*items);
    return decodeStoredThroughTree<std::vector<QMItemRef>>(bytes);
}

QMItemRef JsonCoding<QMItemRef>::decode(const nlohmann::json& json) {
    using namespace stored_json;
    object(json, "item");
    auto item = std::make_shared<QMItem>(requiredString(json, "uuid"), requiredString(json, "type"), requiredString(json, "content"));
    item->title = optionalString(json, "title");
    item->lastVisitedAt = optionalDate(json, "lastVisitedAt");
    item->alwaysOnTop = optionalBool(json, "alwaysOnTop");
    if (auto style = optionalString(json, "windowStyle")) {
        item->windowStyle = windowStyleFromRawValue(*style);
        if (!item->windowStyle) throw JsonDecodeError("unknown window style \"" + *style + "\"");
    }
    item->cacheOffline = optionalBool(json, "cacheOffline");
    item->isolatedCookies = optionalBool(json, "isolatedCookies");
    item->dataStoreID = optionalString(json, "dataStoreID");
    return item;
}

Url requiredUrl(const nlohmann::json& object, const char* key) {
    const auto text = stored_json::requiredString(object, key);
    auto url = Url::parse(text);
    if (!url) throw JsonDecodeError(std::string("invalid URL for key \"") + key + "\"");
    return *url;
}

OrderedJson JsonCoding<SystemService::AppSnapshot>::encode(const SystemService::AppSnapshot& snapshot) {
    OrderedJson json = OrderedJson::object();
    json["html"] = snapshot.html;
    json["url"] = snapshot.url.str();
    json["entryURL"] = snapshot.entryURL.str();
    return json;
}

SystemService::AppSnapshot JsonCoding<SystemService::AppSnapshot>::decode(const nlohmann::json& json) {
    stored_json::object(json, "snapshot");
    return {stored_json::requiredString(json, "html"), requiredUrl(json, "url"), requiredUrl(json, "entryURL")};
}

}  // namespace quenmar
