#pragma once
// A folder mounted over itself read-only, as a backup tool or a full file system check may leave it;
// unmounted whatever the test's end. Tests run as root, where permissions cannot make a write fail.
#include <sys/mount.h>

#include <string>

namespace quenmar::test {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& path) : path_(path) {
        mounted_ = ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted_) readOnly_ = ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder() { makeWritable(); }
    bool readOnly() const { return readOnly_; }
    void makeWritable() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

private:
    std::string path_;
    bool mounted_ = false;
    bool readOnly_ = false;
};

}  // namespace quenmar::test
