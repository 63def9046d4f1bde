/*
 * Reads and rewrites ZIP archives without unpacking them to disk. directory finds the end record,
 * compares central entries with their local headers and stores their byte ranges; resource and
 * rewrite index by these ranges without checking them again, so they need a Directory that came
 * from there. resource extracts one entry and verifies its size and checksum. rewrite keeps the
 * bytes before the central directory, appends the replacements uncompressed and writes a new
 * central directory, so replaced data stays in the result but is no longer listed.
 */
#include "extensions/ExtensionZIPOverlay.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "extensions/ExtensionFailure.h"
#include "foundation/MemoryPages.h"

namespace quenmar {
namespace {

// ZIP numbers are little-endian, so this one stands in the file as the bytes 50 4B 03 04, "PK" and
// two more.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kEndRecordSize = 22;
// The comment after the end record has a 16-bit length, so the record starts at most 22 + 65,535 =
// 65,557 bytes before the end.
constexpr std::size_t kEndSearchWindow = 22 + 65'535;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// A 32-bit field with this value means that the real one is in a ZIP64 record; such archives are
// refused.
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
// With this flag the sizes and checksum follow the data, and the local header may hold zeros in
// their place.
constexpr std::uint16_t kDataDescriptorFlag = 1u << 3;
constexpr std::uint16_t kEncryptedFlag = 1u << 0;
constexpr std::uint16_t kUtf8Flag = 0x0800;

// Joins the bytes by hand, so alignment and host byte order do not matter: 34 12 gives 0x1234. The
// unsigned casts stop bytes from 0x80 up from being sign-extended. The caller makes sure that both
// bytes are in range.
std::uint16_t u16(const char* data, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8);
}

std::uint32_t u32(const char* data, std::size_t at) {
    return static_cast<std::uint32_t>(u16(data, at)) | static_cast<std::uint32_t>(u16(data, at + 2)) << 16;
}

// Writes the low 16 bits and drops higher ones silently, so a length has to be checked before it
// gets here.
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
        // The smallest code point that needs this many bytes; anything below it is an overlong
        // form. C0 AF decodes to 0x2F, which is under 0x80 and refused.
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
        // Checked before the continuation bytes are read: with one byte left and one extra needed,
        // 1 <= 1 ends it here.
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

// Steps through blocks of a 2-byte id, a 2-byte size and the data, which have to fill the length
// exactly: one block with 5 data bytes needs a length of 4 + 5 = 9. Callers pass the name length
// as begin, because the extra field follows the name.
Status walkExtraField(const char* data, std::size_t begin, std::size_t length) {
    std::size_t position = begin;
    const std::size_t end = begin + length;
    while (position < end) {
        if (end - position < 4) return ExtensionZIPOverlay::failure("truncated ZIP extra field");
        const std::uint16_t headerId = u16(data, position);
        const std::size_t dataSize = u16(data, position + 2);
        // Id 1 marks ZIP64 data. At least 4 bytes are left at this point, so the subtraction
        // cannot wrap.
        if (headerId == 0x0001 || dataSize > end - position - 4) return ExtensionZIPOverlay::failure("ZIP64 or truncated ZIP extra field");
        position += 4 + dataSize;
    }
    return success();
}

// The size is narrowed to zlib's uInt; rewrite compares it with kMaximumResourceSize before
// calling this.
std::uint32_t crc32Of(const std::string& bytes) {
    return static_cast<std::uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Owns zlib's state so that the early returns in resource free it. Copying is ruled out because
// the state may be freed once only.
class InflateStream {
public:
    InflateStream() { std::memset(&stream_, 0, sizeof stream_); }
    ~InflateStream() {
        if (initialized_) inflateEnd(&stream_);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    bool initialize() {
        // Negative window bits select raw deflate without a zlib header, the form in which ZIP
        // stores method 8.
        initialized_ = inflateInit2(&stream_, -15) == Z_OK;
        return initialized_;
    }
    z_stream& get() { return stream_; }

private:
    z_stream stream_;
    bool initialized_ = false;
};

// Reads the local headers, which lie in archive order, through one window instead of a read per header.
class LocalHeaderReader {
public:
    explicit LocalHeaderReader(const ZIPArchiveSource& source) : source_(source), all_(source.contiguous()) {}
    // The bytes at [offset, offset + length), valid until the next call; null when they cannot be read.
    const char* at(std::size_t offset, std::size_t length) {
        // Neither this branch nor the window arithmetic checks the range against the archive, so
        // directory tests the offsets before it calls.
        if (all_) return all_ + offset;
        // The window starts at the requested offset, so headers in ascending order share it: a
        // read at 1,000 loads up to 66,536, and one at 70,000 loads anew. A name with its extra
        // field can exceed 65,536 bytes, and the window grows for it.
        if (offset < windowBegin_ || offset + length > windowBegin_ + window_.size()) {
            const std::size_t wanted = std::min(std::max(length, kWindowSize), source_.size() - offset);
            window_.resize(wanted);
            if (!source_.read(offset, wanted, window_.data())) {
                // An empty window makes the next call read again instead of using half-filled
                // bytes.
                window_.clear();
                return nullptr;
            }
            windowBegin_ = offset;
        }
        return window_.data() + (offset - windowBegin_);
    }

private:
    static constexpr std::size_t kWindowSize = 65'536;
    const ZIPArchiveSource& source_;
    const char* all_;
    std::string window_;
    std::size_t windowBegin_ = 0;
};

// Serves as the size of one input piece, as the size of the output buffer and as the limit for
// inflating in place.
constexpr std::size_t kInflateChunkSize = 262'144;

// A resource built from pieces appended in order: the checksum is taken while each piece is still in cache,
// and the result is written once (no zero-filling pass first).
class ResourceBuilder {
public:
    explicit ResourceBuilder(std::size_t size) : size_(size) {}
    void append(const char* data, std::size_t length) {
        // Memory is reserved at the first piece and not in the constructor, so a resource that
        // comes through adopt costs no second buffer. Pieces up to the announced size then cause
        // no reallocation.
        if (bytes_.empty()) {
            bytes_.reserve(size_);
            prepareMemoryForWriting(bytes_.data(), bytes_.capacity());
        }
        crc_ = ::crc32_z(crc_, reinterpret_cast<const Bytef*>(data), length);
        bytes_.append(data, length);
    }
    // A whole resource made in one piece elsewhere.
    void adopt(std::string bytes) {
        // Continues the running checksum but replaces the bytes, so this belongs on a builder to
        // which nothing was appended.
        crc_ = ::crc32_z(crc_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
        bytes_ = std::move(bytes);
    }
    std::size_t size() const { return bytes_.size(); }
    std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }
    // Moves the bytes out, so it comes last; the checksum stays readable.
    std::string take() { return std::move(bytes_); }

private:
    std::size_t size_;
    std::string bytes_;
    uLong crc_ = ::crc32(0L, Z_NULL, 0);
};

}  // namespace

Error ExtensionZIPOverlay::failure(const std::string& reason) {
    return extensionFailure(ExtensionFailureCode::invalidArchive, "The extension ZIP archive is invalid: " + reason);
}

// Refuses bad names instead of repairing them, and drops one trailing slash. "a/" and "a" thus
// give the same text, which is how directory and rewrite notice that a folder and a file claim one
// name.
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
        // An empty piece comes from a doubled slash, as in "a//b".
        if (piece.empty() || piece == "." || piece == "..") return invalid;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return result;
}

// The overloads wrap their input until the one that takes a ZIPArchiveSource does the work.
Result<ExtensionZIPOverlay::Directory> ExtensionZIPOverlay::directory(std::string archive) {
    return directory(std::make_shared<const std::string>(std::move(archive)));
}

Result<ExtensionZIPOverlay::Directory> ExtensionZIPOverlay::directory(std::shared_ptr<const std::string> archive) {
    return directory(ZIPArchiveSource::ofBytes(std::move(archive)));
}

Result<ExtensionZIPOverlay::Directory> ExtensionZIPOverlay::openFile(const std::string& path) {
    QM_TRY(auto source, ZIPArchiveSource::ofFile(path, kMaximumArchiveSize));
    return directory(std::move(source));
}

// Works in three stages: find the end record, walk the central entries along with their local
// headers, then test the local ranges for overlap. The first defect ends it, so a Directory comes
// out complete or not at all.
Result<ExtensionZIPOverlay::Directory> ExtensionZIPOverlay::directory(std::shared_ptr<const ZIPArchiveSource> archive) {
    if (!archive) archive = ZIPArchiveSource::ofBytes(nullptr);
    const std::size_t size = archive->size();
    if (size < kEndRecordSize || size > kMaximumArchiveSize) return failure("unsupported archive size");
    const Error unreadable = failure("the archive could not be read");

    // The end record is the highest signature whose comment reaches exactly to the end of the archive.
    const std::size_t lowest = size > kEndSearchWindow ? size - kEndSearchWindow : 0;
    std::string endWindow(size - lowest, '\0');
    if (!archive->read(lowest, endWindow.size(), endWindow.data())) return unreadable;
    std::optional<std::size_t> endRecord;
    // The condition decrements before the body runs, hence the + 1: a window of 22 bytes starts at
    // 1 and tests position 0. The size check above guarantees those 22 bytes.
    for (std::size_t position = endWindow.size() - kEndRecordSize + 1; position-- > 0;) {
        // The comment may contain the signature by chance, so record and comment must also end
        // with the archive: in 100 bytes, position 78 fits a comment length of 0, as 78 + 22 + 0 =
        // 100.
        if (u32(endWindow.data(), position) == kEndSignature && lowest + position + kEndRecordSize + u16(endWindow.data(), position + 20) == size) {
            endRecord = lowest + position;
            break;
        }
    }
    if (!endRecord) return failure("missing end record");
    const std::size_t eocd = *endRecord;
    const char* end = endWindow.data() + (eocd - lowest);

    const std::uint16_t thisDisk = u16(end, 4);
    const std::uint16_t centralDisk = u16(end, 6);
    const std::uint16_t entriesOnDisk = u16(end, 8);
    const std::uint16_t totalEntries = u16(end, 10);
    const std::uint32_t centralSize = u32(end, 12);
    const std::uint32_t centralOffset = u32(end, 16);
    // The central directory has to end where the end record begins: with the record at 1,000 and
    // an offset of 900 the size must be 100. The offset is compared first so that the subtraction
    // cannot wrap.
    if (thisDisk != 0 || centralDisk != 0 || totalEntries > kMaximumEntries || entriesOnDisk != totalEntries || centralSize == kZip64Marker ||
        centralOffset == kZip64Marker || centralOffset > eocd || centralSize != eocd - centralOffset) {
        return failure("multi-disk, ZIP64, or inconsistent central directory");
    }

    // Holds the archive from the central directory to its end, so archive position p is found at p
    // - centralOffset. It is cut from the search window when that reaches back far enough, and
    // read separately otherwise.
    auto tail = std::make_shared<std::string>();
    if (centralOffset >= lowest) {
        tail->assign(endWindow, centralOffset - lowest, std::string::npos);
    } else {
        tail->resize(size - centralOffset);
        if (!archive->read(centralOffset, tail->size(), tail->data())) return unreadable;
    }
    // Releases the search window. The pointer end refers to its old buffer and must not be used
    // from here on.
    endWindow = std::string();

    Directory directory;
    directory.source = archive;
    directory.endRecordOffset = eocd;
    directory.centralDirectoryOffset = centralOffset;
    directory.entries.reserve(totalEntries);
    directory.index.reserve(totalEntries);
    directory.normalizedNames.reserve(totalEntries);
    LocalHeaderReader locals(*archive);

    std::size_t position = centralOffset;
    for (std::size_t index = 0; index < totalEntries; ++index) {
        // The first test keeps eocd - kCentralRecordSize from wrapping when the end record lies
        // within the first 46 bytes.
        if (eocd < kCentralRecordSize || position > eocd - kCentralRecordSize || u32(tail->data(), position - centralOffset) != kCentralSignature) {
            return failure("truncated central entry");
        }
        const char* record = tail->data() + (position - centralOffset);
        const std::size_t nameLength = u16(record, 28);
        const std::size_t extraLength = u16(record, 30);
        const std::size_t commentLength = u16(record, 32);
        const std::size_t recordLength = kCentralRecordSize + nameLength + extraLength + commentLength;
        if (recordLength > eocd - position) return failure("truncated central entry name or metadata");

        const char* storedName = record + kCentralRecordSize;
        if (!isValidUtf8(storedName, nameLength)) return failure("non-UTF-8 resource name");
        std::string name(storedName, nameLength);
        QM_TRY(auto normalized, normalizedPath(name));
        // index holds the exact name and normalizedNames the form without a trailing slash. The
        // second set refuses an archive with both "a" and "a/", which the first would accept.
        const bool newName = directory.index.emplace(name, directory.entries.size()).second;
        const bool newNormalized = directory.normalizedNames.insert(std::move(normalized)).second;
        if (!newName || !newNormalized) return failure("duplicate resource name");

        QM_TRY_STATUS(walkExtraField(storedName, nameLength, extraLength));

        const std::uint16_t centralFlags = u16(record, 8);
        const std::uint16_t centralMethod = u16(record, 10);
        const std::uint32_t centralCrc = u32(record, 16);
        const std::uint32_t compressedSize = u32(record, 20);
        const std::uint32_t uncompressedSize = u32(record, 24);
        const std::uint16_t diskStart = u16(record, 34);
        const std::uint32_t localOffset = u32(record, 42);
        // The local header has to lie wholly before the central directory; testing centralOffset
        // first keeps the subtraction from wrapping.
        if (diskStart != 0 || compressedSize == kZip64Marker || uncompressedSize == kZip64Marker || localOffset == kZip64Marker ||
            centralOffset < kLocalHeaderSize || localOffset > centralOffset - kLocalHeaderSize) {
            return failure("invalid local entry offset or ZIP64 entry");
        }
        // The pointer is valid until the next call to at, so the header fields are copied out
        // before the name is fetched below.
        const char* local = locals.at(localOffset, kLocalHeaderSize);
        if (!local) return unreadable;
        if (u32(local, 0) != kLocalSignature) return failure("invalid local entry offset or ZIP64 entry");

        const std::size_t localNameLength = u16(local, 26);
        const std::size_t localExtraLength = u16(local, 28);
        const std::size_t localHeaderLength = kLocalHeaderSize + localNameLength + localExtraLength;
        const std::uint16_t localFlags = u16(local, 6);
        const std::uint16_t localMethod = u16(local, 8);
        const std::uint32_t localFields[] = {u32(local, 14), u32(local, 18), u32(local, 22)};
        // All terms are below 2^33, so the sum cannot wrap.
        const std::uint64_t localEnd = std::uint64_t{localOffset} + localHeaderLength + compressedSize;
        // Two later steps rely on this: the read of the local name stays inside the archive
        // because localEnd does, and memcmp may compare nameLength bytes because both lengths
        // agree.
        if (localEnd > centralOffset || localNameLength != nameLength || localFlags != centralFlags || localMethod != centralMethod) {
            return failure("inconsistent or truncated local entry");
        }
        const char* localTail = locals.at(localOffset + kLocalHeaderSize, localNameLength + localExtraLength);
        if (!localTail) return unreadable;
        if (std::memcmp(localTail, storedName, nameLength) != 0) return failure("inconsistent or truncated local entry");

        QM_TRY_STATUS(walkExtraField(localTail, localNameLength, localExtraLength));

        // A writer that streams its output does not know sizes and checksum when it writes the
        // local header. With the flag set a zero is therefore accepted there and the central value
        // counts; any other number still has to match.
        const bool hasDescriptor = (centralFlags & kDataDescriptorFlag) != 0;
        const std::pair<std::uint32_t, std::uint32_t> pairs[] = {
            {localFields[0], centralCrc},
            {localFields[1], compressedSize},
            {localFields[2], uncompressedSize},
        };
        for (const auto& [fromLocal, central] : pairs) {
            if (fromLocal != central && !(fromLocal == 0 && hasDescriptor)) return failure("inconsistent local entry size or checksum");
        }

        // Spans exclude their end. With a local offset of 100, an 8-byte name, no extra field and
        // 50 compressed bytes, the data begins at 138 and the local span is 100 to 188. A data
        // descriptor after it is not included.
        directory.entries.push_back(Entry{std::move(name), Span{position, position + recordLength}, Span{localOffset, static_cast<std::size_t>(localEnd)},
                                          localOffset + localHeaderLength});
        position += recordLength;
    }
    // The counted entries have to use up the central directory, so no bytes may be left between
    // the last one and the end record.
    if (position != eocd) return failure("central directory count does not match its size");

    std::vector<Span> spans;
    spans.reserve(directory.entries.size());
    for (const auto& entry : directory.entries) spans.push_back(entry.local);
    // Once sorted by start, comparing neighbours is enough to rule out any overlap: 0 to 100 and
    // 100 to 150 pass, 0 to 100 and 80 to 150 fail. Gaps are allowed, as data descriptors and
    // entries replaced by rewrite leave some.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].begin < spans[i - 1].end) return failure("overlapping local entries");
    }
    directory.tail = std::move(tail);
    return directory;
}

// An absent name gives an empty optional; an invalid name, a bad limit or a defect in the data
// gives an error. The name has to match exactly, so "a" does not find the folder "a/".
Result<std::optional<std::string>> ExtensionZIPOverlay::resource(const std::string& name, const Directory& directory, std::int64_t limit) {
    QM_TRY_STATUS(normalizedPath(name));
    if (limit < 0 || limit > kMaximumResourceSize) return failure("invalid resource size limit");
    if (!directory.source || !directory.tail) return std::optional<std::string>();
    const ZIPArchiveSource& source = *directory.source;

    const auto found = directory.index.find(name);
    if (found == directory.index.end()) return std::optional<std::string>();
    const Entry& entry = directory.entries[found->second];
    const char* record = directory.tail->data() + (entry.central.begin - directory.centralDirectoryOffset);

    const std::uint16_t flags = u16(record, 8);
    const std::uint16_t method = u16(record, 10);
    const std::uint32_t expectedCrc = u32(record, 16);
    const std::uint32_t uncompressedSize = u32(record, 24);
    // Judged by the size in the directory, before any data is read. The inflating code below holds
    // the stream to that same size.
    if (std::int64_t{uncompressedSize} > limit || (flags & kEncryptedFlag) != 0) return failure("encrypted or oversized resource");

    const std::size_t payloadBegin = entry.dataBegin;
    // The local span ends with the data, so this is the compressed size.
    const std::size_t payloadLength = entry.local.end - payloadBegin;

    if (method != 0 && method != 8) return failure("unsupported resource compression");
    if (method == 0 && payloadLength != uncompressedSize) return failure("stored resource size mismatch");
    ResourceBuilder result(uncompressedSize);
    // Null when the archive is not in memory; both branches then read it piece by piece.
    const char* whole = source.contiguous();
    if (method == 0) {
        // Through a small buffer unless the archive is in memory already.
        std::string chunk;
        for (std::size_t done = 0; done < payloadLength;) {
            const std::size_t length = std::min(kInflateChunkSize, payloadLength - done);
            const char* piece = whole ? whole + payloadBegin + done : nullptr;
            if (!piece) {
                chunk.resize(length);
                if (!source.read(payloadBegin + done, length, chunk.data())) return failure("the archive could not be read");
                piece = chunk.data();
            }
            result.append(piece, length);
            done += length;
        }
    } else {
        InflateStream inflater;
        if (!inflater.initialize()) return failure("could not initialize resource decompression");
        z_stream& stream = inflater.get();
        // A small resource is inflated in place; a large one a chunk at a time into a buffer that stays in cache.
        const bool inPlace = uncompressedSize <= kInflateChunkSize;
        // A resource of 100,000 bytes gets a buffer of just that size. One of 1,048,576 bytes uses
        // 262,144 bytes, emptied into the result four times.
        std::string output(inPlace ? uncompressedSize : kInflateChunkSize, '\0');
        // zlib refuses a null output pointer even when no output is expected.
        char unused = 0;
        auto resetOutput = [&] {
            stream.next_out = reinterpret_cast<Bytef*>(output.empty() ? &unused : output.data());
            stream.avail_out = static_cast<uInt>(output.size());
        };
        resetOutput();
        // Archives on disk are inflated a chunk at a time, so only the output is held whole.
        std::string chunk;
        // Counts the bytes handed to zlib, some of which may still wait in avail_in. The final
        // check therefore uses total_in.
        std::size_t consumed = 0;
        int status = Z_OK;
        for (;;) {
            // New input is set once zlib has used up the last piece, because next_in points into
            // chunk and refilling it earlier would overwrite unread bytes.
            if (stream.avail_in == 0 && consumed < payloadLength) {
                const std::size_t length = whole ? payloadLength : std::min(kInflateChunkSize, payloadLength - consumed);
                if (whole) {
                    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(whole + payloadBegin));
                } else {
                    chunk.resize(length);
                    if (!source.read(payloadBegin + consumed, length, chunk.data())) return failure("the archive could not be read");
                    stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
                }
                stream.avail_in = static_cast<uInt>(length);
                consumed += length;
            }
            // Finishing once all input is in lets zlib skip its window when the output fits in one call.
            status = inflate(&stream, consumed == payloadLength ? Z_FINISH : Z_NO_FLUSH);
            const bool outputFull = stream.avail_out == 0;
            if (!inPlace && outputFull) {
                // More than the directory promised ends it here; the size check below reports it.
                if (result.size() + output.size() > uncompressedSize) break;
                result.append(output.data(), output.size());
                resetOutput();
            }
            // A full buffer stops zlib short (Z_BUF_ERROR under Z_FINISH) without ending the stream.
            if (status == Z_OK || (status == Z_BUF_ERROR && !inPlace && outputFull)) continue;
            break;
        }
        // After resetOutput avail_out is the whole buffer again, so output appended in the loop
        // counts as 0 here and is not added twice.
        const std::size_t produced = output.size() - stream.avail_out;
        if (inPlace) {
            output.resize(produced);
            result.adopt(std::move(output));
        } else if (result.size() + produced <= uncompressedSize) {
            result.append(output.data(), produced);
        }
        // The stream must have ended, given the stated size and used the whole payload. This
        // catches streams that are cut short, bytes after the end of the deflate data, and an
        // in-place stream longer than stated, which stops with Z_BUF_ERROR.
        if (status != Z_STREAM_END || stream.total_out != uncompressedSize || stream.total_in != payloadLength) {
            return failure("incomplete or inconsistent compressed resource");
        }
    }
    if (result.crc() != expectedCrc) return failure("resource checksum mismatch");
    return std::optional<std::string>(result.take());
}

// Builds a complete new archive in memory. The keys may name existing or new resources; an entry
// leaves the directory only when a replacement has exactly its name.
Result<std::string> ExtensionZIPOverlay::rewrite(const Directory& directory, const std::map<std::string, std::string>& replacing) {
    if (!directory.source || !directory.tail || directory.endRecordOffset + kEndRecordSize > directory.source->size()) return failure("missing end record");
    const std::string& tail = *directory.tail;
    const std::size_t tailOffset = directory.centralDirectoryOffset;

    std::set<std::string> replacementNormalizedNames;
    for (const auto& [name, bytes] : replacing) {
        QM_TRY(auto normalized, normalizedPath(name));
        // normalizedPath has refused an empty name, so there is a last character to look at.
        const bool isFolder = name.back() == '/';
        // The length field has 16 bits, which allows names up to 65,535 bytes. The set refuses "a"
        // next to "a/" among the replacements, and a folder carries no data.
        if (name.size() >= 65'536 || !isValidUtf8(name.data(), name.size()) || !replacementNormalizedNames.insert(normalized).second || bytes.size() > std::size_t{kMaximumResourceSize} ||
            (isFolder && !bytes.empty())) {
            return failure("invalid replacement resource");
        }
        // The archive has this resource under its other spelling, such as "a/" for "a". Adding it
        // would produce an archive that directory refuses as a duplicate.
        if (directory.normalizedNames.count(normalized) && !directory.index.count(name)) return failure("replacement resource name collision");
    }

    std::vector<const Entry*> kept;
    kept.reserve(directory.entries.size());
    for (const auto& entry : directory.entries) {
        if (!replacing.count(entry.name)) kept.push_back(&entry);
    }
    if (kept.size() + replacing.size() > kMaximumEntries) return failure("too many resources");

    const std::size_t commentLength = u16(tail.data(), directory.endRecordOffset - tailOffset + 20);
    std::uint64_t newSize = std::uint64_t{directory.centralDirectoryOffset} + kEndRecordSize + commentLength;
    for (const Entry* entry : kept) newSize += entry->central.size();
    // Must come before the loop, whose subtraction from kMaximumResultSize would wrap if newSize
    // were already larger.
    if (newSize > kMaximumResultSize) return failure("result exceeds size limit");
    for (const auto& [name, bytes] : replacing) {
        if (bytes.size() > kMaximumResultSize - newSize) return failure("result exceeds size limit");
        // 76 is the local header of 30 plus the central record of 46, and the name stands in both.
        // A 5-byte name with 100 bytes of data adds 76 + 10 + 100 = 186.
        newSize += 76 + 2 * std::uint64_t{name.size()} + bytes.size();
        if (newSize > kMaximumResultSize) return failure("result exceeds size limit");
    }

    std::string output;
    output.reserve(static_cast<std::size_t>(newSize));
    // The bytes before the central directory are copied unchanged and at the same positions, so
    // the local offsets in the kept central records remain right.
    output.resize(directory.centralDirectoryOffset);
    if (!directory.source->read(0, output.size(), output.data())) return failure("the archive could not be read");

    struct Written {
        // Points to a key of replacing, which outlives this list.
        const std::string* name;
        std::uint32_t crc;
        std::uint32_t size;
        std::uint32_t localOffset;
    };
    std::vector<Written> written;
    written.reserve(replacing.size());
    for (const auto& [name, bytes] : replacing) {  // std::map: ascending byte order
        const std::uint32_t crc = crc32Of(bytes);
        // Taken before anything is appended, as this is where the local header starts.
        const auto localOffset = static_cast<std::uint32_t>(output.size());
        // The fields follow in the fixed order of a local header: version, flags, method, time,
        // date, checksum, both sizes, name length and extra length. Method 0 stores the data as it
        // is, so the two sizes are equal.
        put32(output, kLocalSignature);
        put16(output, 20);
        put16(output, kUtf8Flag);
        put16(output, 0);
        put16(output, 0);
        // The smallest valid DOS date, month 1 and day 1 of year 0: 1 << 5 | 1. With fixed time
        // and date, equal input gives equal bytes.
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
    // Copied whole, with their extra fields and comments.
    for (const Entry* entry : kept) output.append(tail, entry->central.begin - tailOffset, entry->central.size());
    for (const auto& item : written) {
        // Repeats the values of the local header written above; directory compares the two and
        // would refuse the result if they differed.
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
        // Bit 0x10 is the DOS attribute for a folder.
        put32(output, item.name->back() == '/' ? 0x10 : 0);
        put32(output, item.localOffset);
        output += *item.name;
    }
    // Measured before the end record is appended, which does not belong to the directory's size.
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
    // Carries the archive comment over. Its length was written just before, so the new end record
    // again reaches exactly to the end, as directory demands.
    output.append(tail, directory.endRecordOffset - tailOffset + kEndRecordSize, commentLength);
    return output;
}

}  // namespace quenmar
