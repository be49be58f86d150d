/*
 * Works out where the program keeps its files, from environment variables with home-folder
 * fallbacks. It also wraps POSIX calls for creating folders, probing write access, renaming
 * without replacing, and asking a file system's name limit. Paths are plain byte strings joined
 * with JoinPath. Only MakeDirectories and MakePrivateTempDir create anything.
 */
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {
namespace {
// An unset variable and an empty one are the same here: both give an empty string, which every
// caller treats as not set.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
}  // namespace

std::string HomeDir() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  // With HOME unset or empty, the password entry's home folder is used, else the root.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string ConfigDir() {
  // The program's own variable wins over the XDG base folder.
  std::string dir = Env("VANDREL_CONFIG_DIR");
  if (!dir.empty()) return dir;
  std::string base = Env("XDG_CONFIG_HOME");
  if (base.empty()) base = JoinPath(HomeDir(), ".config");
  return JoinPath(base, "Quenmar/Digital Vandrel Professional/5.0");
}

std::string DataHomeDir() {
  std::string base = Env("XDG_DATA_HOME");
  if (base.empty()) base = JoinPath(HomeDir(), ".local/share");
  return base;
}

std::string TempDir() {
  std::string dir = Env("TMPDIR");
  return dir.empty() ? std::string("/tmp") : dir;
}

std::string ProgramPath() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

bool MakeDirectories(const std::string& path, bool privateMode) {
  if (path.empty()) return false;
  struct stat st{};
  // An existing path answers at once: true only if it is a folder.
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::size_t pos = 0;
  while (true) {
    // Searching from pos + 1 skips a leading slash, so "/a/b" makes "/a" and then "/a/b". The last
    // part is the whole path, since substr takes npos as the end.
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    // EEXIST lets existing levels pass. The final stat catches a level that exists but is not a
    // folder.
    if (!part.empty() && mkdir(part.c_str(), privateMode ? 0700 : 0755) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) break;
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string MakePrivateTempDir(const std::string& prefix) {
  std::string templ = JoinPath(TempDir(), prefix + "XXXXXX");
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // mkdtemp needs a writable buffer: it replaces the six X's in place and makes the folder with
  // mode 0700.
  if (!mkdtemp(buf.data())) return {};
  return std::string(buf.data());
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

int ProbeWritableFolder(const std::string& path) {
  std::string templ = JoinPath(path, ".vandrel-write-test-XXXXXX");
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  const int fd = mkostemp(buf.data(), O_CLOEXEC);
  // A failure that leaves errno at 0 becomes EIO, so the result never reads as success.
  if (fd < 0) return errno != 0 ? errno : EIO;
  int error = 0;
  const char byte = 0;
  if (write(fd, &byte, 1) != 1) error = errno != 0 ? errno : EIO;
  // A close error counts only when the write went well. The probe file is unlinked whatever
  // happened.
  if (close(fd) != 0 && error == 0) error = errno;
  unlink(buf.data());
  return error;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  // Only these errors mean the flag is not supported here. Any other error, EEXIST included, is
  // the answer.
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
  // The flag is not known here: a second name that fails when taken, then the old
  // one goes.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) {
    const int unlinkError = errno;
    // The old name could not be removed, so the new one is taken away and the file keeps only its
    // old name.
    unlink(to.c_str());
    return unlinkError;
  }
  return 0;
}

std::size_t MaxNameBytes(const std::string& folder) {
  errno = 0;
  // pathconf gives -1 both on error and when there is no limit. Either way 255 is used.
  const long max = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? std::size_t(max) : 255;
}

}  // namespace platform
