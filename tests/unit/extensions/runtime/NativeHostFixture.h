/*
 * Gives a test two folders under one temporary root: hosts/ for manifests and bin/ for the
 * programs they name. Installing a host fills a mode word into a Python script, saves it in bin/
 * and writes a manifest pointing to it, so the code under test can find and start a real process.
 * A started host leaves small files in its working folder, and the fixture reads them back to tell
 * a test which process runs and how many have started. That exchange works only when a host is
 * started with bin/ as its working folder.
 */
#pragma once
#include <algorithm>
// Installs small Python native messaging hosts into a temporary host folder.
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace quenmar::test {

// 32 letters from a to p, the form that host lookup accepts as an extension identifier.
inline const std::string kExtensionID = "abcdefghijklmnopabcdefghijklmnop";
// Just as well formed as the first identifier, so a manifest that names it is valid and yet does
// not admit the first extension.
inline const std::string kOtherExtensionID = "ponmlkjihgfedcbaponmlkjihgfedcba";
// The closing slash belongs to the origin. Built from the identifier above, which has to stay
// defined before it.
inline const std::string kExtensionOrigin = "chrome-extension://" + kExtensionID + "/";

// The behaviour of a host is chosen by MODE; every host speaks the Chromium framing. The system's own
// interpreter without site packages: a version manager's shim on PATH can make every start take a second.
inline const char* kHostScript = R"PY(#!/usr/bin/python3 -IS
import json, os, signal, struct, sys, time
MODE = "@MODE@"
inp, out = sys.stdin.buffer, sys.stdout.buffer

END = object()

def read():
    header = inp.read(4)
    if len(header) < 4:
        return END
    return json.loads(inp.read(struct.unpack("=I", header)[0]))

def write(value):
    body = json.dumps(value).encode()
    out.write(struct.pack("=I", len(body)) + body)
    out.flush()

def raw(data):
    out.write(data)
    out.flush()

if MODE == "ignoreterm":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)

# Written whole and only once the host is ready, so that a test never reads half a number. Hosts of one
# folder may start at the same moment: each writes a file of its own before the rename, or one host's
# rename would take the other's file away and end it.
def publish(name, value):
    part = "%s.%d.part" % (name, os.getpid())
    with open(part, "w") as f:
        f.write(str(value))
    os.rename(part, name)

publish("pid", os.getpid())
# One line per start; short appends land whole.
with open("starts", "a") as f:
    f.write("%d\n" % os.getpid())

if MODE == "echo":
    while True:
        message = read()
        if message is END:
            break
        write(message)
elif MODE == "info":
    read()
    write({"args": sys.argv[1:], "cwd": os.getcwd()})
    read()
elif MODE == "twice":
    message = read()
    write({"first": message})
    write({"second": message})
    read()
elif MODE == "exact":
    read()
    body = b'"' + b"x" * (1048576 - 2) + b'"'
    raw(struct.pack("=I", len(body)) + body)
    read()
elif MODE == "zero":
    read()
    write("before")
    raw(struct.pack("=I", 0))
    read()
elif MODE == "oversized":
    read()
    raw(struct.pack("=I", 1048577))
    read()
elif MODE == "badjson":
    read()
    raw(struct.pack("=I", 5) + b"{nope")
    read()
elif MODE == "badjsonthenexit":
    read()
    raw(struct.pack("=I", 5) + b"{nope")
elif MODE == "replythenexit":
    read()
    write("bye")
elif MODE == "exitmidframe":
    read()
    raw(struct.pack("=I", 10) + b"abc")
elif MODE == "exitnow":
    pass
elif MODE == "ignoreterm":
    while True:
        time.sleep(0.05)
elif MODE == "flood":
    read()
    frame = struct.pack("=I", 1) + b"1"
    raw(frame * 5000)
    read()
elif MODE in ("forkchild", "forkchildthenexit"):
    read()
    if os.fork() == 0:
        # The child keeps the host's pipes and shrugs off termination requests.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        publish("childpid", os.getpid())
        while True:
            time.sleep(0.05)
    while not os.path.exists("childpid"):
        time.sleep(0.01)
    write("forked")
    if MODE == "forkchild":
        read()
elif MODE == "stream":
    # Valid frames of exactly 64 KiB, as fast as the pipe takes them, for five seconds.
    read()
    body = json.dumps({"chunk": "s" * (65536 - 13)}).encode()
    frame = struct.pack("=I", len(body)) + body
    end = time.time() + 5
    sent = 0
    while time.time() < end:
        raw(frame)
        sent += 1
    write({"done": sent})
    read()
elif MODE == "pipesize":
    import fcntl
    while read() is not END:
        write({"pipe": fcntl.fcntl(0, fcntl.F_GETPIPE_SZ)})
elif MODE == "silent":
    while read() is not END:
        pass
)PY";

// Each object has its own root, so two of them in one test act as two separate search folders.
class NativeHostFolder {
public:
    // The temporary folder is a member and therefore exists before this body runs. Mode 0755 keeps
    // group and others from writing to bin/, because a program in a folder that others can write
    // to is refused.
    NativeHostFolder() {
        ::mkdir(hostsFolder().c_str(), 0755);
        ::mkdir(programFolder().c_str(), 0755);
    }
    std::string hostsFolder() const { return dir_.path() + "/hosts"; }
    std::string programFolder() const { return dir_.path() + "/bin"; }
    std::string root() const { return dir_.path(); }
    // A list of one, in the shape that host lookup takes its search folders.
    std::vector<std::string> folders() const { return {hostsFolder()}; }

    // Writes the program for MODE and a manifest that allows the given origins.
    std::string install(const std::string& hostName, const std::string& mode,
                        std::vector<std::string> origins = {kExtensionOrigin}) {
        // Works on a copy, so the shared template keeps its placeholder for the next host.
        auto script = std::string(kHostScript);
        // The 6 is the length of the placeholder, and the script holds it once. The mode is not
        // checked: a word that no branch of the script knows gives a host that records its start
        // and then ends.
        script.replace(script.find("@MODE@"), 6, mode);
        const auto program = programFolder() + "/" + hostName + ".py";
        // Overwrites the program of an earlier install under the same name. The mode set next
        // makes it executable without giving group or others write access, and lookup insists on
        // both.
        writeText(program, script);
        ::chmod(program.c_str(), 0755);
        writeManifest(hostName, {{"name", hostName},
                                 {"description", "test host"},
                                 {"path", program},
                                 {"type", "stdio"},
                                 {"allowed_origins", origins}});
        return program;
    }
    // Takes the manifest as given, so a test can replace the one from install() with a changed or
    // faulty one. The file name comes from hostName, whatever the "name" inside says.
    void writeManifest(const std::string& hostName, const nlohmann::json& manifest) {
        writeText(hostsFolder() + "/" + hostName + ".json", manifest.dump());
    }
    // The process id the host wrote into its working folder.
    int hostPid() const {
        // With several hosts started from one folder this is the one that published last, as each
        // start replaces the file.
        const auto text = readText(programFolder() + "/pid");
        return text.empty() ? 0 : std::stoi(text);
    }

    // How many hosts of this folder have started so far.
    std::size_t startedHosts() const {
        // Each start appends one line, so three starts such as "101\n102\n103\n" count as 3,
        // including hosts that have ended since.
        const auto text = readText(programFolder() + "/starts");
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    // The process id of the child a "forkchild" host started (0 before it has).
    int childPid() const {
        // The host replies "forked" only after this file exists, so a test that has seen the reply
        // can count on an id here.
        if (::access((programFolder() + "/childpid").c_str(), F_OK) != 0) return 0;
        const auto text = readText(programFolder() + "/childpid");
        return text.empty() ? 0 : std::stoi(text);
    }

private:
    TempDir dir_;
};

}  // namespace quenmar::test
