#pragma once
// A small tmpfs mounted on a new folder, so that a test can fill a file system:
// writes past its size fail with "No space left on device". Only root may mount;
// Made() tells, and Why() says why not. Unmounted when the object goes, before
// the TempDir that holds the folder.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace test {

class SmallTmpfs {
 public:
  SmallTmpfs(std::string path, std::size_t bytes) : path_(std::move(path)) {
    if (geteuid() != 0) {
      why_ = "only root can mount a tmpfs";
      return;
    }
    if (mkdir(path_.c_str(), 0755) != 0 && errno != EEXIST) {
      why_ = std::string("mkdir: ") + std::strerror(errno);
      return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_ = std::string("mount -t tmpfs: ") + std::strerror(errno);
      return;
    }
    made_ = true;
  }
  ~SmallTmpfs() {
    if (made_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool Made() const { return made_; }
  const std::string& Why() const { return why_; }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool made_ = false;
  std::string why_;
};

}  // namespace test
