/*
 * Each override first asks shouldFail(), which counts the call and spends the first matching armed
 * failure. On a match the caller gets an injected error and the disk is left alone, except for a
 * write armed to leave half behind; otherwise the call goes on to PosixFileOperations. The
 * counters and armed failures are plain members without a lock.
 */
#include "support/FaultyFileOperations.h"

#include <cerrno>

namespace quenmar::test {

void FaultyFileOperations::failNext(Operation operation, std::string pathFragment, int count, bool writeHalf, int errorCode) {
    failures_.push_back({operation, std::move(pathFragment), count, writeHalf, errorCode});
}

// The enumerator's value is the index, so calls_ needs one slot for each Operation.
int FaultyFileOperations::callCount(Operation operation) const { return calls_[static_cast<int>(operation)]; }

// The returned pointer leads into failures_, so it holds only until failNext() or clearFailures()
// changes that vector.
const FaultyFileOperations::Failure* FaultyFileOperations::shouldFail(Operation operation, const std::string& path) {
    // Counted before the search, so callCount() includes calls that were made to fail.
    ++calls_[static_cast<int>(operation)];
    for (auto& failure : failures_) {
        // Failures are tried in the order they were armed and one call spends one of them. With
        // "a" and then "" armed once each for writes, the first write to "a" spends the first and
        // the next write spends the second.
        if (failure.operation == operation && failure.remaining > 0 && path.find(failure.fragment) != std::string::npos) {
            --failure.remaining;
            return &failure;
        }
    }
    return nullptr;
}

namespace {
Error injected(const std::string& path, int code = EIO) { return failure("Injected failure at \"" + path + "\"", code); }
}  // namespace

Result<std::string> FaultyFileOperations::readFile(const std::string& path, std::uint64_t maxBytes) {
    if (shouldFail(Operation::read, path)) return injected(path);
    return PosixFileOperations::readFile(path, maxBytes);
}

Status FaultyFileOperations::writeFile(const std::string& path, const std::string& bytes) {
    if (const auto* failure = shouldFail(Operation::write, path)) {
        // Half is rounded down: 5 bytes leave 2. The result is dropped because the injected error
        // is returned either way.
        if (failure->writeHalf) (void)PosixFileOperations::writeFile(path, bytes.substr(0, bytes.size() / 2));
        return injected(path, failure->errorCode);
    }
    return PosixFileOperations::writeFile(path, bytes);
}

Status FaultyFileOperations::rename(const std::string& from, const std::string& to) {
    // Both paths are searched as one string, so a fragment can pick the rename by its source or
    // its destination.
    if (const auto* failure = shouldFail(Operation::rename, from + " -> " + to)) return injected(from, failure->errorCode);
    return PosixFileOperations::rename(from, to);
}

Status FaultyFileOperations::removeFile(const std::string& path) {
    if (const auto* failure = shouldFail(Operation::remove, path)) return injected(path, failure->errorCode);
    return PosixFileOperations::removeFile(path);
}

Status FaultyFileOperations::createDirectories(const std::string& path) {
    if (const auto* failure = shouldFail(Operation::createDirectories, path)) return injected(path, failure->errorCode);
    return PosixFileOperations::createDirectories(path);
}

Status FaultyFileOperations::syncDirectory(const std::string& path) {
    if (const auto* failure = shouldFail(Operation::syncDirectory, path)) return injected(path, failure->errorCode);
    return PosixFileOperations::syncDirectory(path);
}

Result<std::vector<std::string>> FaultyFileOperations::listDirectory(const std::string& path) {
    if (const auto* failure = shouldFail(Operation::list, path)) return injected(path, failure->errorCode);
    return PosixFileOperations::listDirectory(path);
}

}  // namespace quenmar::test
