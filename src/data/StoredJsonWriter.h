#pragma once
// Writes compact JSON text straight to a string, with the same bytes as dumping the equivalent
// OrderedJson (keys in call order, the same escaping, invalid UTF-8 replaced), without building a tree:
// large stores are written often.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Scheduler.h"

namespace quenmar {

class StoredJsonWriter {
public:
    explicit StoredJsonWriter(std::string& out) : out_(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(std::string_view name);

    void string(std::string_view text);
    void integer(std::int64_t value);
    void number(double value);
    void boolean(bool value);
    // Seconds since 2001-01-01 00:00:00 UTC; whole seconds as an integer.
    void date(Date date);

private:
    void open(char bracket);
    void close(char bracket);
    void separate();

    std::string& out_;
    bool needsComma_ = false;
};

}  // namespace quenmar
