/*
 * Copies a chosen extension folder or archive into a destination folder and returns the name of
 * what it made there. The entry point looks at the item without following a link, then sends a
 * folder to importFolder and a regular file to importArchive. A folder is walked twice through
 * open descriptors: checkFolder first measures and vets everything without writing, then
 * copyFolder repeats the tests while it copies. An archive is read whole into memory, a CRX is
 * reduced to the ZIP inside it, and the bytes are written out in one atomic step. The first
 * failure ends the import.
 */
#include "extensions/LocalExtensionImport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "extensions/CrxPackage.h"
#include "extensions/ExtensionFailure.h"
#include "foundation/AsciiText.h"
#include "foundation/FileOperations.h"

namespace quenmar {
namespace {

const char* const kSymbolicLinkItem = "Choose an extension folder or archive, not a symbolic link.";
const char* const kUnreadableFolder = "The extension folder could not be read.";
const char* const kLinkInFolder = "Extension folders cannot contain symbolic links.";
const char* const kSpecialFile = "Extension folders can contain only regular files and folders.";
// The figures in this text match the default limits (268,435,456 bytes is 256 times 1,048,576). A
// caller that passes other limits still gets this wording, so change the defaults and the text
// together.
const char* const kFolderLimit = "This extension exceeds the 256 MB or 20,000-file import limit.";
const char* const kNoManifest = "Choose the folder that contains manifest.json.";
const char* const kWrongItem = "Choose a ZIP, CRX, or unpacked extension folder (archives up to 128 MB).";
const char* const kNotZip = "This file is not a valid extension ZIP archive.";
const char* const kContainsDestination = "This folder contains the browser's own data folder. Choose the extension's folder itself.";

// Sole owner of a file descriptor, with -1 meaning none. Copying is deleted because two owners
// would close the same number twice, and the second close could hit a descriptor opened in
// between.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives up ownership without closing. The caller must close the returned number or have passed
    // it to something that will.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in a folder, read through its descriptor (so a renamed path cannot redirect the walk).
Result<std::vector<std::string>> entryNames(int folder) {
    // The duplicate is for the DIR, which closes its descriptor when it is destroyed, so the
    // caller's own descriptor stays open. Both share one read position, hence the rewind below:
    // the root folder is listed once for the check and again for the copy, and the second listing
    // would otherwise start at the end.
    Descriptor copy(::dup(folder));
    if (!copy.valid()) return invalidPackage(kUnreadableFolder);
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy.get()));
    if (!dir) return invalidPackage(kUnreadableFolder);
    // Once fdopendir succeeds the DIR owns the descriptor, so it is released here to avoid a
    // second close. On failure above, the Descriptor still closes it.
    copy.release();
    ::rewinddir(dir.get());
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call, since the work in the loop body may change it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    if (errno != 0) return invalidPackage(kUnreadableFolder);
    return names;
}

// A folder the walk must never enter: the one the copy goes to (it would copy into its own output).
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    // Compares device and inode, not paths, so the folder is recognised under whatever name the
    // walk reaches it.
    bool matches(const struct stat& info) const { return S_ISDIR(info.st_mode) && info.st_dev == device && info.st_ino == inode; }
};

// Running totals for one pass over the tree. Each pass needs its own Budget, and the limits are
// held by reference, so they must outlive it.
struct Budget {
    const LocalImportLimits& limits;
    std::vector<FolderIdentity> excluded;
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;

    bool isExcluded(const struct stat& info) const {
        for (const auto& folder : excluded) {
            if (folder.matches(info)) return true;
        }
        return false;
    }

    Status add(std::uint64_t size) {
        bytes += size;
        entries += 1;
        // Reaching a limit exactly is allowed: with the default limits the 20,000th entry passes
        // and the 20,001st is refused. Folders count as entries too, but the chosen root does not.
        if (bytes > limits.folderBytes || entries > limits.folderEntries) return invalidPackage(kFolderLimit);
        return success();
    }
};

// Classifies one entry without following a link.
Result<struct stat> entryInfo(int folder, const std::string& name) {
    struct stat info {};
    // Reads the entry's own type. Without AT_SYMLINK_NOFOLLOW a link would report the type of its
    // target and pass the test below.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return systemError("Cannot read", name, errno);
    if (S_ISLNK(info.st_mode)) return invalidPackage(kLinkInFolder);
    // Sockets, devices and pipes end here. Opening a pipe for reading, for example, could block
    // until something writes to it.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return invalidPackage(kSpecialFile);
    return info;
}

Result<Descriptor> openFolderAt(int folder, const std::string& name) {
    Descriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The entry may have been replaced since entryInfo looked at it. A link refused by these flags
    // can be reported as ELOOP or as ENOTDIR, so both get the link message.
    if (!fd.valid()) return errno == ELOOP || errno == ENOTDIR ? invalidPackage(kLinkInFolder) : invalidPackage(kUnreadableFolder);
    return fd;
}

// First pass: goes depth first and writes nothing, so an unsuitable folder is refused before the
// destination is touched. Each level of nesting keeps one folder descriptor open until its subtree
// is done.
Status checkFolder(int folder, Budget& budget) {
    QM_TRY(auto names, entryNames(folder));
    for (const auto& name : names) {
        QM_TRY(auto info, entryInfo(folder, name));
        if (budget.isExcluded(info)) return invalidPackage(kContainsDestination);
        const bool isDirectory = S_ISDIR(info.st_mode);
        // Files are charged at their reported size here, while copyFile charges the bytes it
        // really reads.
        QM_TRY_STATUS(budget.add(isDirectory ? 0 : static_cast<std::uint64_t>(info.st_size)));
        if (isDirectory) {
            QM_TRY(auto child, openFolderAt(folder, name));
            QM_TRY_STATUS(checkFolder(child.get(), budget));
        }
    }
    return success();
}

Status copyFile(int sourceFolder, int destinationFolder, const std::string& name, Budget& budget) {
    Descriptor source(::openat(sourceFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.valid()) return errno == ELOOP ? Status(invalidPackage(kLinkInFolder)) : Status(systemError("Cannot open", name, errno));
    struct stat info {};
    // Looks at the opened file itself, because the name may have come to stand for something else
    // since entryInfo ran.
    if (::fstat(source.get(), &info) != 0) return systemError("Cannot read", name, errno);
    if (!S_ISREG(info.st_mode)) return invalidPackage(kSpecialFile);
    // Counts the entry only. Its bytes are added in the loop as they arrive, so adding the size
    // here would charge them twice.
    QM_TRY_STATUS(budget.add(0));
    // O_EXCL makes an existing name an error instead of overwriting it. The mode is fixed, so the
    // source file's permissions, such as an executable bit, are not carried over.
    Descriptor target(::openat(destinationFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!target.valid()) return systemError("Cannot create", name, errno);
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(source.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return systemError("Cannot read", name, errno);
        }
        if (count == 0) break;
        // A file that grew since the check still has to fit in the folder's byte limit.
        budget.bytes += static_cast<std::uint64_t>(count);
        // Tested before the block is written, so the output does not go past the limit even if the
        // source keeps growing.
        if (budget.bytes > budget.limits.folderBytes) return invalidPackage(kFolderLimit);
        // write may accept fewer bytes than asked. If 65,536 were read and 40,000 written, the
        // next turn sends the remaining 25,536 from that offset.
        for (ssize_t written = 0; written < count;) {
            const ssize_t result = ::write(target.get(), buffer + written, static_cast<std::size_t>(count - written));
            if (result < 0) {
                if (errno == EINTR) continue;
                return systemError("Cannot write", name, errno);
            }
            written += result;
        }
    }
    // Closed by hand because some write errors only appear at close, and the destructor would drop
    // them. release comes first so that the destructor does not close the number again.
    if (::close(target.release()) != 0) return systemError("Cannot write", name, errno);
    return success();
}

// Second pass, with the same refusals as checkFolder. A folder is made before it is opened and
// filled, and what has been copied stays in place when a later entry fails.
Status copyFolder(int sourceFolder, int destinationFolder, Budget& budget) {
    QM_TRY(auto names, entryNames(sourceFolder));
    for (const auto& name : names) {
        QM_TRY(auto info, entryInfo(sourceFolder, name));
        if (budget.isExcluded(info)) return invalidPackage(kContainsDestination);
        if (S_ISDIR(info.st_mode)) {
            QM_TRY_STATUS(budget.add(0));
            if (::mkdirat(destinationFolder, name.c_str(), 0755) != 0) return systemError("Cannot create", name, errno);
            QM_TRY(auto source, openFolderAt(sourceFolder, name));
            QM_TRY(auto target, openFolderAt(destinationFolder, name));
            QM_TRY_STATUS(copyFolder(source.get(), target.get(), budget));
        } else if (auto copied = copyFile(sourceFolder, destinationFolder, name, budget); !copied) {
            return copied;
        }
    }
    return success();
}

Result<std::string> importFolder(const std::string& itemPath, const std::string& destinationFolder, const LocalImportLimits& limits) {
    // Only the chosen folder is opened with O_NOFOLLOW. The destination comes from the caller and
    // may be reached through a link.
    Descriptor root(::open(itemPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) return invalidPackage(kUnreadableFolder);
    Descriptor destination(::open(destinationFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!destination.valid()) return systemError("Cannot open", destinationFolder, errno);
    std::vector<FolderIdentity> excluded;
    struct stat destinationInfo {};
    if (::fstat(destination.get(), &destinationInfo) != 0) return systemError("Cannot read", destinationFolder, errno);
    excluded.push_back({destinationInfo.st_dev, destinationInfo.st_ino});
    struct stat rootInfo {};
    if (::fstat(root.get(), &rootInfo) != 0) return invalidPackage(kUnreadableFolder);
    // The walk tests only the entries below the root, so the root being the destination itself
    // needs its own test.
    if (excluded.front().matches(rootInfo)) return invalidPackage(kContainsDestination);

    Budget checked{limits, excluded};
    QM_TRY_STATUS(checkFolder(root.get(), checked));

    struct stat manifest {};
    // The manifest must be a regular file directly in the chosen folder. Picking the parent of the
    // real extension folder fails here, before anything is created.
    if (::fstatat(root.get(), "manifest.json", &manifest, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(manifest.st_mode)) return invalidPackage(kNoManifest);

    // The copy walks the same descriptors and re-checks every entry, so a folder changed after the check
    // still cannot bring in a link or pass the limits.
    if (::mkdirat(destination.get(), kImportedFolderName, 0755) != 0) return systemError("Cannot create", joinPath(destinationFolder, kImportedFolderName), errno);
    QM_TRY(auto target, openFolderAt(destination.get(), kImportedFolderName));
    struct stat targetInfo {};
    if (::fstat(target.get(), &targetInfo) != 0) return systemError("Cannot read", kImportedFolderName, errno);
    // The new folder joins the excluded ones for the second pass, so the copy also stops if it
    // meets its own output.
    excluded.push_back({targetInfo.st_dev, targetInfo.st_ino});
    // A fresh Budget, since carrying on with the first pass's totals would count the whole tree
    // twice.
    Budget copied{limits, excluded};
    QM_TRY_STATUS(copyFolder(root.get(), target.get(), copied));
    return std::string(kImportedFolderName);
}

Result<std::string> importArchive(const std::string& itemPath, std::uint64_t size, const std::string& destinationFolder, FileOperations& files,
                                  const LocalImportLimits& limits) {
    const std::string extension = asciiLowercase(pathExtension(lastPathComponent(itemPath)));
    // The name's ending is compared in lower case, so "Tool.ZIP" is accepted. The size from the
    // caller's lstat refuses a large file before it is opened; the checks on the descriptor below
    // repeat this for the file that was really opened.
    if ((extension != "zip" && extension != "crx") || size > limits.archiveBytes) return invalidPackage(kWrongItem);

    Descriptor fd(::open(itemPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return errno == ELOOP ? Result<std::string>(invalidPackage(kSymbolicLinkItem)) : Result<std::string>(systemError("Cannot open", itemPath, errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return systemError("Cannot read", itemPath, errno);
    if (!S_ISREG(info.st_mode)) return invalidPackage(kWrongItem);
    if (static_cast<std::uint64_t>(info.st_size) > limits.archiveBytes) return invalidPackage(kWrongItem);

    auto read = readAllFromDescriptor(fd.get(), itemPath, limits.archiveBytes, static_cast<std::size_t>(info.st_size));
    if (!read) return read.error().code == EFBIG ? Result<std::string>(invalidPackage(kWrongItem)) : Result<std::string>(read.error());  // it grew while read
    std::string bytes = std::move(read).value();

    if (extension == "crx") {
        QM_TRY(auto archive, crxArchive(bytes));
        bytes = std::move(archive);
    }
    // The first four bytes must be a ZIP local file header signature. Input shorter than that
    // simply compares unequal, and an archive without entries is refused because it starts with a
    // different signature. A CRX is tested after unwrapping.
    if (bytes.compare(0, 4, std::string("PK\x03\x04", 4)) != 0) return invalidPackage(kNotZip);
    // The result has the same name for both kinds, so a CRX is stored as a plain ZIP.
    QM_TRY_STATUS(writeFileAtomically(files, joinPath(destinationFolder, kImportedArchiveName), bytes));
    return std::string(kImportedArchiveName);
}

}  // namespace

Result<std::string> importLocalExtension(const std::string& itemPath, const std::string& destinationFolder, const LocalImportLimits& limits) {
    return importLocalExtension(itemPath, destinationFolder, FileOperations::system(), limits);
}

// The file operations are used only for writing an archive; the folder import makes its system
// calls directly.
Result<std::string> importLocalExtension(const std::string& itemPath, const std::string& destinationFolder, FileOperations& files,
                                         const LocalImportLimits& limits) {
    struct stat info {};
    // lstat describes the item itself, so a link is refused whatever it points to.
    if (::lstat(itemPath.c_str(), &info) != 0) return systemError("Cannot read", itemPath, errno);
    if (S_ISLNK(info.st_mode)) return invalidPackage(kSymbolicLinkItem);
    if (S_ISDIR(info.st_mode)) return importFolder(itemPath, destinationFolder, limits);
    if (S_ISREG(info.st_mode)) return importArchive(itemPath, static_cast<std::uint64_t>(info.st_size), destinationFolder, files, limits);
    return invalidPackage(kWrongItem);
}

}  // namespace quenmar
