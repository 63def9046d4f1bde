#pragma once
// The real file system, with chosen operations made to fail: a test names the operation and a path
// fragment, and optionally lets a write leave half of its bytes behind before failing.
#include <cerrno>
#include <functional>
#include <string>

#include "foundation/FileOperations.h"

namespace quenmar::test {

class FaultyFileOperations : public PosixFileOperations {
public:
    enum class Operation { read, write, rename, remove, createDirectories, syncDirectory, list };

    // Fails the next `count` calls of the operation whose path contains `pathFragment` ("" matches all),
    // with the error code given (EIO unless told).
    void failNext(Operation operation, std::string pathFragment = "", int count = 1, bool writeHalf = false, int errorCode = EIO);
    void clearFailures() { failures_.clear(); }
    int callCount(Operation operation) const;

    Result<std::string> readFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX) override;
    Status writeFile(const std::string& path, const std::string& bytes) override;
    Status rename(const std::string& from, const std::string& to) override;
    Status removeFile(const std::string& path) override;
    Status createDirectories(const std::string& path) override;
    Status syncDirectory(const std::string& path) override;
    Result<std::vector<std::string>> listDirectory(const std::string& path) override;

private:
    struct Failure {
        Operation operation;
        std::string fragment;
        int remaining;
        bool writeHalf;
        int errorCode;
    };
    const Failure* shouldFail(Operation operation, const std::string& path);
    std::vector<Failure> failures_;
    int calls_[7] = {};
};

}  // namespace quenmar::test
