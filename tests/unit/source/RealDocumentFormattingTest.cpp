// The printers on real documents: JSON judged by jq, HTML by Python's own HTML parser.
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "support/TempDir.h"
#include "source/HTMLSourceFormatter.h"
#include "source/JSONSourceFormatter.h"
#include "source/SourceText.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;

// Returns an empty string when the file cannot be opened; the size checks in the tests catch that.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The stream is flushed and closed when it goes out of scope, so a program started after this call
// sees the whole file.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// ok means that the program started and also exited with status zero. When it could not start, err
// holds GLib's message instead of the program's own error output.
struct Spawned {
    bool ok = false;
    std::string out;
    std::string err;
};

// Runs a program without a shell, so paths and script text need no quoting, and blocks until it
// ends. The argument array must finish with a null pointer; its pointers borrow from argv, which
// outlives the call.
Spawned run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    Spawned result;
    if (g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error)) {
        result.ok = g_spawn_check_wait_status(status, nullptr);
        result.out = out ? out : "";
        result.err = err ? err : "";
    } else {
        result.err = error ? error->message : "spawn failed";
        g_clear_error(&error);
    }
    // Both pointers are still null when the spawn failed, and g_free accepts null.
    g_free(out);
    g_free(err);
    return result;
}

// A few megabytes of varied JSON: nesting, escapes, non-ASCII, separators inside strings, numbers.
std::string generatedJSON() {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(7);
    nlohmann::json root = nlohmann::json::array();
    for (int k = 0; k < 20000; ++k) {
        root.push_back({{"id", k},
                        {"name", "entry \"" + std::to_string(random()) + "\" : , { } [ ]"},
                        {"ratio", static_cast<double>(random()) / 3.0e7},
                        {"tags", nlohmann::json::array({"é", "日本", "😀", "tab\tand\\slash"})},
                        {"empty", nlohmann::json::object()},
                        {"none", nullptr},
                        {"deep", {{"a", {{"b", {{"c", nlohmann::json::array({true, false, -1.5e-3})}}}}}}}});
    }
    return root.dump();
}

TEST(RealDocumentFormattingTest, JSONPrinterKeepsTheDocument) {
    ASSERT_TRUE(run({"jq", "--version"}).ok) << "jq is missing (tools/install-deps.sh installs it)";
    test::TempDir dir;
    std::vector<std::pair<std::string, std::string>> documents{{"generated", generatedJSON()}};
    // A real multi-megabyte JSON file from a Debian package, when present.
    for (const char* path : {"/usr/share/vulkan/registry/validusage.json"}) {
        if (fs::exists(path)) documents.emplace_back(path, readFile(path));
    }
    for (const auto& [name, bytes] : documents) {
        SCOPED_TRACE(name);
        // Guards against an empty or shrunken document, with which the comparisons below would
        // prove little.
        ASSERT_GT(bytes.size(), 2'000'000u);
        std::string printed = utf16ToUtf8(JSONSourceFormatter::format(utf8ToUtf16(bytes), u"  "));
        EXPECT_TRUE(nlohmann::json::accept(printed));
        fs::path original = fs::path(dir.path()) / "original.json";
        fs::path formatted = fs::path(dir.path()) / "formatted.json";
        writeFile(original, bytes);
        writeFile(formatted, printed);
        // jq prints both files in its own layout with sorted keys, so differences in whitespace
        // vanish and differences in values remain. The order of keys is not part of this
        // comparison.
        Spawned a = run({"jq", "-S", ".", original.string()});
        Spawned b = run({"jq", "-S", ".", formatted.string()});
        ASSERT_TRUE(a.ok) << a.err;
        ASSERT_TRUE(b.ok) << b.err;
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of text, which
        // EXPECT_EQ would do.
        EXPECT_TRUE(a.out == b.out);
        // Printing the printed text again changes nothing.
        EXPECT_TRUE(utf16ToUtf8(JSONSourceFormatter::format(utf8ToUtf16(printed), u"  ")) == printed);
    }
}

// Lists start tags with their attributes, end tags, comments and whitespace-normalised text nodes.
constexpr const char* kNodeLister = R"PY(
import sys, html.parser, json
class Lister(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.nodes = []
    def handle_starttag(self, tag, attrs): self.nodes.append(["start", tag, attrs])
    def handle_startendtag(self, tag, attrs): self.nodes.append(["start", tag, attrs])
    def handle_endtag(self, tag): self.nodes.append(["end", tag])
    def handle_data(self, data):
        text = " ".join(data.split())
        if text:
            if self.nodes and self.nodes[-1][0] == "text": self.nodes[-1][1] += " " + text
            else: self.nodes.append(["text", text])
    def handle_entityref(self, name): self.handle_data("&" + name + ";")
    def handle_charref(self, name): self.handle_data("&#" + name + ";")
    def handle_comment(self, data): self.nodes.append(["comment", data])
    def handle_decl(self, decl): self.nodes.append(["decl", decl])
lister = Lister()
lister.feed(open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read())
lister.close()
print(json.dumps(lister.nodes))
)PY";

// Drops only the four ASCII blanks. A no-break space or other Unicode space stays in, so losing
// one shows up as a difference.
std::string withoutWhitespace(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

TEST(RealDocumentFormattingTest, HTMLPrinterKeepsEveryTextNodeAndAttribute) {
    ASSERT_TRUE(run({"/usr/bin/python3", "--version"}).ok) << "python3 is missing (tools/install-deps.sh installs it)";
    test::TempDir dir;
    // A page of our own, so that the check runs whatever documentation this machine has.
    const fs::path generated = fs::path(dir.path()) / "generated.html";
    std::string page = "<!DOCTYPE html><html><head><title>t</title><style>p { color: red }</style></head><body>";
    // Each item mixes inline elements, character references, an attribute containing "&amp;", a
    // comment and a void element, the places where added or lost whitespace could disturb the
    // content.
    for (int k = 0; k < 2000; ++k)
        page += "<div class=\"item\" data-k=\"" + std::to_string(k) + "\"><p>Item " + std::to_string(k) +
                " <b>bold</b> &amp; <a href=\"/x?a=1&amp;b=2\">link</a></p><!-- note --><br></div>";
    writeFile(generated, page + "<script>if (1 < 2) document.title = 'x';</script></body></html>");
    std::vector<fs::path> pages{generated};
    // Python's parser takes a minute on a loaded machine for the 8 MB manuals: pages up to a megabyte show the same.
    constexpr std::uintmax_t largestPage = 1'000'000;
    for (const char* path : {"/usr/share/doc/nettle-dev/nettle.html"}) {
        if (fs::exists(path)) pages.emplace_back(path);
    }
    if (fs::exists("/usr/share/doc")) {
        // Tops the list up to at most eight pages, the generated one included. The order of the
        // walk is unspecified, so the pages chosen can differ between machines. Folders that
        // cannot be read are skipped instead of ending the walk with an exception.
        for (const auto& entry : fs::recursive_directory_iterator("/usr/share/doc", fs::directory_options::skip_permission_denied)) {
            if (pages.size() >= 8) break;
            // The regular-file test comes first so that a directory is never asked for its size.
            // The search at the end keeps out a page that was already added by name above.
            if (entry.is_regular_file() && entry.path().extension() == ".html" && entry.file_size() > 20000 &&
                entry.file_size() <= largestPage &&
                std::find(pages.begin(), pages.end(), entry.path()) == pages.end()) {
                pages.push_back(entry.path());
            }
        }
    }
    for (const auto& page : pages) {
        SCOPED_TRACE(page.string());
        std::string bytes = readFile(page);
        std::string printed = utf16ToUtf8(HTMLSourceFormatter::format(utf8ToUtf16(bytes), true, u"  "));
        // Sends the original through the same conversions as the printed text, so that bytes they
        // alter, such as invalid UTF-8, are not blamed on the printer.
        std::string decoded = utf16ToUtf8(utf8ToUtf16(bytes));
        // Only whitespace between constructs may change.
        EXPECT_TRUE(withoutWhitespace(decoded) == withoutWhitespace(printed));
        fs::path original = fs::path(dir.path()) / "original.html";
        fs::path formatted = fs::path(dir.path()) / "formatted.html";
        writeFile(original, decoded);
        writeFile(formatted, printed);
        // -I ignores Python's environment variables and the user's own packages, and -S skips the
        // site module, so local Python settings cannot change the listing.
        Spawned a = run({"/usr/bin/python3", "-IS", "-c", kNodeLister, original.string()});
        Spawned b = run({"/usr/bin/python3", "-IS", "-c", kNodeLister, formatted.string()});
        ASSERT_TRUE(a.ok) << a.err;
        ASSERT_TRUE(b.ok) << b.err;
        // Two nearly empty listings would compare equal, so the original must first have produced
        // real nodes.
        EXPECT_GT(a.out.size(), 100u);
        // The lists are parsed only after a mismatch, to report the first node that differs
        // instead of both whole listings. If one list is a prefix of the other, k stops at the
        // shorter length and that side prints "(none)".
        if (a.out != b.out) {
            auto na = nlohmann::json::parse(a.out);
            auto nb = nlohmann::json::parse(b.out);
            std::size_t k = 0;
            while (k < na.size() && k < nb.size() && na[k] == nb[k]) ++k;
            ADD_FAILURE() << "first difference at node " << k << ": "
                          << (k < na.size() ? na[k].dump() : "(none)") << " vs " << (k < nb.size() ? nb[k].dump() : "(none)");
        }
    }
}

}  // namespace
}  // namespace quenmar
