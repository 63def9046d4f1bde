#include "data/QMItem.h"

#include <glib.h>

#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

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

bool QMItem::hasAddress(std::string_view address) const {
    const auto resolved = resolvedAddress();
    return (resolved->text ? *resolved->text : content_) == address;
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

namespace {

// What an item's encoding holds besides its texts: which optional fields it has, their values, its date.
struct ItemShape {
    std::uint32_t fields = 0;
    Date::rep visited = 0;
    bool operator==(const ItemShape&) const = default;
};

ItemShape shapeOf(const QMItem& item) {
    ItemShape shape;
    std::uint32_t bit = 1;
    const auto flag = [&](bool on) {
        if (on) shape.fields |= bit;
        bit <<= 1;
    };
    flag(item.title.has_value());
    flag(item.lastVisitedAt.has_value());
    flag(item.alwaysOnTop.has_value());
    flag(item.alwaysOnTop.value_or(false));
    flag(item.windowStyle.has_value());
    if (item.windowStyle) shape.fields |= (static_cast<std::uint32_t>(*item.windowStyle) + 1) << 16;
    flag(item.cacheOffline.has_value());
    flag(item.cacheOffline.value_or(false));
    flag(item.isolatedCookies.has_value());
    flag(item.isolatedCookies.value_or(false));
    flag(item.dataStoreID.has_value());
    if (item.lastVisitedAt) shape.visited = item.lastVisitedAt->time_since_epoch().count();
    return shape;
}

constexpr std::size_t kItemTexts = 5;

// The texts whose bytes an item's encoding holds as they are, in the encoding's order; absent ones empty.
std::array<std::string_view, kItemTexts> textsOf(const QMItem& item) {
    return {item.uuid(), item.type(), item.content(), item.title ? std::string_view(*item.title) : std::string_view(),
            item.dataStoreID ? std::string_view(*item.dataStoreID) : std::string_view()};
}

// One item's encoding within the text last written, with what it was made from: another item with the same
// shape and the same texts encodes to the same bytes. Only items whose texts needed no escaping are kept, so
// that their texts stand in the encoding as they are and can be compared there.
struct EncodedItem {
    const QMItem* item = nullptr;  // where to look first; the comparison decides
    std::uint32_t offset = 0, length = 0;
    std::array<std::uint32_t, kItemTexts> textOffsets {}, textSizes {};
    ItemShape shape;
};

// The last item list written on this thread, for the next write of it (the history writer's thread
// rewrites 100,000 items for every visit; almost all are as they were).
struct ItemListEncodingMemo {
    std::string text;
    // The text before last, for its room: the next write goes there.
    std::string spareText;
    // The records before these, kept for their room: the next write's go there.
    std::vector<EncodedItem> spareItems;
    std::vector<EncodedItem> items;
};

ItemListEncodingMemo& encodingMemo() {
    thread_local ItemListEncodingMemo memo;
    return memo;
}

bool isEncodingOf(const EncodedItem& encoded, const std::string& text, const QMItem& item) {
    if (!(encoded.shape == shapeOf(item))) return false;
    const auto texts = textsOf(item);
    for (std::size_t i = 0; i < kItemTexts; ++i) {
        if (texts[i].size() != encoded.textSizes[i]) return false;
        if (texts[i].empty()) continue;
        if (std::memcmp(text.data() + encoded.offset + encoded.textOffsets[i], texts[i].data(), texts[i].size()) != 0) return false;
    }
    return true;
}

// Writes the item's object; answers its record when all its texts went out as they are.
std::optional<EncodedItem> encodeItem(const QMItem& item, std::string& text) {
    const std::size_t start = text.size();
    EncodedItem encoded;
    bool verbatim = true;
    StoredJsonWriter writer(text);
    const auto string = [&](std::string_view value, std::size_t slot) {
        const std::size_t before = text.size();
        writer.string(value);
        verbatim = verbatim && text.size() - before == value.size() + 2;
        encoded.textOffsets[slot] = static_cast<std::uint32_t>(before + 1 - start);
        encoded.textSizes[slot] = static_cast<std::uint32_t>(value.size());
    };
    writer.beginObject();
    writer.key("uuid");
    string(item.uuid(), 0);
    writer.key("type");
    string(item.type(), 1);
    writer.key("content");
    string(item.content(), 2);
    if (item.title) {
        writer.key("title");
        string(*item.title, 3);
    }
    if (item.lastVisitedAt) {
        writer.key("lastVisitedAt");
        writer.date(*item.lastVisitedAt);
    }
    if (item.alwaysOnTop) {
        writer.key("alwaysOnTop");
        writer.boolean(*item.alwaysOnTop);
    }
    if (item.windowStyle) {
        writer.key("windowStyle");
        writer.string(rawValue(*item.windowStyle));
    }
    if (item.cacheOffline) {
        writer.key("cacheOffline");
        writer.boolean(*item.cacheOffline);
    }
    if (item.isolatedCookies) {
        writer.key("isolatedCookies");
        writer.boolean(*item.isolatedCookies);
    }
    if (item.dataStoreID) {
        writer.key("dataStoreID");
        string(*item.dataStoreID, 4);
    }
    writer.endObject();
    if (!verbatim || text.size() - start > UINT32_MAX) return std::nullopt;
    encoded.item = &item;
    encoded.offset = static_cast<std::uint32_t>(start);
    encoded.length = static_cast<std::uint32_t>(text.size() - start);
    encoded.shape = shapeOf(item);
    return encoded;
}

}  // namespace

namespace {

// The bytes a list takes at most, roughly: room for the usual item (keys, a date, its texts).
std::size_t expectedItemListSize(const std::vector<QMItemRef>& items) {
    std::size_t expected = 2;
    for (const auto& item : items) {
        expected += 100 + item->uuid().size() + item->type().size() + item->content().size() + (item->title ? item->title->size() : 0) +
                    (item->dataStoreID ? item->dataStoreID->size() + 16 : 0) + (item->windowStyle ? 40 : 0);
    }
    return expected;
}

// Writes the list into `text` (with room made), taking the items unchanged since the memo's list from
// its text; the memo's records then describe `text`, and its text is left for the caller to replace.
void encodeItemListInto(const std::vector<QMItemRef>& items, std::string& text) {
    auto& memo = encodingMemo();
    // The records of the write before last, for their room.
    auto& encodedItems = memo.spareItems;
    encodedItems.clear();
    if (encodedItems.capacity() < items.size()) {
        std::vector<EncodedItem> room;
        room.reserve(items.size() + items.size() / 8);
        prepareMemoryForWriting(room.data(), room.capacity() * sizeof(EncodedItem));
        encodedItems = std::move(room);
    }
    // A visit puts one item in front and takes out another: the rest follow in the order they had, so the
    // memo is walked along with the list, and searched by item only where the walk loses its place.
    std::size_t next = 0, misses = 0, searchMisses = 0, searchHits = 0;
    constexpr std::size_t kMissesBeforeSearch = 16;
    std::unordered_map<const QMItem*, std::size_t> memoPlaces;
    const auto findInMemo = [&](const QMItem* item) -> const EncodedItem* {
        auto& known = memo.items;
        for (std::size_t ahead = next; ahead < known.size() && ahead < next + 4; ++ahead) {
            if (known[ahead].item == item) return next = ahead + 1, &known[ahead];
        }
        // New items (a visit, a new title) are not in it at all: a search only once the walk keeps missing.
        if (known.empty() || ++misses <= kMissesBeforeSearch) return nullptr;
        if (memoPlaces.empty()) {
            memoPlaces.reserve(known.size());
            for (std::size_t i = 0; i < known.size(); ++i) memoPlaces.emplace(known[i].item, i);
        }
        const auto found = memoPlaces.find(item);
        if (found == memoPlaces.end()) {
            // Another list than the last one (or a different one now): the memo is no help for it.
            if (++searchMisses > kMissesBeforeSearch && searchMisses > searchHits) known.clear();
            return nullptr;
        }
        ++searchHits;
        next = found->second + 1;
        return &known[found->second];
    };
    text.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text.push_back(',');
        const QMItem& item = *items[i];
        if (const auto* known = findInMemo(&item); known && isEncodingOf(*known, memo.text, item)) {
            EncodedItem moved = *known;
            moved.item = &item;
            moved.offset = static_cast<std::uint32_t>(text.size());
            text.append(memo.text, known->offset, known->length);
            if (text.size() <= UINT32_MAX) encodedItems.push_back(moved);
            continue;
        }
        if (auto encoded = encodeItem(item, text); encoded && text.size() <= UINT32_MAX) encodedItems.push_back(*encoded);
    }
    text.push_back(']');
    std::swap(memo.items, encodedItems);
}

// Room for `size` bytes, its pages faulted in at once: one at a time costs more than the writing. With
// an eighth more, so that a list that grows by a visit now and then keeps its room.
void makeEncodingRoom(std::string& text, std::size_t size) {
    if (text.capacity() >= size) return;
    std::string room;
    room.reserve(size + size / 8);
    prepareMemoryForWriting(room.data(), room.capacity());
    text = std::move(room);
}

}  // namespace

template <>
StoredText encodeStoredText<std::vector<QMItemRef>>(const std::vector<QMItemRef>& items) {
    // The two texts take turns: the new one is written into the room of the one before last, whose pages
    // are already there, while the last one lends it the items that did not change.
    auto& memo = encodingMemo();
    auto& text = memo.spareText;
    text.clear();
    // Room up front: growing a 20 MB text copies it.
    makeEncodingRoom(text, expectedItemListSize(items));
    encodeItemListInto(items, text);
    std::swap(memo.text, memo.spareText);
    return StoredText{{}, &memo.text};
}

template <>
std::string encodeStored<std::vector<QMItemRef>>(const std::vector<QMItemRef>& items) {
    return encodeStoredText(items).bytes();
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
