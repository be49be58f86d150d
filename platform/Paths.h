#pragma once
// Where the program keeps its files on Linux, and small path helpers.

#include <cstddef>
#include <string>

namespace platform {

// $VANDREL_CONFIG_DIR, else $XDG_CONFIG_HOME (default ~/.config) followed by
// "Quenmar/Digital Vandrel Professional/5.0". Not created here.
std::string ConfigDir();
// $XDG_DATA_HOME, default ~/.local/share.
std::string DataHomeDir();
std::string HomeDir();
// $TMPDIR, else /tmp.
std::string TempDir();
// The running program's own path (/proc/self/exe).
std::string ProgramPath();

// Creates a folder and its missing parents (mode 0700 for new levels when
// `privateMode`, else 0755); true when the folder exists afterwards.
bool MakeDirectories(const std::string& path, bool privateMode = false);
// A new private folder (mkdtemp) below TempDir() whose name starts with `prefix`;
// empty on failure.
std::string MakePrivateTempDir(const std::string& prefix);

std::string JoinPath(const std::string& folder, const std::string& name);

// Whether new files can be written into the folder `path`: a small file is
// created there, one byte written, and removed again (access(2) answers from the
// permission bits alone, and root passes it on a read-only mount or an immutable
// folder). 0 when it could; else the errno of the step that failed.
int ProbeWritableFolder(const std::string& path);

// Renames `from` to `to` only when no file is named `to`: nothing is ever
// replaced, even a file that appears meanwhile. renameat2 with RENAME_NOREPLACE,
// or, on a file system that does not know the flag, a hard link made and the old
// name removed. 0 when done; else the errno (EEXIST when `to` is taken).
int RenameNoReplace(const std::string& from, const std::string& to);
// The longest file name, in bytes, that the file system of `folder` takes (255
// where it does not say).
std::size_t MaxNameBytes(const std::string& folder);

}  // namespace platform
