// Designated initialisers leave the other fields of a fake entry at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "extensions/ExtensionZIPOverlay.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>

#include "extensions/ExtensionFailure.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

using test::runCommand;
using test::shellQuote;

// Shared by the archive errors. reasonOf cuts it off so that the tables hold only the part that
// differs.
const std::string kPrefix = "The extension ZIP archive is invalid: ";

// Also checks the error code. A message without the prefix is returned whole, so it shows up in
// the failed comparison and is not lost.
std::string reasonOf(const Error& error) {
    EXPECT_TRUE(isExtensionFailure(error, ExtensionFailureCode::invalidArchive)) << error.message;
    return error.message.rfind(kPrefix, 0) == 0 ? error.message.substr(kPrefix.size()) : error.message;
}

// Overwrites two bytes in place, low byte first, so the string must already reach at + 1. Higher
// bits are dropped: 0x12345 writes 45 23.
void put16(std::string& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::size_t at, std::uint32_t value) {
    put16(out, at, value & 0xFFFF);
    put16(out, at + 2, value >> 16);
}
// Starts with the highest byte and shifts downwards. The cast to unsigned char matters, because a
// byte of 0x80 or more could otherwise be sign-extended and fill the upper bits.
std::uint32_t get32(const std::string& data, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
    return value;
}
std::uint32_t crcOf(const std::string& bytes) { return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size())); }

// Compresses in a single call, which works because the output buffer is sized for the worst case
// before deflate runs.
std::string rawDeflate(const std::string& input) {
    z_stream stream{};
    // Negative window bits ask zlib for a bare deflate stream without its own header and checksum,
    // the form in which ZIP stores data.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, input.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // The buffer was larger than needed, and leftover zero bytes would count as data after the end
    // of the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A hand-made archive whose every field a test can bend.
struct FakeEntry {
    std::string name;
    std::string content;
    int method = 0;  // 0 stored, 8 deflated
    std::uint16_t flags = 0;
    // Extra fields are kept apart for the two headers, since the parser has to check each copy by
    // itself.
    std::string centralExtra;
    std::string localExtra;
    // Unset means the local header repeats the central name. Setting it creates an entry whose two
    // names disagree.
    std::optional<std::string> localName;
    std::optional<std::string> payload;  // replaces the (compressed) content
    // These override what both headers claim and leave the payload alone, so a test can make the
    // headers lie about the data.
    std::optional<std::uint32_t> crc, compressedSize, uncompressedSize;
    // Also makes buildArchive append a descriptor after the data. It does not set flag bit 3, so a
    // valid entry needs flags = 8 as well, and one test leaves that out on purpose.
    bool zeroLocalSizes = false;  // as written before a data descriptor
};

// The recorded offsets let a test patch one field afterwards, for example centralOffsets[1] + 42
// for the local offset stored in the second central record.
struct BuiltArchive {
    std::string bytes;
    std::vector<std::size_t> localOffsets;
    std::vector<std::size_t> centralOffsets;
    std::size_t endRecord = 0;
};

// Writes the local entries first, then the central directory, then the end record. The values
// worked out for each entry are kept in fields, so both headers make the same claims unless a test
// patches one later.
BuiltArchive buildArchive(const std::vector<FakeEntry>& entries, const std::string& comment = "") {
    BuiltArchive built;
    std::string& out = built.bytes;
    struct Fields {
        std::uint32_t crc, compressed, uncompressed;
    };
    std::vector<Fields> fields;
    for (const auto& entry : entries) {
        const std::string payload = entry.payload ? *entry.payload : (entry.method == 8 ? rawDeflate(entry.content) : entry.content);
        // Checksum and uncompressed size come from content even if payload replaces the stored
        // bytes, while the compressed size follows the payload. A damaged stream is therefore the
        // only thing wrong with such an entry.
        Fields f{entry.crc.value_or(crcOf(entry.content)), entry.compressedSize.value_or(static_cast<std::uint32_t>(payload.size())),
                 entry.uncompressedSize.value_or(static_cast<std::uint32_t>(entry.content.size()))};
        fields.push_back(f);
        const std::string localName = entry.localName.value_or(entry.name);
        built.localOffsets.push_back(out.size());
        // The fixed part of a local header is 30 bytes, followed by name, extra field and data.
        // Fields that are not set below, such as time and date, stay zero.
        std::string header(30, '\0');
        put32(header, 0, 0x04034b50);
        put16(header, 4, 20);
        put16(header, 6, entry.flags);
        put16(header, 8, entry.method);
        put32(header, 14, entry.zeroLocalSizes ? 0 : f.crc);
        put32(header, 18, entry.zeroLocalSizes ? 0 : f.compressed);
        put32(header, 22, entry.zeroLocalSizes ? 0 : f.uncompressed);
        put16(header, 26, localName.size());
        put16(header, 28, entry.localExtra.size());
        out += header + localName + entry.localExtra + payload;
        if (entry.zeroLocalSizes) {
            // The descriptor repeats the checksum and both sizes that the local header left at
            // zero, behind its own four-byte signature.
            std::string descriptor(16, '\0');
            put32(descriptor, 0, 0x08074b50);
            put32(descriptor, 4, f.crc);
            put32(descriptor, 8, f.compressed);
            put32(descriptor, 12, f.uncompressed);
            out += descriptor;
        }
    }
    // The local entries end here. The end record needs this position both as the directory's
    // offset and to work out its size.
    const std::size_t centralOffset = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        built.centralOffsets.push_back(out.size());
        // A central record has 46 fixed bytes and ends with the offset of its local header, which
        // ties the two copies together.
        std::string record(46, '\0');
        put32(record, 0, 0x02014b50);
        put16(record, 4, 20);
        put16(record, 6, 20);
        put16(record, 8, entry.flags);
        put16(record, 10, entry.method);
        put32(record, 16, fields[i].crc);
        put32(record, 20, fields[i].compressed);
        put32(record, 24, fields[i].uncompressed);
        put16(record, 28, entry.name.size());
        put16(record, 30, entry.centralExtra.size());
        put32(record, 42, static_cast<std::uint32_t>(built.localOffsets[i]));
        out += record + entry.name + entry.centralExtra;
    }
    built.endRecord = out.size();
    // The end record has 22 fixed bytes. The two disk numbers at offsets 4 and 6 stay zero, which
    // marks an archive in one part.
    std::string end(22, '\0');
    put32(end, 0, 0x06054b50);
    put16(end, 8, entries.size());
    put16(end, 10, entries.size());
    // Has to be computed before the end record is appended, or the directory would seem 22 bytes
    // longer, plus the comment.
    put32(end, 12, static_cast<std::uint32_t>(out.size() - centralOffset));
    put32(end, 16, static_cast<std::uint32_t>(centralOffset));
    put16(end, 20, comment.size());
    out += end + comment;
    return built;
}

// Parses only and reads no entry, so a reason returned here shows the archive was refused before
// any data was touched.
std::string parseFailure(const std::string& archive) {
    auto parsed = ExtensionZIPOverlay::directory(archive);
    if (parsed) return "(parsed)";
    return reasonOf(parsed.error());
}

// Separates four outcomes in one string: "(parse)" with a reason, "(read)" with the content,
// "(absent)", or a bare reason when the read itself was refused. The default limit of 1 MiB lies
// above the content the tests really store.
std::string readFailure(const std::string& archive, const std::string& name, std::int64_t limit = 1 << 20) {
    auto parsed = ExtensionZIPOverlay::directory(archive);
    if (!parsed) return "(parse) " + reasonOf(parsed.error());
    auto read = ExtensionZIPOverlay::resource(name, *parsed, limit);
    if (read) return read->has_value() ? "(read) " + **read : "(absent)";
    return reasonOf(read.error());
}

// Files of a test extension, written to disk so that zip and python can pack them.
struct SourceTree {
    std::map<std::string, std::string> files;  // relative path -> content
    std::vector<std::string> folders;          // relative paths without the trailing "/"
};

// Mixes the cases a reader could get wrong: an empty file, names outside ASCII, nested folders,
// and a folder with nothing in it, which exists in an archive only if it has an entry of its own.
SourceTree sampleTree() {
    std::mt19937 random(42);
    // Both larger than the piece a large resource is read and inflated in.
    std::string noise(300'000, '\0');
    // Random bytes hardly compress, while the repetitive script text below shrinks a lot. The
    // fixed seed keeps the content the same in each run.
    for (auto& c : noise) c = static_cast<char>(random());
    std::string text;
    // A line has 22 fixed characters and one to five digits, which comes to 312,890 bytes in
    // total.
    for (int i = 0; i < 12'000; ++i) text += "console.log('line " + std::to_string(i) + "');\n";
    SourceTree tree;
    tree.files = {
        {"manifest.json", R"({"manifest_version": 3, "name": "Sample", "version": "1.0"})"},
        {"empty.txt", ""},
        {"scripts/background.js", text},
        {"images/noise.bin", noise},
        {"_locales/de/messages.json", R"({"name": {"message": "Beispiel"}})"},
        {"d\xC3\xA9j\xC3\xA0 vu/\xE6\x96\x87\xE5\xAD\x97.txt", "unicode \xE2\x9C\x93"},
    };
    tree.folders = {"scripts", "images", "_locales", "_locales/de", "d\xC3\xA9j\xC3\xA0 vu", "empty-folder"};
    return tree;
}

void writeTree(const SourceTree& tree, const std::string& root) {
    // Folders come first, because the files are then written straight into them.
    for (const auto& folder : tree.folders) ASSERT_EQ(runCommand("mkdir -p " + shellQuote(root + "/" + folder)).exitCode, 0);
    for (const auto& [name, content] : tree.files) test::writeText(root + "/" + name, content);
}

// Compares files by content and folders by name, then the number of entries. The final count
// catches anything listed beyond the tree, which the loops alone would miss.
void expectTreeReadsFrom(const SourceTree& tree, Result<ExtensionZIPOverlay::Directory> parsed) {
    ASSERT_TRUE(parsed) << parsed.error().message;
    for (const auto& [name, content] : tree.files) {
        auto read = ExtensionZIPOverlay::resource(name, *parsed, 16 << 20);
        ASSERT_TRUE(read) << name << ": " << read.error().message;
        ASSERT_TRUE(read->has_value()) << name;
        EXPECT_EQ(**read, content) << name;
    }
    for (const auto& folder : tree.folders) {
        // The index keeps the entry's own name with its slash, while normalizedNames holds the
        // name without it. That second form is what lets a file and a folder of the same name be
        // recognised as a clash.
        EXPECT_TRUE(parsed->index.count(folder + "/")) << folder;
        EXPECT_TRUE(parsed->normalizedNames.count(folder)) << folder;
        // A limit of 0 is enough for a folder. The "missing" default keeps an absent entry from
        // passing as an empty one.
        auto read = ExtensionZIPOverlay::resource(folder + "/", *parsed, 0);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(read->value_or("missing"), "");
        // A folder is found only with its trailing slash.
        auto bare = ExtensionZIPOverlay::resource(folder, *parsed, 0);
        ASSERT_TRUE(bare);
        EXPECT_FALSE(bare->has_value());
    }
    EXPECT_EQ(parsed->entries.size(), tree.files.size() + tree.folders.size());
}

// Read from memory and, as installed extensions are, from a file.
void expectTreeReads(const SourceTree& tree, const std::string& archive, const std::string& label) {
    // Runs the same checks on both ways of opening an archive. The inner trace message shows
    // whether a failure came from the file variant.
    SCOPED_TRACE(label);
    expectTreeReadsFrom(tree, ExtensionZIPOverlay::directory(archive));
    test::TempDir folder;
    test::writeText(folder.file("archive.zip"), archive);
    SCOPED_TRACE("from a file");
    expectTreeReadsFrom(tree, ExtensionZIPOverlay::openFile(folder.file("archive.zip")));
}

// Each test gets its own temporary folder with a fresh copy of the tree in src. Archives are
// written beside src, not in it, so they don't pack themselves.
class ZipArchivesFromOtherTools : public ::testing::Test {
protected:
    void SetUp() override {
        tree_ = sampleTree();
        writeTree(tree_, dir_.file("src"));
    }
    // Runs the command inside src and returns the bytes of out.zip from the folder above. The
    // command has to write exactly that file.
    std::string make(const std::string& command) {
        const auto result = runCommand("cd " + shellQuote(dir_.file("src")) + " && " + command);
        EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
        return test::readText(dir_.file("out.zip"));
    }
    test::TempDir dir_;
    SourceTree tree_;
};

TEST_F(ZipArchivesFromOtherTools, InfoZipArchivesRead) {
    // The old archive is deleted before zip runs on the same path, since zip would otherwise
    // update it. In the streamed command, -fz- keeps zip from writing ZIP64 records, which the
    // parser refuses.
    const std::string out = shellQuote(dir_.file("out.zip"));
    expectTreeReads(tree_, make("rm -f " + out + " && zip -q -r -X " + out + " ."), "deflated");
    expectTreeReads(tree_, make("rm -f " + out + " && zip -q -r -0 " + out + " ."), "stored, with extra fields");
    // Written to a pipe, zip cannot seek back: entries carry data descriptors.
    expectTreeReads(tree_, make("zip -q -r -fz- - . > " + out), "streamed with data descriptors");
    expectTreeReads(tree_, make("rm -f " + out + " && zip -q -r -X " + out + " . && echo 'an archive comment' | zip -q -z " + out), "with a comment");
}

TEST_F(ZipArchivesFromOtherTools, PythonZipfileArchivesRead) {
    // The Unseekable wrapper offers only write and flush. Without tell and seek, zipfile can't go
    // back to fill in a local header, so it writes data descriptors. The [2:] cuts "./" off each
    // path, and folders get their trailing slash by hand.
    const std::string script = R"(
import os, sys, zipfile
method = {'stored': zipfile.ZIP_STORED, 'deflated': zipfile.ZIP_DEFLATED}[sys.argv[1]]
def write(target):
    with zipfile.ZipFile(target, 'w', method) as archive:
        for root, dirs, files in sorted(os.walk('.')):
            for d in sorted(dirs):
                archive.write(os.path.join(root, d)[2:] + '/', os.path.join(root, d)[2:] + '/')
            for f in sorted(files):
                archive.write(os.path.join(root, f), os.path.join(root, f)[2:])
if sys.argv[2] == 'pipe':
    class Unseekable:
        def __init__(self, f): self.f = f
        def write(self, b): return self.f.write(b)
        def flush(self): self.f.flush()
    with open('../out.zip', 'wb') as f:
        write(Unseekable(f))
else:
    write('../out.zip')
)";
    test::writeText(dir_.file("pack.py"), script);
    // The script takes the compression method and then the target. Only "pipe" has a meaning
    // there, so "file" simply selects the other branch.
    const std::string run = std::string(test::kPythonCommand) + " " + shellQuote(dir_.file("pack.py"));
    expectTreeReads(tree_, make(run + " stored file"), "python stored");
    expectTreeReads(tree_, make(run + " deflated file"), "python deflated");
    expectTreeReads(tree_, make(run + " deflated pipe"), "python deflated, streamed");
}

TEST_F(ZipArchivesFromOtherTools, RewrittenArchivePassesUnzipAndHoldsReplacements) {
    const std::string original = make("rm -f out.zip && zip -q -r -X ../out.zip . && echo 'kept comment' | zip -q -z ../out.zip");
    auto parsed = ExtensionZIPOverlay::directory(original);
    ASSERT_TRUE(parsed) << parsed.error().message;

    const std::string manifest = R"({"manifest_version": 3, "name": "Rewritten", "version": "2.0"})";
    // One name replaces an existing entry and four are new, which is where the + 4 in the listing
    // count below comes from.
    auto rewritten = ExtensionZIPOverlay::rewrite(*parsed, {{"manifest.json", manifest},
                                                            {"b.js", "b();"},
                                                            {"a.js", "a();"},
                                                            {"added-folder/", ""},
                                                            {"scripts/new \xC3\xBC.js", "\xC3\xBC();"}});
    ASSERT_TRUE(rewritten) << rewritten.error().message;
    const std::string path = dir_.file("rewritten.zip");
    test::writeText(path, *rewritten);

    // An independent tool reads the result and tests the checksum of each entry, so an error that
    // the writer and parser here have in common would still show.
    const auto tested = runCommand("unzip -t " + shellQuote(path));
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const auto listing = runCommand("zipinfo -1 " + shellQuote(path));
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    EXPECT_EQ(std::count(listing.output.begin(), listing.output.end(), '\n'), static_cast<long>(parsed->entries.size() + 4));
    // The first and last position are equal only if the name appears once, so the old entry has
    // left the directory.
    EXPECT_EQ(listing.output.find("manifest.json"), listing.output.rfind("manifest.json")) << "listed once";
    EXPECT_EQ(runCommand("unzip -p " + shellQuote(path) + " manifest.json").output, manifest);
    // An entry that was not replaced has to survive the rewrite with its content unchanged.
    EXPECT_EQ(runCommand("unzip -p " + shellQuote(path) + " scripts/background.js").output, tree_.files["scripts/background.js"]);
    EXPECT_NE(runCommand("unzip -z " + shellQuote(path)).output.find("kept comment"), std::string::npos);
    EXPECT_EQ(runCommand("zipinfo " + shellQuote(path)).exitCode, 0);

    // The old manifest's bytes stay in place; only the new entry is referenced.
    EXPECT_EQ(rewritten->compare(0, parsed->centralDirectoryOffset, original, 0, parsed->centralDirectoryOffset), 0);
    auto reparsed = ExtensionZIPOverlay::directory(*rewritten);
    ASSERT_TRUE(reparsed) << reparsed.error().message;
    EXPECT_EQ(ExtensionZIPOverlay::resource("manifest.json", *reparsed, 1 << 20)->value_or(""), manifest);
    std::map<std::string, std::size_t> localOffsets;
    for (const auto& entry : reparsed->entries) localOffsets[entry.name] = entry.local.begin;
    // The replacements are a sorted map, so new entries are written in name order although b.js
    // was listed first. The next check shows that they begin where the old central directory
    // stood.
    EXPECT_LT(localOffsets["a.js"], localOffsets["b.js"]);
    EXPECT_GE(localOffsets["a.js"], parsed->centralDirectoryOffset);
    EXPECT_LT(localOffsets["added-folder/"], localOffsets["manifest.json"]);
    const auto folderRecord = std::find_if(reparsed->entries.begin(), reparsed->entries.end(), [](const auto& e) { return e.name == "added-folder/"; });
    // Offset 38 in a central record holds the external attributes, and 0x10 is the MS-DOS
    // directory bit that marks the new entry as a folder.
    EXPECT_EQ(get32(*rewritten, folderRecord->central.begin + 38), 0x10u);
}

TEST(ExtensionZIPOverlay, RewriteWithoutReplacementsReproducesTheArchive) {
    // Mixes a stored file, a folder, a deflated file and a comment. The comparison covers each
    // byte, so even the central records and the comment have to come through unaltered.
    const auto built = buildArchive({{.name = "a.txt", .content = "alpha"}, {.name = "dir/", .content = ""}, {.name = "dir/b.txt", .content = "beta", .method = 8}},
                                    "comment");
    auto parsed = ExtensionZIPOverlay::directory(built.bytes);
    ASSERT_TRUE(parsed) << parsed.error().message;
    auto rewritten = ExtensionZIPOverlay::rewrite(*parsed, {});
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, built.bytes);
}

TEST(ExtensionZIPOverlay, PathRule) {
    // A null second value means the path is refused. One trailing slash is dropped, but two leave
    // an empty segment. Dots matter only when they are a whole segment, so "a..b" and "..." pass
    // while "a/.." does not. "C:" alone is an ordinary name, and "C:\\windows" fails because of
    // its backslash.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b.js", "a/b.js"}, {"icons/", "icons"}, {"a..b", "a..b"}, {".well-known/x", ".well-known/x"}, {"...", "..."}, {"C:", "C:"},
        {"", nullptr},        {"/etc/passwd", nullptr}, {"a//b", nullptr}, {"a/./b", nullptr}, {"../x", nullptr}, {"a/..", nullptr},
        {"a\\b", nullptr},    {"C:\\windows", nullptr}, {"dir//", nullptr}, {"/", nullptr},      {".", nullptr},    {"..", nullptr},
    };
    for (const auto& [input, expected] : cases) {
        auto normalized = ExtensionZIPOverlay::normalizedPath(input);
        if (expected) {
            ASSERT_TRUE(normalized) << input;
            EXPECT_EQ(*normalized, expected);
        } else {
            ASSERT_FALSE(normalized) << input;
            EXPECT_EQ(reasonOf(normalized.error()), "invalid resource path") << input;
        }
    }
    // Needs its own check with an explicit length, since a plain C string in the table would end
    // at the zero byte and be tested as "a".
    EXPECT_FALSE(ExtensionZIPOverlay::normalizedPath(std::string("a\0b", 3)));
}

// The archive is a function, so it is built only when its row is checked, and a lambda can patch a
// copy first.
struct MalformedCase {
    const char* label;
    std::function<std::string()> archive;
    const char* reason;
};

TEST(ExtensionZIPOverlay, MalformedArchivesAreRefusedWhileParsing) {
    const FakeEntry good{.name = "a.txt", .content = "alpha"};
    // The base for the patched rows. They copy its bytes and change a field or two at a recorded
    // offset, so the expected reason can be traced to that change.
    const auto valid = buildArchive({good, {.name = "b.txt", .content = "beta beta beta", .method = 8}});
    // Several rows sit one step beyond a limit. The end record alone takes 22 bytes, so 21 are too
    // few. A comment length of 3 is followed by only two bytes. The extra field 55 54 03 00
    // announces three data bytes but has two. The name starting with C0 AF is an overlong encoding
    // of "/", which has to be refused as text before the path rule could miss it.
    const MalformedCase cases[] = {
        {"too short", [] { return std::string(21, '\0'); }, "unsupported archive size"},
        {"one byte after the end record", [&] { return valid.bytes + "x"; }, "missing end record"},
        {"truncated in the middle", [&] { return valid.bytes.substr(0, valid.bytes.size() / 2); }, "missing end record"},
        {"comment length too long", [&] { auto b = valid.bytes; put16(b, valid.endRecord + 20, 3); return b + "xy"; }, "missing end record"},
        {"second disk", [&] { auto b = valid.bytes; put16(b, valid.endRecord + 4, 1); return b; }, "multi-disk, ZIP64, or inconsistent central directory"},
        {"ZIP64 directory offset", [&] { auto b = valid.bytes; put32(b, valid.endRecord + 16, 0xFFFFFFFF); return b; },
         "multi-disk, ZIP64, or inconsistent central directory"},
        {"directory size off by one", [&] { auto b = valid.bytes; put32(b, valid.endRecord + 12, get32(b, valid.endRecord + 12) - 1); return b; },
         "multi-disk, ZIP64, or inconsistent central directory"},
        {"more entries than records",
         [&] { auto b = valid.bytes; put16(b, valid.endRecord + 8, 3); put16(b, valid.endRecord + 10, 3); return b; }, "truncated central entry"},
        {"fewer entries than records",
         [&] { auto b = valid.bytes; put16(b, valid.endRecord + 8, 1); put16(b, valid.endRecord + 10, 1); return b; },
         "central directory count does not match its size"},
        {"central name runs past the directory", [&] { auto b = valid.bytes; put16(b, valid.centralOffsets[1] + 28, 500); return b; },
         "truncated central entry name or metadata"},
        {"non-UTF-8 name", [] { return buildArchive({{.name = "a\xFF.txt", .content = "x"}}).bytes; }, "non-UTF-8 resource name"},
        {"overlong UTF-8 name", [] { return buildArchive({{.name = "\xC0\xAF.txt", .content = "x"}}).bytes; }, "non-UTF-8 resource name"},
        {"parent traversal", [] { return buildArchive({{.name = "../../evil.sh", .content = "x"}}).bytes; }, "invalid resource path"},
        {"absolute name", [] { return buildArchive({{.name = "/tmp/evil", .content = "x"}}).bytes; }, "invalid resource path"},
        {"backslash name", [] { return buildArchive({{.name = "..\\evil", .content = "x"}}).bytes; }, "invalid resource path"},
        {"drive name", [] { return buildArchive({{.name = "C:\\evil", .content = "x"}}).bytes; }, "invalid resource path"},
        {"file and folder of one name", [] { return buildArchive({{.name = "icons/"}, {.name = "icons", .content = "x"}}).bytes; },
         "duplicate resource name"},
        {"same name twice", [&] { return buildArchive({good, good}).bytes; }, "duplicate resource name"},
        {"three-byte extra field", [] { return buildArchive({{.name = "a", .content = "x", .centralExtra = "abc"}}).bytes; },
         "truncated ZIP extra field"},
        {"ZIP64 extra field", [] { return buildArchive({{.name = "a", .content = "x", .centralExtra = std::string("\x01\x00\x00\x00", 4)}}).bytes; },
         "ZIP64 or truncated ZIP extra field"},
        {"extra field data too long", [] { return buildArchive({{.name = "a", .content = "x", .localExtra = std::string("\x55\x54\x09\x00xx", 6)}}).bytes; },
         "ZIP64 or truncated ZIP extra field"},
        {"central extra field data one byte longer than its record",
         [] { return buildArchive({{.name = "a", .content = "x", .centralExtra = std::string("\x55\x54\x03\x00xy", 6)}}).bytes; },
         "ZIP64 or truncated ZIP extra field"},
        {"local extra field data one byte longer than its record",
         [] { return buildArchive({{.name = "a", .content = "x", .localExtra = std::string("\x55\x54\x03\x00xy", 6)}}).bytes; },
         "ZIP64 or truncated ZIP extra field"},
        {"ZIP64 size", [] { return buildArchive({{.name = "a", .content = "x", .uncompressedSize = 0xFFFFFFFF}}).bytes; },
         "invalid local entry offset or ZIP64 entry"},
        {"local offset into the directory", [&] { auto b = valid.bytes; put32(b, valid.centralOffsets[1] + 42, valid.centralOffsets[0]); return b; },
         "invalid local entry offset or ZIP64 entry"},
        {"local offset at no header", [&] { auto b = valid.bytes; put32(b, valid.centralOffsets[1] + 42, 3); return b; },
         "invalid local entry offset or ZIP64 entry"},
        {"huge compressed size", [] { return buildArchive({{.name = "a", .content = "x", .compressedSize = 0x7FFFFFFF}}).bytes; },
         "inconsistent or truncated local entry"},
        {"data one byte into the central directory",
         [] {
             // Both headers are raised from 1 to 2 bytes so that they still agree. What remains
             // wrong is that the data now reaches one byte into the central directory.
             auto b = buildArchive({{.name = "a", .content = "x"}});
             put32(b.bytes, b.localOffsets[0] + 18, 2);
             put32(b.bytes, b.centralOffsets[0] + 20, 2);
             return b.bytes;
         },
         "inconsistent or truncated local entry"},
        {"local name differs", [] { return buildArchive({{.name = "a.js", .content = "x", .localName = "b.js"}}).bytes; },
         "inconsistent or truncated local entry"},
        {"local method differs", [&] { auto b = valid.bytes; put16(b, valid.localOffsets[0] + 8, 8); return b; }, "inconsistent or truncated local entry"},
        {"local checksum differs", [&] { auto b = valid.bytes; put32(b, valid.localOffsets[0] + 14, 1234); return b; },
         "inconsistent local entry size or checksum"},
        {"zero local sizes without a descriptor flag", [] { return buildArchive({{.name = "a", .content = "x", .zeroLocalSizes = true}}).bytes; },
         "inconsistent local entry size or checksum"},
        {"overlapping entries",
         [] {
             auto b = buildArchive({{.name = "a", .content = "x"}, {.name = "b", .content = "y"}});
             // The first entry claims the second one's bytes as its own data.
             const auto grown = static_cast<std::uint32_t>(b.localOffsets[1] - b.localOffsets[0] - 31 + 10);
             // Each entry takes 30 + 1 + 1 = 32 bytes, so the second starts at 32 and grown is 32
             // - 0 - 31 + 10 = 11. The first entry's data then runs from 31 to 42, ten bytes into
             // the second entry but still well before the directory at 64.
             put32(b.bytes, b.localOffsets[0] + 18, grown);
             put32(b.bytes, b.centralOffsets[0] + 20, grown);
             return b.bytes;
         },
         "overlapping local entries"},
    };
    // The label is printed on failure, because several rows share the same reason.
    for (const auto& item : cases) EXPECT_EQ(parseFailure(item.archive()), item.reason) << item.label;
}

TEST(ExtensionZIPOverlay, EdgeArchivesThatParse) {
    // An empty archive: no entries, a directory of size 0 at the end record's offset.
    auto empty = ExtensionZIPOverlay::directory(buildArchive({}).bytes);
    // With no entries the archive is just the 22-byte end record, the smallest size that is
    // accepted.
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_TRUE(empty->entries.empty());
    // A data descriptor (flag bit 3) may leave the local sizes zero.
    EXPECT_EQ(readFailure(buildArchive({{.name = "a", .content = "descriptor", .method = 8, .flags = 8, .zeroLocalSizes = true}}).bytes, "a"),
              "(read) descriptor");
    // A comment that ends exactly at the end of the file.
    EXPECT_EQ(readFailure(buildArchive({{.name = "a", .content = "x"}}, "a comment").bytes, "a"), "(read) x");
    // Extra fields whose data ends exactly at the end of their records.
    const std::string fittingExtra("\x55\x54\x02\x00xy", 6);
    // The field announces two data bytes with 02 00 and has exactly "xy". Together with the rows
    // that announce three, this fixes the border from both sides.
    EXPECT_EQ(readFailure(buildArchive({{.name = "a", .content = "x", .centralExtra = fittingExtra, .localExtra = fittingExtra}}).bytes, "a"),
              "(read) x");
    // Names that merely look odd.
    EXPECT_EQ(readFailure(buildArchive({{.name = "a..b/.hidden", .content = "x"}}).bytes, "a..b/.hidden"), "(read) x");
}

TEST(ExtensionZIPOverlay, ResourceReadRefusals) {
    // Small resources are inflated in place, large ones in pieces.
    for (const std::size_t size : {5000u, 700'000u}) {
        // Names the size in a failure message, since both passes use the same labels.
        SCOPED_TRACE(size);
        const std::string text(size, 'z');
        const std::string deflated = rawDeflate(text);
        // The sizes stay below the default limit of 1,048,576, so only the rows that are meant to
        // break the limit do. Declaring size - 1 or size + 1 shows that the output has to match
        // exactly, not merely fit. When two bytes are cut from the stream, the compressed size
        // shrinks with it, so the headers stay consistent and only the stream is at fault. A byte
        // of 0xFF selects the reserved block type, which is no valid deflate data.
        const MalformedCase cases[] = {
            {"bad checksum", [&] { return buildArchive({{.name = "r", .content = text, .crc = 77}}).bytes; }, "resource checksum mismatch"},
            {"bad checksum, deflated", [&] { return buildArchive({{.name = "r", .content = text, .method = 8, .crc = 77}}).bytes; },
             "resource checksum mismatch"},
            {"stored sizes disagree", [] { return buildArchive({{.name = "r", .content = "payload", .compressedSize = 3}}).bytes; },
             "stored resource size mismatch"},
            {"inflates beyond the declared size",
             [&] { return buildArchive({{.name = "r", .content = text, .method = 8, .uncompressedSize = static_cast<std::uint32_t>(size - 1)}}).bytes; },
             "incomplete or inconsistent compressed resource"},
            {"inflates short of the declared size",
             [&] { return buildArchive({{.name = "r", .content = text, .method = 8, .uncompressedSize = static_cast<std::uint32_t>(size + 1)}}).bytes; },
             "incomplete or inconsistent compressed resource"},
            {"stream ends early",
             [&] { return buildArchive({{.name = "r", .content = text, .method = 8, .payload = deflated.substr(0, deflated.size() - 2)}}).bytes; },
             "incomplete or inconsistent compressed resource"},
            {"bytes after the stream", [&] { return buildArchive({{.name = "r", .content = text, .method = 8, .payload = deflated + "junk"}}).bytes; },
             "incomplete or inconsistent compressed resource"},
            {"not deflate data", [&] { return buildArchive({{.name = "r", .content = text, .method = 8, .payload = std::string(40, '\xFF')}}).bytes; },
             "incomplete or inconsistent compressed resource"},
            {"encrypted", [] { return buildArchive({{.name = "r", .content = "x", .flags = 1}}).bytes; }, "encrypted or oversized resource"},
            {"declared larger than the limit", [] { return buildArchive({{.name = "r", .content = "x", .uncompressedSize = 200'000'000}}).bytes; },
             "encrypted or oversized resource"},
            {"other method", [] { return buildArchive({{.name = "r", .content = "x", .method = 12}}).bytes; }, "unsupported resource compression"},
        };
        for (const auto& item : cases) EXPECT_EQ(readFailure(item.archive(), "r"), item.reason) << item.label;
    }

    // The empty entry is marked as deflated, so its payload is a short stream that inflates to
    // nothing rather than no bytes at all.
    const auto archive = buildArchive({{.name = "r", .content = "payload"}, {.name = "empty", .content = "", .method = 8}, {.name = "icons/"}}).bytes;
    // The content has seven bytes, so a limit of 7 is just enough and 6 is refused. The limit
    // itself is checked too: negative values and those above the maximum are errors.
    EXPECT_EQ(readFailure(archive, "r", 7), "(read) payload");
    EXPECT_EQ(readFailure(archive, "r", 6), "encrypted or oversized resource");
    EXPECT_EQ(readFailure(archive, "r", -1), "invalid resource size limit");
    EXPECT_EQ(readFailure(archive, "r", ExtensionZIPOverlay::kMaximumResourceSize + 1), "invalid resource size limit");
    EXPECT_EQ(readFailure(archive, "empty"), "(read) ");
    // An unknown name is no error and comes back as absent. That also holds for "icons" without
    // its slash and for "R", since names are matched exactly and by case.
    EXPECT_EQ(readFailure(archive, "missing"), "(absent)");
    EXPECT_EQ(readFailure(archive, "icons"), "(absent)");
    EXPECT_EQ(readFailure(archive, "R"), "(absent)");
    // A path that breaks the rule is an error, not an absent entry, even though no such entry
    // could exist.
    EXPECT_EQ(readFailure(archive, "../r"), "invalid resource path");
}

TEST(ExtensionZIPOverlay, RewriteRefusals) {
    auto parsed = ExtensionZIPOverlay::directory(buildArchive({{.name = "a", .content = "x"}, {.name = "icons/"}}).bytes);
    ASSERT_TRUE(parsed);
    // "x/" and "x" clash within one set of replacements, while "icons" clashes with the folder
    // already in the archive, which gives a different reason. The long name has 65,536 bytes, one
    // more than a 16-bit length field can hold. For "big", the new entry's headers (33 + 49 bytes)
    // and the end record (22) add 104 bytes to content that leaves room for only 100.
    const std::pair<std::map<std::string, std::string>, const char*> cases[] = {
        {{{"../escape.js", "x"}}, "invalid resource path"},
        {{{"/abs.js", "x"}}, "invalid resource path"},
        {{{"dir/", "not empty"}}, "invalid replacement resource"},
        {{{"x/", ""}, {"x", "y"}}, "invalid replacement resource"},
        {{{std::string(65'536, 'n'), "x"}}, "invalid replacement resource"},
        {{{"icons", "x"}}, "replacement resource name collision"},
        {{{"big", std::string(ExtensionZIPOverlay::kMaximumResultSize - 100, '\0')}}, "result exceeds size limit"},
    };
    // The assertion stops the test on an accepted row, because reading the error of a successful
    // result would make no sense.
    for (const auto& [replacements, reason] : cases) {
        auto rewritten = ExtensionZIPOverlay::rewrite(*parsed, replacements);
        ASSERT_FALSE(rewritten) << reason;
        EXPECT_EQ(reasonOf(rewritten.error()), reason);
    }
    std::map<std::string, std::string> many;
    // The archive already has two entries, so 19,999 more make 20,001, which is refused. Removing
    // one gives 20,000, and that is still accepted.
    for (int i = 0; i < 19'999; ++i) many["f" + std::to_string(i)] = "";
    EXPECT_EQ(reasonOf(ExtensionZIPOverlay::rewrite(*parsed, many).error()), "too many resources");
    many.erase(many.begin());
    EXPECT_TRUE(ExtensionZIPOverlay::rewrite(*parsed, many));
}

}  // namespace
}  // namespace quenmar
