// Time and peak memory of the source analysis and the printers on adversarial and real inputs, each case
// in a child process of its own so that its peak memory is its own. With a JSON file argument (default:
// a real multi-megabyte file when present) it also times `jq .` and `python3 -m json.tool` on that file, and
// sets the page source's own path (PageSource::prepare, a fresh process) beside `jq .` on 5, 30 and 100 MB
// documents made of that file.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// Runs a program with its output sent to /dev/null.
Figures program(const std::vector<std::string>& argv) {
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::FILE* null = std::fopen("/dev/null", "w");
        if (null) dup2(fileno(null), 1);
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

// A JSON array of copies of the file's document, at least `size` bytes.
std::string writeJSONOfSize(const std::string& document, std::size_t size, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return {};
    std::size_t written = 1;
    std::fputc('[', file);
    for (bool first = true; written < size; first = false) {
        if (!first) {
            std::fputc(',', file);
            ++written;
        }
        written += std::fwrite(document.data(), 1, document.size(), file);
    }
    std::fputc(']', file);
    std::fclose(file);
    return path;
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
    if (argc == 3 && std::string(argv[1]) == "--prepare") {
        // What the source view does with a received JSON page.
        const PageSource source = PageSource::prepare(readFile(argv[2]), "Content-Type: application/json", true);
        return source.body.empty() ? 1 : 0;
    }
    std::string jsonPath = argc > 1 ? argv[1] : "/usr/share/vulkan/registry/validusage.json";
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
    printerCase("HTML printer: 10 MB single-line inline script", [] { return singleLineScript(10'000'000, true); }, false);

    std::ifstream probe(jsonPath);
    if (!probe) {
        std::printf("no JSON file at %s; skipping the comparison\n", jsonPath.c_str());
        return 0;
    }
    probe.close();
    std::size_t size = readFile(jsonPath).size();
    std::printf("\nreal JSON file: %s\n", jsonPath.c_str());
    Figures print = inChild([&] {
        std::string bytes = readFile(jsonPath);
        std::u16string out;
        double s = timed([&] { out = JSONSourceFormatter::format(utf8ToUtf16(bytes), u"  "); });
        std::fprintf(stderr, "  result: %zu units printed\n", out.size());
        return s;
    });
    report("JSON printer (decode + print)", size, print);
    Figures analyse = inChild([&] {
        std::u16string printed = JSONSourceFormatter::format(utf8ToUtf16(readFile(jsonPath)), u"  ");
        CodeEditorAnalysis analysis;
        double s = timed([&] { analysis = CodeEditorAnalysis::analyze(printed, CodeEditorLanguage::json); });
        std::fprintf(stderr, "  result: %zu tokens, %zu regions over %zu units\n", analysis.tokens.size(),
                     analysis.regions.size(), printed.size());
        return s;
    });
    report("analysis of the printed text", size, analyse);
    report("jq . (whole process)", size, program({"jq", ".", jsonPath}));
    report("python3 -m json.tool (whole process)", size, program({"python3", "-m", "json.tool", jsonPath}));

    const bench::BenchFolder scratch("quenmar-source-bench");
    const std::string& folder = scratch.path();
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    std::printf("\npage source of a JSON document (PageSource::prepare, whole process) beside jq . (CPU seconds, peak / input)\n");
    std::printf("%8s %12s %12s %8s %14s %14s\n", "input MB", "quenmar s", "jq s", "ratio", "quenmar peak", "jq peak");
    const std::string document = readFile(jsonPath);
    for (const std::size_t megabytes : {5, 30, 100}) {
        const std::string path = writeJSONOfSize(document, megabytes * 1'000'000, folder + "/" + std::to_string(megabytes) + ".json");
        const double input = static_cast<double>(readFile(path).size());
        Figures ours = program({self, "--prepare", path});
        Figures jq = program({"jq", ".", path});
        std::printf("%8.1f %12.3f %12.3f %8.2f %13.2fx %13.2fx%s\n", input / 1e6, ours.cpuSeconds, jq.cpuSeconds, ours.cpuSeconds / jq.cpuSeconds,
                    static_cast<double>(ours.maxRSSKiB) * 1024 / input, static_cast<double>(jq.maxRSSKiB) * 1024 / input,
                    ours.ok && jq.ok ? "" : "  (failed)");
        std::remove(path.c_str());
    }
    return 0;
}
