// Reading and extracting every entry of an extension archive beside `unzip -qo`, on three shapes: 5,000 small
// deflated files, 20,000 tiny files, and about 50 MB of large stored and deflated files. Each side runs as a
// fresh process of its own, so its CPU time and peak memory are its own. Also reads every resource of the
// 5,000- and 20,000-entry archives in process, to show the time per entry stays flat.
// Needs `zip` and `unzip`; everything it creates is removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "extensions/ExtensionZIPOverlay.h"

using namespace quenmar;

namespace {

using Clock = std::chrono::steady_clock;

// A default Run has ok false and zero figures, so a run that was never started counts as failed.
struct Run {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long maxRSSKiB = 0;
    bool ok = false;
};

// Forks, runs the program named by the first argument and blocks until it ends. The wall time
// spans the fork, the exec and the wait. The first argument must be a path, since execv does not
// search PATH.
Run runProcess(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips exit handlers and leaves the stdio buffers
        // copied from the parent unflushed, so pending output is not printed twice. The status 127
        // makes ok false.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child. RUSAGE_CHILDREN would instead add up CPU time
    // over all the children waited for so far and keep their highest peak, mixing the two sides.
    wait4(pid, &status, 0, &usage);
    Run run;
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.maxRSSKiB = usage.ru_maxrss;
    // A child ended by a signal fails WIFEXITED, so a crash counts as a failure just like a
    // non-zero exit.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Returns the raw status from std::system, so callers only compare it with zero. Callers put paths
// in single quotes, so a path must not hold one.
int shell(const std::string& command) { return std::system(command.c_str()); }

void writeFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::exit(3);
    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. An empty
    // file skips the loop and is still created by the open above. A failure ends the whole process
    // with 3, which the parent sees as a failed run.
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count <= 0) std::exit(3);
        written += static_cast<std::size_t>(count);
    }
    ::close(fd);
}

// Script-like text that deflates about as well as an extension's sources.
std::string scriptText(std::mt19937& random, std::size_t size) {
    static const char* const words[] = {"function", "const", "return", "chrome", "runtime", "sendMessage", "document", "querySelector",
                                        "addEventListener", "tab", "url", "=>", "{", "}", "(", ")", ";", "\n", "if", "else", "await"};
    std::string text;
    while (text.size() < size) {
        text += words[random() % (sizeof words / sizeof *words)];
        // About one word in five is followed by a number of up to five digits instead of a space,
        // which keeps the text from being a plain repeat of the word table.
        text += random() % 5 == 0 ? std::to_string(random() % 100000) : " ";
    }
    // The last word or number usually overshoots, so the text is cut to exactly the size asked
    // for.
    text.resize(size);
    return text;
}

std::string randomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    // Keeps the low byte of each draw. Such bytes hardly compress, which suits the entries that
    // are stored.
    for (auto& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

struct Shape {
    std::string label;
    std::string archive;
    std::size_t entries = 0;
    std::size_t largestEntry = 0;
};

// Files laid out under `folder`, zipped without folder entries; stored when `store` names their suffix.
Shape makeShape(const std::string& root, const std::string& label, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = root + "/" + label + ".src";
    std::set<std::string> folders;
    Shape shape{label, root + "/" + label + ".zip", files.size(), 0};
    for (const auto& [name, bytes] : files) {
        const auto slash = name.rfind('/');
        // insert reports true only for a folder not seen before, so mkdir is started once per
        // distinct folder and not once per file. With -p it also makes the .src folder above it.
        if (slash != std::string::npos && folders.insert(name.substr(0, slash)).second) shell("mkdir -p '" + folder + "/" + name.substr(0, slash) + "'");
        writeFile(folder + "/" + name, bytes);
        shape.largestEntry = std::max(shape.largestEntry, bytes.size());
    }
    // -D leaves out folder entries, -X leaves out extra file attributes, and -n .bin stores files
    // with that suffix without deflating them. The archive path must be absolute because of the
    // cd, and it lies outside the zipped folder, so the archive cannot include itself.
    if (shell("cd '" + folder + "' && zip -q -r -D -X -n .bin '" + shape.archive + "' .") != 0) std::exit(4);
    shell("rm -rf '" + folder + "'");
    return shape;
}

// The measured side: every entry read and written out, as `unzip -qo` does.
int extract(const std::string& archive, const std::string& destination) {
    auto directory = ExtensionZIPOverlay::openFile(archive);
    if (!directory) {
        std::fprintf(stderr, "%s\n", directory.error().message.c_str());
        return 1;
    }
    std::set<std::string> made;
    for (const auto& entry : directory->entries) {
        const std::string path = destination + "/" + entry.name;
        // Makes each parent folder from the top down. With destination /o and entry a/b/c.js, the
        // search starts at the a, finds the slashes at 4 and 6, and makes /o/a and then /o/a/b.
        // The destination itself must already exist.
        for (std::size_t slash = path.find('/', destination.size() + 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            const std::string parent = path.substr(0, slash);
            // The set saves a system call for each further file in the same folder. The result of
            // mkdir is not looked at; a folder that could not be made shows up when writeFile
            // fails to open the file.
            if (made.insert(parent).second) ::mkdir(parent.c_str(), 0755);
        }
        // A name ending in a slash is a folder, and the loop above has already made it.
        if (entry.name.back() == '/') continue;
        auto bytes = ExtensionZIPOverlay::resource(entry.name, *directory, ExtensionZIPOverlay::kMaximumResourceSize);
        // Two separate cases: the outer result holds an error when reading failed, while an empty
        // inner value means there is no such entry.
        if (!bytes || !*bytes) {
            std::fprintf(stderr, "%s: %s\n", entry.name.c_str(), bytes ? "missing" : bytes.error().message.c_str());
            return 1;
        }
        writeFile(path, **bytes);
    }
    return 0;
}

// Takes a copy, so the caller's order is kept. The list must not be empty. For an even count this
// is the upper of the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds to read every resource of the archive in this process, best of three; negative when one fails.
double readAll(const std::string& archive) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        // Opening is inside the timed span, so the cost of reading the archive's directory is part
        // of the time per entry.
        auto directory = ExtensionZIPOverlay::openFile(archive);
        if (!directory) return -1;
        for (const auto& entry : directory->entries) {
            auto bytes = ExtensionZIPOverlay::resource(entry.name, *directory, ExtensionZIPOverlay::kMaximumResourceSize);
            if (!bytes || !*bytes) return -1;
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Made in a process of its own, so that the measuring process stays small: a child starts with its
// parent's memory counted in its peak.
int generate(const std::string& root) {
    // The fixed seed gives the same names and contents each time. All shapes draw from this one
    // generator in turn, so changing one shape also changes the contents of those after it.
    std::mt19937 random(7);

    {
        // The block frees this shape's contents before the next shape is built, which limits this
        // process's memory.
        std::vector<std::pair<std::string, std::string>> files;
        // 50 folders of 100 files, each 600 to 1,199 bytes long.
        for (int i = 0; i < 5000; ++i) files.emplace_back("scripts/" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".js", scriptText(random, 600 + random() % 600));
        makeShape(root, "5000-small-deflated", files);
    }
    {
        std::vector<std::pair<std::string, std::string>> files;
        // 100 folders of 200 files, each 10 to 49 bytes long.
        for (int i = 0; i < 20000; ++i) files.emplace_back("t/" + std::to_string(i % 100) + "/" + std::to_string(i) + ".txt", scriptText(random, 10 + random() % 40));
        makeShape(root, "20000-tiny", files);
    }
    {
        std::vector<std::pair<std::string, std::string>> files;
        // The .bin suffix is what makes zip store these: 24 MB stored, beside 96 MB of text that
        // is deflated.
        for (int i = 0; i < 3; ++i) files.emplace_back("media/blob" + std::to_string(i) + ".bin", randomBytes(random, 8'000'000));
        for (int i = 0; i < 4; ++i) files.emplace_back("lib/bundle" + std::to_string(i) + ".js", scriptText(random, 24'000'000));
        makeShape(root, "large-stored-and-deflated", files);
    }

    for (const int count : {5000, 20000}) {
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < count; ++i) files.emplace_back("s/" + std::to_string(i % 100) + "/" + std::to_string(i) + ".js", scriptText(random, 300));
        // The label becomes the archive's file name, which main spells out again when it calls
        // readAll.
        makeShape(root, "linear-" + std::to_string(count), files);
    }
    return 0;
}

// Entries and the largest entry's size, from the central directory.
Shape describe(const std::string& root, const std::string& label) {
    Shape shape{label, root + "/" + label + ".zip", 0, 0};
    auto directory = ExtensionZIPOverlay::openFile(shape.archive);
    if (!directory) std::exit(6);
    shape.entries = directory->entries.size();
    for (const auto& entry : directory->entries) {
        // central.begin is an offset in the whole file, while tail starts at the central
        // directory, hence the subtraction: 1,000 with a directory at 900 is byte 100 of tail.
        // Unsigned bytes keep values from 128 up from turning negative in the shifts below.
        const auto* record = reinterpret_cast<const unsigned char*>(directory->tail->data() + (entry.central.begin - directory->centralDirectoryOffset));
        // The uncompressed size, four bytes with the lowest first. 24,000,000 is stored as 00 36
        // 6E 01. The top byte is widened before its shift, so that a value of 128 or more does not
        // reach the sign bit of an int.
        const std::size_t size = record[24] | record[25] << 8 | record[26] << 16 | static_cast<std::size_t>(record[27]) << 24;
        shape.largestEntry = std::max(shape.largestEntry, size);
    }
    return shape;
}

}  // namespace

// The program starts itself again for two of its jobs: --generate builds the archives and
// --extract is one measured run. Any other call is the bench itself, with an optional number of
// runs.
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--extract") == 0) return extract(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) return generate(argv[2]);
    // atoi gives 0 for text that is not a number, and max raises that to 1, so median is never
    // given an empty list.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const bench::BenchFolder scratch("quenmar-archive-bench");
    const std::string& root = scratch.path();
    const std::string self = "/proc/self/exe";
    char selfPath[4096] = {};
    // readlink adds no terminating null. The zeroed buffer and the one byte held back supply it.
    if (readlink(self.c_str(), selfPath, sizeof selfPath - 1) <= 0) return 1;
    if (!runProcess({selfPath, "--generate", root}).ok) return 1;
    // These labels must match those in generate, since the archive's path is built from them.
    const std::vector<Shape> shapes{describe(root, "5000-small-deflated"), describe(root, "20000-tiny"), describe(root, "large-stored-and-deflated")};

    std::printf("read and extract every entry, %d runs each, medians; each side a fresh process\n", runs);
    std::printf("%-28s %8s %9s %10s %10s %7s %9s %9s %12s\n", "archive", "entries", "MB", "quenmar s", "unzip s", "ratio", "quenmar MB", "unzip MB", "largest MB");
    for (const auto& shape : shapes) {
        struct stat info {};
        ::stat(shape.archive.c_str(), &info);
        std::vector<double> ours, theirs;
        long oursRSS = 0, theirsRSS = 0;
        for (int run = 0; run < runs; ++run) {
            const std::string outOurs = root + "/out-quenmar", outTheirs = root + "/out-unzip";
            // Both sides start with empty folders in each run, so neither overwrites old files,
            // and extract relies on its destination being there.
            shell("rm -rf '" + outOurs + "' '" + outTheirs + "' && mkdir -p '" + outOurs + "' '" + outTheirs + "'");
            // Alternating which side goes first evens out the file system's state.
            const bool oursFirst = run % 2 == 0;
            Run a, b;
            if (oursFirst) a = runProcess({selfPath, "--extract", shape.archive, outOurs});
            b = runProcess({"/usr/bin/unzip", "-qo", shape.archive, "-d", outTheirs});
            if (!oursFirst) a = runProcess({selfPath, "--extract", shape.archive, outOurs});
            if (!a.ok || !b.ok) {
                std::printf("%s: a run failed (quenmar %d, unzip %d)\n", shape.label.c_str(), a.ok, b.ok);
                return 1;
            }
            // Comparing once is enough, as every run extracts the same archive. It happens after
            // both children were measured, so it adds nothing to their figures.
            if (run == 0 && shell("diff -r -q '" + outOurs + "' '" + outTheirs + "'") != 0) {
                std::printf("%s: the extracted files differ\n", shape.label.c_str());
                return 1;
            }
            ours.push_back(a.cpuSeconds);
            theirs.push_back(b.cpuSeconds);
            // Memory is the highest peak over the runs, whereas CPU time is reported as a median.
            oursRSS = std::max(oursRSS, a.maxRSSKiB);
            theirsRSS = std::max(theirsRSS, b.maxRSSKiB);
        }
        // The ratio printed below is CPU time over CPU time, so under 1 means less than unzip
        // needed.
        const double mine = median(ours), unzip = median(theirs);
        std::printf("%-28s %8zu %9.1f %10.3f %10.3f %7.2f %9.1f %9.1f %12.1f\n", shape.label.c_str(), shape.entries, static_cast<double>(info.st_size) / 1e6,
                    mine, unzip, mine / unzip, static_cast<double>(oursRSS) / 1024, static_cast<double>(theirsRSS) / 1024,
                    static_cast<double>(shape.largestEntry) / 1e6);
    }

    // The same kind of entry at both counts, so only the count differs.
    const std::vector<double> times{readAll(root + "/linear-5000.zip"), readAll(root + "/linear-20000.zip")};
    // readAll returns -1 on failure, which must be caught before the division below.
    if (times[0] < 0 || times[1] < 0) {
        std::printf("reading a linear archive failed\n");
        return 1;
    }
    std::printf("\nreading every resource in process (no writing), 300-byte deflated entries, best of 3\n");
    std::printf("  5,000 entries: %.1f ms (%.2f us per entry)\n", times[0] * 1e3, times[0] * 1e6 / 5000);
    std::printf(" 20,000 entries: %.1f ms (%.2f us per entry)\n", times[1] * 1e3, times[1] * 1e6 / 20000);
    // About 4x means a flat cost per entry. A lookup that scanned the whole list for each name
    // would push it towards 16x.
    std::printf(" 20,000 / 5,000 time: %.2fx for 4x the entries\n", times[1] / times[0]);

    return 0;
}
