#pragma once
// A folder made to refuse new files, as a destination can: mounted read-only, made
// immutable, or without write permission. Root writes into a folder whatever its
// permission bits say, and only root may mount or set the immutable flag, so each
// way works for one kind of user: Made() tells, and Why() says why not. Undone
// (and the folder writable again) when the object goes, before its TempDir.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace test {

class UnwritableFolder {
 public:
  enum class Way { ReadOnlyMount, Immutable, NoWritePermission };
  static constexpr Way kWays[] = {Way::ReadOnlyMount, Way::Immutable, Way::NoWritePermission};
  static const char* Name(Way way) {
    switch (way) {
      case Way::ReadOnlyMount:
        return "read-only mount";
      case Way::Immutable:
        return "immutable folder";
      case Way::NoWritePermission:
        return "no write permission";
    }
    return "";
  }

  UnwritableFolder(std::string path, Way way) : path_(std::move(path)), way_(way) {
    const bool root = geteuid() == 0;
    switch (way_) {
      case Way::ReadOnlyMount:
        if (!root) {
          why_ = "only root can mount a folder read-only";
          return;
        }
        if (mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
          why_ = std::string("bind mount: ") + std::strerror(errno);
          return;
        }
        if (mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
          why_ = std::string("read-only remount: ") + std::strerror(errno);
          umount2(path_.c_str(), MNT_DETACH);
          return;
        }
        break;
      case Way::Immutable:
        if (!root) {
          why_ = "only root can make a folder immutable";
          return;
        }
        if (!SetImmutable(true)) {
          why_ = std::string("the immutable flag: ") + std::strerror(errno);
          return;
        }
        break;
      case Way::NoWritePermission:
        if (root) {
          why_ = "root writes into a folder without write permission";
          return;
        }
        if (chmod(path_.c_str(), 0555) != 0) {
          why_ = std::string("chmod: ") + std::strerror(errno);
          return;
        }
        break;
    }
    made_ = true;
  }
  ~UnwritableFolder() {
    if (!made_) return;
    switch (way_) {
      case Way::ReadOnlyMount:
        umount2(path_.c_str(), MNT_DETACH);
        break;
      case Way::Immutable:
        SetImmutable(false);
        break;
      case Way::NoWritePermission:
        chmod(path_.c_str(), 0755);
        break;
    }
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  bool Made() const { return made_; }
  const std::string& Why() const { return why_; }
  // The reason a write into the folder gives.
  int Errno() const {
    switch (way_) {
      case Way::ReadOnlyMount:
        return EROFS;
      case Way::Immutable:
        return EPERM;
      case Way::NoWritePermission:
        return EACCES;
    }
    return 0;
  }

 private:
  bool SetImmutable(bool on) {
    const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    const int error = errno;
    close(fd);
    errno = error;
    return ok;
  }

  std::string path_;
  Way way_;
  bool made_ = false;
  std::string why_;
};

}  // namespace test
