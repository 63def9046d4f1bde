/*
 * Ownership moves between holders and is never copied; a move leaves -1 behind, so the old
 * holder's destructor closes nothing.
 */
#pragma once
// Owning file descriptor: closed on destruction or reset.
#include <unistd.h>

#include <utility>

namespace quenmar {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // Moving 7 into a holder of 5 closes 5, leaving 7 here and -1 in other.
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    // 0 is a real descriptor, so only negative values mean empty.
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace quenmar
