/*
 * Reads and changes a trash folder kept as two subfolders: info holds one .trashinfo text per
 * trashed item, and files holds the item itself under the same name without the suffix. Read pairs
 * the two and parses each info text with ParseInfo into a TrashEntry. Restore and Delete take such
 * an entry and report a Result (Done, Missing, Taken or Failed), removing the info file once the
 * item has left files.
 */
#include "mainframe/explorer/TrashFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/QtText.h"
#include "platform/Paths.h"

namespace {

const QString kInfoSuffix = QStringLiteral(".trashinfo");

// lstat looks at a link itself, so a dangling link still exists and a link's target is never
// examined.
bool Exists(const QString& path) {
  struct stat st {};
  return ::lstat(app::QStringToPath(path).c_str(), &st) == 0;
}

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Removes a file, a link or a whole folder (links are removed, never followed).
bool RemoveTree(const QString& path, QString* error) {
  const QFileInfo info(path);
  // Only a real folder is walked; a link to a folder falls through to unlink. Hidden and system
  // entries are listed too, so rmdir does not find leftovers. The first failure stops the walk,
  // with strerror's text in error.
  if (info.isDir() && !info.isSymLink()) {
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
      if (!RemoveTree(it.next(), error)) return false;
    }
    if (::rmdir(app::QStringToPath(path).c_str()) != 0) {
      if (error) *error = ErrnoText(errno);
      return false;
    }
    return true;
  }
  if (::unlink(app::QStringToPath(path).c_str()) != 0) {
    if (error) *error = ErrnoText(errno);
    return false;
  }
  return true;
}

}  // namespace

CTrashFolder::CTrashFolder(const QString& location) : location_(location.isEmpty() ? DefaultLocation() : location) {}

QString CTrashFolder::DefaultLocation() {
  // The generic data folder with Trash appended, e.g. ~/.local/share/Trash on Linux.
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Trash"));
}

// Only keys under a line that is exactly "[Trash Info]" count, and any other group header ends
// that group. Both outputs are cleared first. The result is true only when the group was seen and
// a Path was given; a missing or unreadable DeletionDate leaves deleted invalid without failing.
bool CTrashFolder::ParseInfo(const QByteArray& text, const QString& topDir, QString& originalPath,
                             QDateTime& deleted) {
  bool inGroup = false;
  bool seenGroup = false;
  originalPath.clear();
  deleted = QDateTime();
  for (QByteArray line : text.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (line.startsWith('[')) {
      inGroup = line == "[Trash Info]";
      seenGroup = seenGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const int eq = line.indexOf('=');
    if (eq <= 0) continue;
    const QByteArray key = line.left(eq).trimmed();
    const QByteArray value = line.mid(eq + 1).trimmed();
    // The first of a key counts.
    if (key == "Path" && originalPath.isEmpty()) {
      const QString path = QUrl::fromPercentEncoding(value);
      // Path is percent-decoded and cleaned, and a relative one is joined to topDir, e.g.
      // Docs/a%20b.txt with /home/u gives /home/u/Docs/a b.txt.
      originalPath = QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QDir::cleanPath(QDir(topDir).filePath(path));
    } else if (key == "DeletionDate" && !deleted.isValid()) {
      deleted = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
      if (deleted.isValid()) deleted.setTimeSpec(Qt::LocalTime);
    }
  }
  return seenGroup && !originalPath.isEmpty();
}

std::vector<TrashEntry> CTrashFolder::Read() const {
  std::vector<TrashEntry> out;
  const QDir info(QDir(location_).filePath(QStringLiteral("info")));
  const QDir files(QDir(location_).filePath(QStringLiteral("files")));
  // Info files come in name order; the item's name is the info name without its suffix, e.g.
  // a.txt.trashinfo names files/a.txt.
  const QStringList names = info.entryList({QStringLiteral("*") + kInfoSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString& infoName : names) {
    TrashEntry e;
    e.name = infoName.left(infoName.size() - kInfoSuffix.size());
    e.infoPath = info.filePath(infoName);
    e.filePath = files.filePath(e.name);
    // An entry is left out when its item is gone, or when its info can't be opened or doesn't
    // parse.
    if (!Exists(e.filePath)) continue;
    QFile file(e.infoPath);
    if (!file.open(QIODevice::ReadOnly)) continue;
    // The home trash's paths are absolute; a relative one counts from the home folder.
    if (!ParseInfo(file.read(64 * 1024), QDir::homePath(), e.originalPath, e.deleted)) continue;
    const QFileInfo fi(e.filePath);
    // A link to a folder counts as a file, not a folder; a folder's size is -1.
    e.folder = fi.isDir() && !fi.isSymLink();
    e.size = e.folder ? -1 : fi.size();
    out.push_back(std::move(e));
  }
  return out;
}

CTrashFolder::Result CTrashFolder::Restore(const TrashEntry& entry, QString* error) const {
  if (!Exists(entry.filePath)) return Result::Missing;
  if (Exists(entry.originalPath)) return Result::Taken;
  const QString parent = QFileInfo(entry.originalPath).absolutePath();
  if (!QDir().mkpath(parent)) {
    if (error) *error = QObject::tr("The folder %1 can't be made.").arg(parent);
    return Result::Failed;
  }
  // Moved without replacing anything, even what appeared since the look above.
  if (const int e = platform::RenameNoReplace(app::QStringToPath(entry.filePath), app::QStringToPath(entry.originalPath))) {
    if (e == EEXIST) return Result::Taken;
    if (error) *error = ErrnoText(e);
    return Result::Failed;
  }
  QFile::remove(entry.infoPath);
  return Result::Done;
}

CTrashFolder::Result CTrashFolder::Delete(const TrashEntry& entry, QString* error) const {
  // With its item gone, the info file is removed anyway, and Missing lets the caller drop the
  // entry.
  if (!Exists(entry.filePath)) {
    QFile::remove(entry.infoPath);
    return Result::Missing;
  }
  if (!RemoveTree(entry.filePath, error)) return Result::Failed;
  QFile::remove(entry.infoPath);
  return Result::Done;
}
