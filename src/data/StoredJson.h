#pragma once
// Coding of the records kept in the data folder: compact JSON with keys in record order, optional
// fields left out when absent, null read as absent, unknown keys ignored; a missing required key or a
// value of the wrong type makes the whole document undecodable.
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Scheduler.h"

namespace quenmar {

using OrderedJson = nlohmann::ordered_json;

// Raised by the field readers; turned into an error value where a document is decoded.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace stored_json {
// A JSON object, or a JsonDecodeError naming what was expected.
const nlohmann::json& object(const nlohmann::json& value, const char* what);
const nlohmann::json& array(const nlohmann::json& value, const char* what);
// Present when the key is there and not null; a JsonDecodeError when required and absent.
const nlohmann::json* field(const nlohmann::json& object, const char* key, bool required);

std::string requiredString(const nlohmann::json& object, const char* key);
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key);
std::optional<bool> optionalBool(const nlohmann::json& object, const char* key);
std::int64_t requiredInteger(const nlohmann::json& object, const char* key);
std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, const char* key);
// Dates are seconds since 2001-01-01 00:00:00 UTC.
std::optional<Date> optionalDate(const nlohmann::json& object, const char* key);
OrderedJson dateValue(Date date);

// Compact text; invalid UTF-8 in a string is replaced rather than failing the whole store.
std::string dump(const OrderedJson& value);
Result<nlohmann::json> parse(std::string_view bytes);
}  // namespace stored_json

// The coding of a stored value type; specialised by each record.
//   static OrderedJson encode(const T&);
//   static T decode(const nlohmann::json&);   // throws JsonDecodeError
template <typename T>
struct JsonCoding;

template <typename T>
struct JsonCoding<std::vector<T>> {
    static OrderedJson encode(const std::vector<T>& values) {
        OrderedJson array = OrderedJson::array();
        for (const auto& value : values) array.push_back(JsonCoding<T>::encode(value));
        return array;
    }
    static std::vector<T> decode(const nlohmann::json& json) {
        std::vector<T> values;
        for (const auto& element : stored_json::array(json, "list")) values.push_back(JsonCoding<T>::decode(element));
        return values;
    }
};

template <typename T>
std::string encodeStored(const T& value) {
    return stored_json::dump(JsonCoding<T>::encode(value));
}

// The bytes a save writes: a text of its own, or one the encoder keeps for its next encoding on this
// thread (read it before that), which spares a large store a fresh buffer and a copy on every save.
struct StoredText {
    std::string owned;
    const std::string* kept = nullptr;
    const std::string& bytes() const { return kept ? *kept : owned; }
};

template <typename T>
StoredText encodeStoredText(const T& value) {
    return StoredText{encodeStored(value)};
}

template <typename T>
Result<T> decodeStoredThroughTree(std::string_view bytes) {
    QM_TRY(auto json, stored_json::parse(bytes));
    try {
        return JsonCoding<T>::decode(json);
    } catch (const JsonDecodeError& error) {
        return failure(std::string("The data is not in the expected format: ") + error.what());
    } catch (const nlohmann::json::exception& error) {
        return failure(std::string("The data is not in the expected format: ") + error.what());
    }
}

template <typename T>
Result<T> decodeStored(std::string_view bytes) {
    return decodeStoredThroughTree<T>(bytes);
}

}  // namespace quenmar
