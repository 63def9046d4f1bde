/*
 * Reads typed values out of parsed JSON and turns values back into compact text. The typed readers
 * fetch their value through field(), which treats a missing key and a null alike, and then check
 * its type. They report trouble by throwing JsonDecodeError, while parse() returns a failure;
 * decodeStoredThroughTree() calls parse() first and turns a throw from the readers into the same
 * kind of failure. Nothing is kept between calls.
 */
#include "data/StoredJson.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/JsonConventions.h"

namespace quenmar::stored_json {

const nlohmann::json& object(const nlohmann::json& value, const char* what) {
    if (!value.is_object()) throw JsonDecodeError(std::string("expected an object for ") + what);
    return value;
}

const nlohmann::json& array(const nlohmann::json& value, const char* what) {
    if (!value.is_array()) throw JsonDecodeError(std::string("expected an array for ") + what);
    return value;
}

// The returned pointer refers into the given object, so it must not outlive it. On a value that is
// not an object, find() gives end(), which reads as a missing key.
const nlohmann::json* field(const nlohmann::json& object, const char* key, bool required) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        if (required) throw JsonDecodeError(std::string("missing value for key \"") + key + "\"");
        return nullptr;
    }
    return &*found;
}

namespace {
// Being [[noreturn]] lets integerOf() end on this call without a return value.
[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw JsonDecodeError(std::string("expected ") + expected + " for key \"" + key + "\"");
}

std::int64_t integerOf(const nlohmann::json& value, const char* key) {
    if (value.is_number_integer()) {
        // An unsigned value above 9223372036854775807 would turn negative in the conversion below,
        // so it is refused.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            wrongType(key, "a 64-bit integer");
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // A number with a fraction part of zero ("2.0") still names an integer.
        const double number = value.get<double>();
        // The 9.2e18 bound lies just under 2^63 (about 9.223e18), which keeps the cast defined. So
        // 2.0 gives 2, while 2.5 and 1e19 are refused.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.2e18) return static_cast<std::int64_t>(number);
    }
    wrongType(key, "an integer");
}
}  // namespace

std::string requiredString(const nlohmann::json& object, const char* key) {
    const auto* value = field(object, key, true);
    if (!value->is_string()) wrongType(key, "a string");
    return value->get<std::string>();
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    const auto* value = field(object, key, false);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrongType(key, "a string");
    return value->get<std::string>();
}

std::optional<bool> optionalBool(const nlohmann::json& object, const char* key) {
    const auto* value = field(object, key, false);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) wrongType(key, "a Boolean");
    return value->get<bool>();
}

std::int64_t requiredInteger(const nlohmann::json& object, const char* key) { return integerOf(*field(object, key, true), key); }

std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, const char* key) {
    const auto* value = field(object, key, false);
    if (!value) return std::nullopt;
    return integerOf(*value, key);
}

// A finite date out of range is pulled to the nearest limit instead of being refused: 1e10 becomes
// 8e9, which is about 8.98e9 seconds after 1970 and still fits 64-bit nanoseconds.
std::optional<Date> optionalDate(const nlohmann::json& object, const char* key) {
    const auto* value = field(object, key, false);
    if (!value) return std::nullopt;
    if (!value->is_number()) wrongType(key, "a number");
    const double seconds = value->get<double>();
    if (!std::isfinite(seconds)) wrongType(key, "a date");
    // Dates are kept in nanoseconds, which reach about 290 years either side of 1970.
    return fromReferenceSeconds(std::clamp(seconds, -2.8e9, 8e9));
}

// The 9e15 bound stays below 2^53, up to which a double holds whole numbers exactly.
// StoredJsonWriter::date() makes the same test, and the two must agree for both to write the same
// text.
OrderedJson dateValue(Date date) {
    const double seconds = toReferenceSeconds(date);
    // Whole seconds stay integers in the text, as the platform encoder writes them.
    if (std::trunc(seconds) == seconds && std::fabs(seconds) < 9e15) return static_cast<std::int64_t>(seconds);
    return seconds;
}

std::string dump(const OrderedJson& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

Result<nlohmann::json> parse(std::string_view bytes) {
    // With exceptions turned off, malformed text comes back as a discarded value, which has to be
    // tested before use.
    auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded()) return failure("The data is not valid JSON.");
    return json;
}

}  // namespace quenmar::stored_json
