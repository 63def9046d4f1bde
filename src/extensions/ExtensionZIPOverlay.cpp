#include "extensions/ExtensionZIPOverlay.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "extensions/ExtensionFailure.h"

namespace quenmar {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kEndSearchWindow = 22 + 65'535;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint16_t kDataDescriptorFlag = 1u << 3;
constexpr std::uint16_t kEncryptedFlag = 1u << 0;
constexpr std::uint16_t kUtf8Flag = 0x0800;

std::uint16_t u16(const std::string& data, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8);
}

std::uint32_t u32(const std::string& data, std::size_t at) {
    return static_cast<std::uint32_t>(u16(data, at)) | static_cast<std::uint32_t>(u16(data, at + 2)) << 16;
}

void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const char* text, std::size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        std::uint32_t codePoint;
        std::uint32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, codePoint = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, codePoint = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, codePoint = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (length - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            codePoint = codePoint << 6 | (bytes[i + k] & 0x3F);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

Status walkExtraField(const std::string& data, std::size_t begin, std::size_t length) {
    std::size_t position = begin;
    const std::size_t end = begin + length;
    while (position < end) {
        if (end - position < 4) return ExtensionZIPOverlay::failure("truncated ZIP extra field");
        const std::uint16_t headerId = u16(data, position);
        const std::size_t dataSize = u16(data, position + 2);
        if (headerId == 0x0001 || dataSize > end - position - 4) return ExtensionZIPOverlay::failure("ZIP64 or truncated ZIP extra field");
        position += 4 + dataSize;
    }
    return success();
}

std::uint32_t crc32Of(const std::string& bytes) {
    return static_cast<std::uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

class InflateStream {
public:
    InflateStream() { std::memset(&stream_, 0, sizeof stream_); }
    ~InflateStream() {
        if (initialized_) inflateEnd(&stream_);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    bool initialize() {
        initialized_ = inflateInit2(&stream_, -15) == Z_OK;
        return initialized_;
    }
    z_stream& get() { return stream_; }

private:
    z_stream stream_;
    bool initialized_ = false;
};

}  // namespace

Error ExtensionZIPOverlay::failure(const std::string& reason) {
    return extensionFailure(ExtensionFailureCode::invalidArchive, "The extension ZIP archive is invalid: " + reason);
}

Result<std::string> ExtensionZIPOverlay::normalizedPath(const std::string& name) {
    const Error invalid = failure("invalid resource path");
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return invalid;
    std::string result = name;
    if (result.back() == '/') result.pop_back();
    if (result.empty()) return invalid;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = result.find('/', start);
        const std::string piece = result.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (piece.empty() || piece == "." || piece == "..") return invalid;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return result;
}

Result<ExtensionZIPOverlay::Directory> ExtensionZIPOverlay::directory(std::string archive) {
    return directory(std::make_shared<const std::string>(std::move(archive)));
}

Result<ExtensionZIPOverlay::Directory> ExtensionZIPOverlay::directory(std::shared_ptr<const std::string> archive) {
    if (!archive) archive = std::make_shared<const std::string>();
    const std::string& data = *archive;
    const std::size_t size = data.size();
    if (size < kEndRecordSize || size > kMaximumArchiveSize) return failure("unsupported archive size");

    // The end record is the highest signature whose comment reaches exactly to the end of the archive.
    std::optional<std::size_t> endRecord;
    const std::size_t lowest = size > kEndSearchWindow ? size - kEndSearchWindow : 0;
    for (std::size_t position = size - kEndRecordSize + 1; position-- > lowest;) {
        if (u32(data, position) == kEndSignature && position + kEndRecordSize + u16(data, position + 20) == size) {
            endRecord = position;
            break;
        }
    }
    if (!endRecord) return failure("missing end record");
    const std::size_t eocd = *endRecord;

    const std::uint16_t thisDisk = u16(data, eocd + 4);
    const std::uint16_t centralDisk = u16(data, eocd + 6);
    const std::uint16_t entriesOnDisk = u16(data, eocd + 8);
    const std::uint16_t totalEntries = u16(data, eocd + 10);
    const std::uint32_t centralSize = u32(data, eocd + 12);
    const std::uint32_t centralOffset = u32(data, eocd + 16);
    if (thisDisk != 0 || centralDisk != 0 || totalEntries > kMaximumEntries || entriesOnDisk != totalEntries || centralSize == kZip64Marker ||
        centralOffset == kZip64Marker || centralOffset > eocd || centralSize != eocd - centralOffset) {
        return failure("multi-disk, ZIP64, or inconsistent central directory");
    }

    Directory directory;
    directory.data = archive;
    directory.endRecordOffset = eocd;
    directory.centralDirectoryOffset = centralOffset;
    directory.entries.reserve(totalEntries);

    std::size_t position = centralOffset;
    for (std::size_t index = 0; index < totalEntries; ++index) {
        if (eocd < kCentralRecordSize || position > eocd - kCentralRecordSize || u32(data, position) != kCentralSignature) {
            return failure("truncated central entry");
        }
        const std::size_t nameLength = u16(data, position + 28);
        const std::size_t extraLength = u16(data, position + 30);
        const std::size_t commentLength = u16(data, position + 32);
        const std::size_t recordLength = kCentralRecordSize + nameLength + extraLength + commentLength;
        if (recordLength > eocd - position) return failure("truncated central entry name or metadata");

        const std::size_t nameOffset = position + kCentralRecordSize;
        if (!isValidUtf8(data.data() + nameOffset, nameLength)) return failure("non-UTF-8 resource name");
        std::string name = data.substr(nameOffset, nameLength);
        auto normalized = normalizedPath(name);
        if (!normalized) return normalized.error();
        const bool newName = directory.names.insert(name).second;
        const bool newNormalized = directory.normalizedNames.insert(*normalized).second;
        if (!newName || !newNormalized) return failure("duplicate resource name");

        if (auto walked = walkExtraField(data, nameOffset + nameLength, extraLength); !walked) return walked.error();

        const std::uint16_t centralFlags = u16(data, position + 8);
        const std::uint16_t centralMethod = u16(data, position + 10);
        const std::uint32_t centralCrc = u32(data, position + 16);
        const std::uint32_t compressedSize = u32(data, position + 20);
        const std::uint32_t uncompressedSize = u32(data, position + 24);
        const std::uint16_t diskStart = u16(data, position + 34);
        const std::uint32_t localOffset = u32(data, position + 42);
        if (diskStart != 0 || compressedSize == kZip64Marker || uncompressedSize == kZip64Marker || localOffset == kZip64Marker ||
            centralOffset < kLocalHeaderSize || localOffset > centralOffset - kLocalHeaderSize || u32(data, localOffset) != kLocalSignature) {
            return failure("invalid local entry offset or ZIP64 entry");
        }

        const std::size_t localNameLength = u16(data, localOffset + 26);
        const std::size_t localExtraLength = u16(data, localOffset + 28);
        const std::size_t localHeaderLength = kLocalHeaderSize + localNameLength + localExtraLength;
        // All terms are below 2^33, so the sum cannot wrap.
        const std::uint64_t localEnd = std::uint64_t{localOffset} + localHeaderLength + compressedSize;
        if (localEnd > centralOffset || localNameLength != nameLength ||
            data.compare(localOffset + kLocalHeaderSize, nameLength, data, nameOffset, nameLength) != 0 ||
            u16(data, localOffset + 6) != centralFlags || u16(data, localOffset + 8) != centralMethod) {
            return failure("inconsistent or truncated local entry");
        }

        if (auto walked = walkExtraField(data, localOffset + kLocalHeaderSize + localNameLength, localExtraLength); !walked) return walked.error();

        const bool hasDescriptor = (centralFlags & kDataDescriptorFlag) != 0;
        const std::pair<std::uint32_t, std::uint32_t> pairs[] = {
            {u32(data, localOffset + 14), centralCrc},
            {u32(data, localOffset + 18), compressedSize},
            {u32(data, localOffset + 22), uncompressedSize},
        };
        for (const auto& [local, central] : pairs) {
            if (local != central && !(local == 0 && hasDescriptor)) return failure("inconsistent local entry size or checksum");
        }

        directory.entries.push_back(Entry{std::move(name), Span{position, position + recordLength}, Span{localOffset, static_cast<std::size_t>(localEnd)}});
        position += recordLength;
    }
    if (position != eocd) return failure("central directory count does not match its size");

    std::vector<Span> spans;
    spans.reserve(directory.entries.size());
    for (const auto& entry : directory.entries) spans.push_back(entry.local);
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].begin < spans[i - 1].end) return failure("overlapping local entries");
    }
    return directory;
}

Result<std::optional<std::string>> ExtensionZIPOverlay::resource(const std::string& name, const Directory& directory, std::int64_t limit) {
    if (auto checked = normalizedPath(name); !checked) return checked.error();
    if (limit < 0 || limit > kMaximumResourceSize) return failure("invalid resource size limit");
    if (!directory.data) return std::optional<std::string>();
    const std::string& data = *directory.data;

    const auto found = std::find_if(directory.entries.begin(), directory.entries.end(), [&](const Entry& entry) { return entry.name == name; });
    if (found == directory.entries.end()) return std::optional<std::string>();
    const Entry& entry = *found;

    const std::uint16_t flags = u16(data, entry.central.begin + 8);
    const std::uint16_t method = u16(data, entry.central.begin + 10);
    const std::uint32_t expectedCrc = u32(data, entry.central.begin + 16);
    const std::uint32_t uncompressedSize = u32(data, entry.central.begin + 24);
    if (std::int64_t{uncompressedSize} > limit || (flags & kEncryptedFlag) != 0) return failure("encrypted or oversized resource");

    const std::size_t payloadBegin = entry.local.begin + kLocalHeaderSize + u16(data, entry.local.begin + 26) + u16(data, entry.local.begin + 28);
    const std::size_t payloadLength = entry.local.end - payloadBegin;

    std::string result;
    if (method == 0) {
        if (payloadLength != uncompressedSize) return failure("stored resource size mismatch");
        result.assign(data, payloadBegin, payloadLength);
    } else if (method == 8) {
        InflateStream inflater;
        if (!inflater.initialize()) return failure("could not initialize resource decompression");
        result.resize(uncompressedSize);
        // zlib refuses a null output pointer even when no output is expected.
        char unused = 0;
        z_stream& stream = inflater.get();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + payloadBegin));
        stream.avail_in = static_cast<uInt>(payloadLength);
        stream.next_out = reinterpret_cast<Bytef*>(result.empty() ? &unused : result.data());
        stream.avail_out = static_cast<uInt>(result.size());
        const int status = inflate(&stream, Z_FINISH);
        if (status != Z_STREAM_END || stream.total_out != uncompressedSize || stream.total_in != payloadLength) {
            return failure("incomplete or inconsistent compressed resource");
        }
    } else {
        return failure("unsupported resource compression");
    }
    if (crc32Of(result) != expectedCrc) return failure("resource checksum mismatch");
    return std::optional<std::string>(std::move(result));
}

Result<std::string> ExtensionZIPOverlay::rewrite(const Directory& directory, const std::map<std::string, std::string>& replacing) {
    static const std::string empty;
    const std::string& data = directory.data ? *directory.data : empty;
    if (!directory.data || directory.endRecordOffset + kEndRecordSize > data.size()) return failure("missing end record");

    std::set<std::string> replacementNormalizedNames;
    for (const auto& [name, bytes] : replacing) {
        auto normalized = normalizedPath(name);
        if (!normalized) return normalized.error();
        const bool isFolder = name.back() == '/';
        if (name.size() >= 65'536 || !isValidUtf8(name.data(), name.size()) || !replacementNormalizedNames.insert(*normalized).second || bytes.size() > std::size_t{kMaximumResourceSize} ||
            (isFolder && !bytes.empty())) {
            return failure("invalid replacement resource");
        }
        if (directory.normalizedNames.count(*normalized) && !directory.names.count(name)) return failure("replacement resource name collision");
    }

    std::vector<const Entry*> kept;
    kept.reserve(directory.entries.size());
    for (const auto& entry : directory.entries) {
        if (!replacing.count(entry.name)) kept.push_back(&entry);
    }
    if (kept.size() + replacing.size() > kMaximumEntries) return failure("too many resources");

    const std::size_t commentLength = u16(data, directory.endRecordOffset + 20);
    std::uint64_t newSize = std::uint64_t{directory.centralDirectoryOffset} + kEndRecordSize + commentLength;
    for (const Entry* entry : kept) newSize += entry->central.size();
    if (newSize > kMaximumResultSize) return failure("result exceeds size limit");
    for (const auto& [name, bytes] : replacing) {
        if (bytes.size() > kMaximumResultSize - newSize) return failure("result exceeds size limit");
        newSize += 76 + 2 * std::uint64_t{name.size()} + bytes.size();
        if (newSize > kMaximumResultSize) return failure("result exceeds size limit");
    }

    std::string output;
    output.reserve(static_cast<std::size_t>(newSize));
    output.append(data, 0, directory.centralDirectoryOffset);

    struct Written {
        const std::string* name;
        std::uint32_t crc;
        std::uint32_t size;
        std::uint32_t localOffset;
    };
    std::vector<Written> written;
    written.reserve(replacing.size());
    for (const auto& [name, bytes] : replacing) {  // std::map: ascending byte order
        const std::uint32_t crc = crc32Of(bytes);
        const auto localOffset = static_cast<std::uint32_t>(output.size());
        put32(output, kLocalSignature);
        put16(output, 20);
        put16(output, kUtf8Flag);
        put16(output, 0);
        put16(output, 0);
        put16(output, 0x0021);
        put32(output, crc);
        put32(output, static_cast<std::uint32_t>(bytes.size()));
        put32(output, static_cast<std::uint32_t>(bytes.size()));
        put16(output, static_cast<std::uint32_t>(name.size()));
        put16(output, 0);
        output += name;
        output += bytes;
        written.push_back(Written{&name, crc, static_cast<std::uint32_t>(bytes.size()), localOffset});
    }

    const std::size_t centralOffset = output.size();
    for (const Entry* entry : kept) output.append(data, entry->central.begin, entry->central.size());
    for (const auto& item : written) {
        put32(output, kCentralSignature);
        put16(output, 20);
        put16(output, 20);
        put16(output, kUtf8Flag);
        put16(output, 0);
        put16(output, 0);
        put16(output, 0x0021);
        put32(output, item.crc);
        put32(output, item.size);
        put32(output, item.size);
        put16(output, static_cast<std::uint32_t>(item.name->size()));
        put16(output, 0);
        put16(output, 0);
        put16(output, 0);
        put16(output, 0);
        put32(output, item.name->back() == '/' ? 0x10 : 0);
        put32(output, item.localOffset);
        output += *item.name;
    }
    const std::size_t centralSize = output.size() - centralOffset;
    const auto count = static_cast<std::uint32_t>(kept.size() + written.size());
    put32(output, kEndSignature);
    put16(output, 0);
    put16(output, 0);
    put16(output, count);
    put16(output, count);
    put32(output, static_cast<std::uint32_t>(centralSize));
    put32(output, static_cast<std::uint32_t>(centralOffset));
    put16(output, static_cast<std::uint32_t>(commentLength));
    output.append(data, directory.endRecordOffset + kEndRecordSize, commentLength);
    return output;
}

}  // namespace quenmar
