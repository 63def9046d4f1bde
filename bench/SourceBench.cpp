// Time and peak memory of the source analysis and the printers on adversarial and real inputs, each case
// in a child process of its own so that its peak memory is its own. Then the JSON printer beside `jq .` on
// minified documents of 6, 32 and 100 MB (what servers send): one shaped like an API's answer, one of posts
// whose text is mostly not ASCII (accents, CJK, emoji, \u escapes), and the JSON file given (default: a real
// multi-megabyte file when present) with its whitespace taken out. Each program, a fresh process, reads the
// file and writes the printed text, UTF-8 encoded, into a file; the runs alternate,
// and the medians of their CPU seconds are compared. The run fails unless the printer, and the page source
// as the view prepares it, each take at most half of jq's CPU and a peak memory of at most three times the input.
//   taskset -c 5 build/bench/quenmar_source_bench [file.json [runs]]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "source/CodeEditorAnalysis.h"
#include "source/HTMLSourceFormatter.h"
#include "source/JSONSourceFormatter.h"
#include "source/PageSource.h"
#include "source/SourceText.h"

using namespace quenmar;

namespace {

using Clock = std::chrono::steady_clock;

// Read at the file's size, so that no growing buffer or copy adds to the peak memory measured.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

struct Figures {
    double seconds = 0;
    double cpuSeconds = 0;
    long maxRSSKiB = 0;
    bool ok = false;
};

// Runs `work` in a child; `work` prepares its input and returns the seconds of the measured part.
Figures inChild(const std::function<double()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double seconds = work();
        if (write(fds[1], &seconds, sizeof seconds) != sizeof seconds) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    Figures figures;
    if (read(fds[0], &figures.seconds, sizeof figures.seconds) != sizeof figures.seconds) figures.seconds = -1;
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    figures.maxRSSKiB = usage.ru_maxrss;
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return figures;
}

// Runs a program with its output written to the file (/dev/null by default), as a fresh process.
Figures program(const std::vector<std::string>& argv, const std::string& output = "/dev/null") {
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::FILE* out = std::fopen(output.c_str(), "w");
        if (out) dup2(fileno(out), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Figures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    figures.maxRSSKiB = usage.ru_maxrss;
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return figures;
}

// The document without whitespace outside its strings, as a server sends it.
std::string minified(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            out.push_back(c);
            if (c == '\\' && i + 1 < json.size()) out.push_back(json[++i]);
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
            out.push_back(c);
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            out.push_back(c);
        }
    }
    return out;
}

// A minified answer of about `size` bytes, shaped like a REST API's list: objects of short keys, numbers,
// booleans, nulls, dates, a nested owner, an array of topics, some non-ASCII text and escapes.
std::string apiRecords(std::size_t size) {
    static const char* const kWords[] = {"parser", "gr\xc3\xbc\xc3\x9f" "e", "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
                                         "\xf0\x9f\x99\x82", "say \\\"hi\\\"", "line\\nbreak", "json"};
    std::string out = "{\"total_count\":0,\"incomplete_results\":false,\"items\":[";
    char record[1024];
    for (unsigned k = 0; out.size() < size; ++k) {
        const char* word = kWords[k % 8];
        const int length = std::snprintf(
            record, sizeof record,
            "%s{\"id\":%u,\"node_id\":\"MDEwOlJlcG9zaXRvcnk%u\",\"name\":\"%s-%u\",\"full_name\":\"user%u/%s-%u\","
            "\"private\":%s,\"owner\":{\"login\":\"user%u\",\"id\":%u,\"type\":\"User\",\"site_admin\":false},"
            "\"description\":\"A %s library for %s data\",\"fork\":false,\"created_at\":\"2019-%02u-%02uT12:%02u:07Z\","
            "\"size\":%u,\"stargazers_count\":%u,\"score\":%u.%u,\"language\":%s,\"topics\":[\"%s\",\"json\"],"
            "\"license\":null}",
            k ? "," : "", 100000 + k * 7919 % 900000, k, word, k, k % 977, word, k, k % 5 ? "false" : "true", k % 977,
            k % 977 + 17, word, kWords[(k + 3) % 8], k % 12 + 1, k % 28 + 1, k % 60, k * 31 % 100000, k % 4000, k % 90,
            k % 10, k % 3 ? "\"C++\"" : "null", kWords[(k + 5) % 8]);
        out.append(record, static_cast<std::size_t>(length));
    }
    out += "]}";
    return out;
}

// A minified answer of about `size` bytes whose text is mostly not ASCII, as a social or messaging API sends:
// posts in several languages with accents, CJK, Cyrillic, Hangul, emoji (surrogate pairs in UTF-16) and the
// \u escapes servers write for some characters, quotes and line breaks.
std::string multilingualPosts(std::size_t size) {
    static const char* const kTexts[] = {
        "Café crème brûlée à la française, déjà vu à Noël",
        "Grüße aus München — schöne Straße, Äpfel und Öl",
        "東京の天気は晴れです。明日は雨が降るでしょう",
        "你好，世界！今天天气很好，我们去公园散步吧",
        "🎉🚀🙂 launch day 🔥👍🏽 thank you all ❤️",
        "\\u00e9t\\u00e9 \\u00e0 Montr\\u00e9al \\ud83c\\udf41 \\u2014 \\\"quoted\\\"\\nnext line \\u6771\\u4eac",
        "Привет, мир! Как дела? Всё хорошо",
        "한국어 텍스트 예시입니다 😀 감사합니다",
    };
    static const char* const kNames[] = {"Zoë", "José", "山田太郎", "李小龙", "Ærøskøbing 🐟", "Владимир", "김민지", "N\\u00f8rgaard"};
    static const char* const kLocales[] = {"fr", "de", "ja", "zh", "en", "fr-CA", "ru", "ko"};
    std::string out = "{\"data\":[";
    std::string record;
    for (unsigned k = 0; out.size() < size; ++k) {
        const auto pick = [&](unsigned step) { return k * step % 8; };
        record.clear();
        if (k) record += ',';
        record += "{\"id\":\"" + std::to_string(1700000000000000000ULL + k * 7919ULL) + "\",\"author\":{\"name\":\"" + kNames[pick(3)] +
                  "\",\"locale\":\"" + kLocales[pick(3)] + "\",\"verified\":" + (k % 7 ? "false" : "true") + "},\"text\":\"" +
                  kTexts[pick(1)] + " " + kTexts[pick(5)] + "\",\"lang\":\"" + kLocales[pick(1)] + "\",\"tags\":[\"" + kNames[pick(7)] +
                  "\",\"#" + kLocales[pick(5)] + "\"],\"reactions\":{\"❤️\":" + std::to_string(k % 97) + ",\"😂\":" +
                  std::to_string(k % 13) + "},\"reply_to\":" + (k % 4 || k == 0 ? "null" : std::to_string(k - 1)) + "}";
        out += record;
    }
    out += "]}";
    return out;
}

// Copies of a minified document in an array, as many as fit in `size` bytes (at least one).
std::string repeatedToSize(const std::string& document, std::size_t size) {
    std::string out = "[";
    while (out.size() == 1 || out.size() + document.size() + 2 <= size) {
        if (out.size() > 1) out.push_back(',');
        out += document;
    }
    out.push_back(']');
    return out;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool writeOut(std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template <typename F>
double timed(F&& f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* name, std::size_t inputBytes, const Figures& f) {
    std::printf("%-58s %10.1f MB %9.3f s %9.1f MB peak%s\n", name, inputBytes / 1e6, f.seconds, f.maxRSSKiB / 1024.0,
                f.ok ? "" : "  (failed)");
    std::fflush(stdout);
}

std::u16string unclosedTags(int count, bool withUnmatchedClosers) {
    std::u16string text;
    for (int k = 0; k < count; ++k) text += u"<div class=\"a\">\n";
    if (withUnmatchedClosers) {
        for (int k = 0; k < count; ++k) text += u"</span>\n";
    }
    return text;
}

std::u16string nestedElements(std::size_t depth) {
    std::u16string text;
    for (std::size_t k = 0; k < depth; ++k) text += u"<div><span>x</span>";
    for (std::size_t k = 0; k < depth; ++k) text += u"</div>";
    return text;
}

std::u16string singleLineScript(std::size_t units, bool wrapped) {
    const std::u16string chunk = u"var a=function(b,c){return b<c?b:c;};if(x<y&&y>z){f(\"<p>\",'</div>')}";
    std::u16string text = wrapped ? u"<!DOCTYPE html><html><head><script>" : u"";
    while (text.size() + chunk.size() < units) text += chunk;
    if (wrapped) text += u"</script></head><body><p>end</p></body></html>";
    return text;
}

std::u16string nestedJSON(std::size_t depth) {
    std::u16string text;
    for (std::size_t k = 0; k < depth; ++k) text += u"{\"k\":[";
    text += u"1";
    for (std::size_t k = 0; k < depth; ++k) text += u"]}";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--write") {
        // In a process of its own, so that the measured programs, started by a small parent, start small.
        const std::string source = argv[2];
        const std::size_t size = std::strtoul(argv[3], nullptr, 10) * 1'000'000;
        const std::string document = source == "api"     ? apiRecords(size)
                                     : source == "posts" ? multilingualPosts(size)
                                                         : repeatedToSize(minified(readFile(source)), size);
        return writeFile(argv[4], document) ? 0 : 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--print") {
        // The printer from the received bytes to the encoded text.
        const std::string printed = JSONSourceFormatter::formatOwnedUtf8ToUtf8(readFile(argv[2]));
        return !printed.empty() && writeOut(printed) ? 0 : 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--prepare") {
        // What the source view does with a received JSON page: prepare it off the main thread, as UTF-8 with
        // its UTF-16 offsets, which the editor hands to the text buffer as it stands.
        const PageSource source = PageSource::prepare(readFile(argv[2]), "Content-Type: application/json", true);
        const std::string& shown = source.body.utf8();
        return !shown.empty() && writeOut(shown) ? 0 : 1;
    }
    const std::string jsonPath = argc > 1 ? argv[1] : "/usr/share/vulkan/registry/validusage.json";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::printf("%-58s %13s %11s %14s\n", "case", "input", "time", "memory");
    std::fflush(stdout);

    auto analysisCase = [](const char* name, std::function<std::u16string()> make, CodeEditorLanguage language) {
        std::size_t bytes = 0;
        Figures f = inChild([&] {
            std::u16string text = make();
            CodeEditorAnalysis analysis;
            double s = timed([&] { analysis = CodeEditorAnalysis::analyze(text, language); });
            std::fprintf(stderr, "  %s: %zu tokens, %zu regions\n", "result", analysis.tokens.size(), analysis.regions.size());
            return s;
        });
        bytes = make().size();
        report(name, bytes, f);
    };

    analysisCase("analysis html: 100,000 unclosed tags", [] { return unclosedTags(100000, false); }, CodeEditorLanguage::html);
    analysisCase("analysis html: 100,000 unclosed + 100,000 unmatched closers", [] { return unclosedTags(100000, true); },
                 CodeEditorLanguage::html);
    analysisCase("analysis xml: 100,000 unclosed + 100,000 unmatched closers", [] { return unclosedTags(100000, true); },
                 CodeEditorLanguage::xml);
    analysisCase("analysis html: 10 MB single-line script (over the limit)", [] { return singleLineScript(10'000'000, true); },
                 CodeEditorLanguage::html);
    analysisCase("analysis html: 7.9 MB single-line inline script", [] { return singleLineScript(7'900'000, true); },
                 CodeEditorLanguage::html);
    analysisCase("analysis xml: 7.9 MB single-line script as markup", [] { return singleLineScript(7'900'000, false); },
                 CodeEditorLanguage::xml);
    analysisCase("analysis json: 7.9 MB single-line script as JSON", [] { return singleLineScript(7'900'000, false); },
                 CodeEditorLanguage::json);
    analysisCase("analysis json: nesting depth 900,000", [] { return nestedJSON(900'000); }, CodeEditorLanguage::json);

    auto printerCase = [](const char* name, std::function<std::u16string()> make, bool json) {
        Figures f = inChild([&] {
            std::u16string text = make();
            std::u16string out;
            double s = timed([&] { out = json ? JSONSourceFormatter::format(text, u"  ") : HTMLSourceFormatter::format(text, true, u"  "); });
            std::fprintf(stderr, "  result: %zu units printed\n", out.size());
            return s;
        });
        report(name, make().size(), f);
    };
    printerCase("JSON printer: nesting depth 100,000", [] { return nestedJSON(100'000); }, true);
    printerCase("JSON printer: nesting depth 900,000", [] { return nestedJSON(900'000); }, true);
    printerCase("HTML printer: 100,000 unclosed tags", [] { return unclosedTags(100000, false); }, false);
    printerCase("HTML printer: nesting depth 900,000", [] { return nestedElements(900'000); }, false);
    printerCase("HTML printer: 10 MB single-line inline script", [] { return singleLineScript(10'000'000, true); }, false);

    // Names and sources of the documents compared; none is held here, see --write.
    std::vector<std::pair<std::string, std::string>> documents = {{"API answer", "api"}, {"multilingual posts", "posts"}};
    struct stat fileStatus {};
    if (stat(jsonPath.c_str(), &fileStatus) == 0 && fileStatus.st_size > 0) {
        const auto fileSize = static_cast<std::size_t>(fileStatus.st_size);
        std::printf("\nreal JSON file: %s\n", jsonPath.c_str());
        Figures print = inChild([&] {
            std::string bytes = readFile(jsonPath);
            std::u16string out;
            double s = timed([&] { out = JSONSourceFormatter::format(utf8ToUtf16(bytes), u"  "); });
            std::fprintf(stderr, "  result: %zu units printed\n", out.size());
            return s;
        });
        report("JSON printer (decode + print)", fileSize, print);
        Figures analyse = inChild([&] {
            std::u16string printed = JSONSourceFormatter::format(utf8ToUtf16(readFile(jsonPath)), u"  ");
            CodeEditorAnalysis analysis;
            double s = timed([&] { analysis = CodeEditorAnalysis::analyze(printed, CodeEditorLanguage::json); });
            std::fprintf(stderr, "  result: %zu tokens, %zu regions over %zu units\n", analysis.tokens.size(),
                         analysis.regions.size(), printed.size());
            return s;
        });
        report("analysis of the printed text", fileSize, analyse);
        report("python3 -m json.tool (whole process)", fileSize, program({"/usr/bin/python3", "-m", "json.tool", jsonPath}));
        documents.emplace_back(jsonPath.substr(jsonPath.rfind('/') + 1) + " minified", jsonPath);
    } else {
        std::printf("no JSON file at %s; only the generated document is compared\n", jsonPath.c_str());
    }

    const bench::BenchFolder scratch("quenmar-source-bench");
    const std::string& folder = scratch.path();
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    std::printf("\nminified JSON printed and UTF-8 encoded into a file, whole processes, median CPU seconds of %d alternating runs and peak\n"
                "memory / input. printer: JSONSourceFormatter from the bytes to UTF-8; page source: PageSource::prepare, the\n"
                "text the source view's editor takes (UTF-8 with its UTF-16 offsets). Goal for both: CPU at most 0.5 of\n"
                "jq's, peak at most 3x the input.\n",
                runs);
    std::printf("%-26s %8s %9s %8s %7s %7s %11s %7s %7s %7s\n", "document", "input MB", "printer s", "jq s", "ratio", "peak",
                "page src s", "ratio", "peak", "jq peak");
    bool goalsMet = true;
    for (const auto& [name, source] : documents) {
        for (const std::size_t megabytes : {6, 32, 100}) {
            const std::string path = folder + "/" + std::to_string(megabytes) + ".json";
            const std::string printedPath = folder + "/printed.txt";
            struct stat written {};
            if (!program({self, "--write", source, std::to_string(megabytes), path}).ok || stat(path.c_str(), &written) != 0) return 1;
            const auto input = static_cast<double>(written.st_size);
            std::vector<double> printerCPU, jqCPU, pageCPU;
            long printerPeak = 0, jqPeak = 0, pagePeak = 0;
            bool ok = true;
            for (int run = 0; run < runs; ++run) {
                const Figures printer = program({self, "--print", path}, printedPath);
                const Figures jq = program({"jq", ".", path}, printedPath);
                const Figures page = program({self, "--prepare", path}, printedPath);
                ok = ok && printer.ok && jq.ok && page.ok;
                printerCPU.push_back(printer.cpuSeconds);
                jqCPU.push_back(jq.cpuSeconds);
                pageCPU.push_back(page.cpuSeconds);
                printerPeak = std::max(printerPeak, printer.maxRSSKiB);
                jqPeak = std::max(jqPeak, jq.maxRSSKiB);
                pagePeak = std::max(pagePeak, page.maxRSSKiB);
            }
            auto times = [&](long kib) { return static_cast<double>(kib) * 1024 / input; };
            const double ratio = median(printerCPU) / median(jqCPU);
            const double pageRatio = median(pageCPU) / median(jqCPU);
            const bool met = ok && ratio <= 0.5 && times(printerPeak) <= 3.0 && pageRatio <= 0.5 && times(pagePeak) <= 3.0;
            goalsMet = goalsMet && met;
            std::printf("%-26s %8.1f %9.3f %8.3f %7.2f %6.2fx %11.3f %7.2f %6.2fx %6.2fx  %s\n", name.c_str(), input / 1e6,
                        median(printerCPU), median(jqCPU), ratio, times(printerPeak), median(pageCPU),
                        pageRatio, times(pagePeak), times(jqPeak),
                        !ok ? "a run failed" : met ? "both meet the goal" : "MISSES the goal");
            std::fflush(stdout);
            std::remove(path.c_str());
            std::remove(printedPath.c_str());
        }
    }
    return goalsMet ? 0 : 1;
}
