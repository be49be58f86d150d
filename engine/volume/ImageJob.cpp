#include "engine/volume/ImageJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/device/FileHandle.h"
#include "engine/device/SectorBuffer.h"
#include "engine/records/Messages.h"
#include "engine/records/Notifier.h"
#include "engine/records/ProgramLog.h"
#include "engine/records/UserCallbacks.h"
#include "engine/volume/ConfigFolderGuard.h"
#include "engine/volume/DeviceMatch.h"
#include "engine/volume/Volume.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Text.h"


ImageJob::~ImageJob() {
  Cancel();
  if (HasIncompleteImage()) SettleIncomplete(false);
}

bool ImageJob::Start() {
  if (!source) return false;
  if (thread_.joinable()) {
    if (running.load() == 1) return false;
    thread_.join();
  }
  // An incomplete image of the last run is not left under its name.
  if (HasIncompleteImage()) SettleIncomplete(false);
  madeImage_.store(false);
  settled_ = false;
  status.store(0);
  unreadSectors.store(0);
  currentSector.store(0);
  running.store(1);  // before the thread runs, so that a cancel right away is not lost
  try {
    // Nothing of the program's own is written onto the drive being imaged, from now
    // until the writer's thread ends (it holds the guard).
    auto guard = std::make_shared<const ConfigFolderGuard>(*source);
    thread_ = std::thread([this, guard = std::move(guard)] { Run(); });
  } catch (const std::system_error&) {
    running.store(0);  // no thread: nothing runs, and nothing will post
    Log().Error(u"Image_Create: the writer thread could not be started");
    return false;
  }
  return true;
}

void ImageJob::Cancel() {
  running.store(0);
  Join();
}

void ImageJob::Join() {
  if (thread_.joinable()) thread_.join();
}

bool ImageJob::HasIncompleteImage() const {
  return !settled_ && madeImage_.load() && running.load() == 0 && status.load() != 0;
}

std::u16string ImageJob::IncompleteName(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u'/');
  const std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
  std::size_t dot = path.find_last_of(u'.');
  // A dot that starts the name (".dsk") or lies in a folder name is no extension.
  if (dot == std::u16string::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, dot) + u" (incomplete)" + path.substr(dot);
}

namespace {

// The file name part of a path.
std::u16string FileNameOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u'/');
  if (slash == std::u16string::npos) return u".";
  return slash == 0 ? u"/" : path.substr(0, slash);
}

}  // namespace

std::u16string ImageJob::IncompleteKeepName(std::u16string* why) const {
  const std::u16string first = IncompleteName(imagePath);
  const std::size_t maxBytes = platform::MaxNameBytes(platform::Utf16ToUtf8(FolderOf(imagePath)));
  const std::u16string tag = u" (incomplete)";
  const std::size_t at = first.rfind(tag);
  std::u16string refusal;
  std::u16string candidate;
  for (int n = 1; n <= kMaxIncompleteNumber && refusal.empty(); ++n) {
    candidate = n == 1 ? first
                       : first.substr(0, at) + platform::Format(u" (incomplete %d)", n) + first.substr(at + tag.size());
    const std::u16string name = FileNameOf(candidate);
    struct stat st{};
    // A name longer than the file system takes is never free, whatever it is.
    if (platform::Utf16ToUtf8(name).size() > maxBytes)
      refusal = platform::Format(u"the name \"%s\" is too long for the file system", name);
    else if (lstat(platform::Utf16ToUtf8(candidate).c_str(), &st) == 0)
      continue;  // taken
    else if (errno == ENOENT)
      return candidate;
    else if (errno == ENAMETOOLONG)
      refusal = platform::Format(u"the name \"%s\" is too long for the file system", name);
    else
      refusal = platform::Format(u"\"%s\" can't be looked for: %s", name, platform::ErrnoText(errno));
  }
  if (refusal.empty())
    refusal = platform::Format(u"every name from \"%s\" to \"%s\" is taken", FileNameOf(first),
                               FileNameOf(candidate));
  if (why) *why = refusal;
  return {};
}

ImageJob::Settled ImageJob::SettleIncomplete(bool keep, const std::u16string& keepAs) {
  Settled out;
  if (!HasIncompleteImage()) return out;
  Join();  // ended: its last message is posted
  settled_ = true;
  const std::string path = platform::Utf16ToUtf8(imagePath);
  const std::u16string name = FileNameOf(imagePath);
  // Removed, saying so; what could not be done is the window's to say.
  auto remove = [&](const std::u16string& before) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      const std::u16string reason = platform::ErrnoText(errno);
      Log().Error(u"Image_Create: the incomplete image '%s' could not be removed: %s", imagePath, reason);
      out.failure = before + platform::Format(u"The incomplete image \"%s\" can't be removed: %s. It is not a "
                                              u"complete image: remove it or give it another name.",
                                              name, reason);
      return;
    }
    Log().Info(platform::Format(u"Image_Create: the incomplete image '%s' was removed", imagePath));
    if (!before.empty()) out.failure = before + u"What was copied is removed.";
  };
  if (!keep) {
    remove({});
    return out;
  }
  std::u16string why;
  const std::u16string kept = keepAs.empty() ? IncompleteKeepName(&why) : keepAs;
  if (kept.empty()) {
    Log().Error(u"Image_Create: the incomplete image '%s' can't be kept: %s", imagePath, why);
    remove(platform::Format(u"The incomplete image can't be kept: %s. ", why));
    return out;
  }
  // Exactly the name offered, and never over another file.
  if (const int error = platform::RenameNoReplace(path, platform::Utf16ToUtf8(kept)); error != 0) {
    const std::u16string reason = error == EEXIST ? std::u16string(u"a file of that name appeared meanwhile")
                                                  : platform::ErrnoText(error);
    Log().Error(u"Image_Create: the incomplete image '%s' could not be renamed to '%s': %s", imagePath, kept, reason);
    remove(platform::Format(u"The incomplete image can't be kept as \"%s\": %s. ", FileNameOf(kept), reason));
    return out;
  }
  Log().Info(platform::Format(u"Image_Create: the incomplete image was kept as '%s'", kept));
  out.keptAs = kept;
  return out;
}

void ImageJob::Run() {
  startTime = platform::FileTimeNow();
  startTick = std::chrono::steady_clock::now();
  const std::string path = platform::Utf16ToUtf8(imagePath);
  // What failed and why: logged at once, posted at the end.
  std::u16string failure;
  auto fail = [&](int error, std::u16string what) {
    status.store(error);
    Log().Error(u"Image_Create: %s", what);
    failure = std::move(what);
  };
  auto finish = [&] {
    running.store(0);
    if (!failure.empty()) PostToUi(WM_IMAGE_ERROR, 0, status.load(), failure, notifyTarget);
    PostToUi(WM_IMAGE_DONE, status.load(), std::min<std::int64_t>(unreadSectors.load(), INT32_MAX), {}, notifyTarget);
  };
  auto cantWrite = [&](int error) {
    return platform::Format(u"The image file \"%s\" can't be written: %s.", imagePath, platform::ErrnoText(error));
  };

  if (!source->OpenDrive()) {
    fail(EIO, platform::Format(u"The drive %s can't be opened.", source->GetDisplayName()));
    return finish();
  }
  // The image must not lie on the drive it copies, nor be the file behind a loop
  // device being copied.
  const std::u16string onTheSource =
      platform::Format(u"The image file \"%s\" lies on the drive being imaged.", imagePath);
  const platform::BlockDeviceTree tree;
  switch (MatchImagePath(path, *source, tree)) {
    case DeviceMatch::Same:
      fail(EPERM, onTheSource);
      return finish();
    case DeviceMatch::Unknown: {
      Question q;
      q.kind = QuestionKind::DestinationUnknown;
      q.text = u"The drive of the image file can't be told apart from the drive being imaged. Write the image anyway?";
      q.caption = GetLangString(157);
      q.detail = imagePath;
      if (AskUser(q, [this] { return running.load() == 1; }).answer != Answer::Yes) {
        status.store(ECANCELED);
        return finish();
      }
      break;
    }
    case DeviceMatch::Different:
      break;
  }

  // The size first: an image of a source whose size is not known (or 0) would be an
  // empty file taken for a complete copy.
  const std::int64_t total = source->Geometry().totalSectors;
  if (total <= 0) {
    fail(EINVAL, platform::Format(u"The size of %s is not known: no image is written.", source->GetDisplayName()));
    return finish();
  }

  // Created if missing, never through a link, and only ever a regular file: as root
  // a device path such as /dev/sdb would otherwise be overwritten. O_NONBLOCK makes
  // a FIFO fail at once instead of waiting for a reader; regular files ignore it.
  CFileHandle image;
  if (!image.Open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644)) {
    const int error = errno;
    fail(error, platform::Format(u"The image file \"%s\" can't be created: %s.", imagePath,
                                 platform::ErrnoText(error)));
    return finish();
  }
  struct stat st{};
  struct stat src{};
  const std::string sourcePath = platform::Utf16ToUtf8(source->GetPath());
  if (fstat(image.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fail(EINVAL, platform::Format(u"\"%s\" is not a regular file: no image is written into it.", imagePath));
    return finish();
  }
  if (stat(sourcePath.c_str(), &src) == 0 && src.st_dev == st.st_dev && src.st_ino == st.st_ino) {
    fail(EINVAL, platform::Format(u"\"%s\" is the image being copied.", imagePath));
    return finish();
  }
  // The file opened, whatever name reached it: not one behind a loop device being
  // copied (nothing was truncated yet).
  for (const LoopBackingFile& f : LoopBackingFiles(*source, tree)) {
    if (f.haveInode && f.device == st.st_dev && f.inode == st.st_ino) {
      fail(EPERM, onTheSource);
      return finish();
    }
  }
  if (ftruncate(image.fd(), 0) != 0) {
    const int error = errno;
    fail(error, cantWrite(error));
    return finish();
  }
  madeImage_.store(true);

  totalSectors.store(total);
  SectorBuffer chunk(std::size_t(kChunkSectors) * CVolume::kSectorSize);
  if (chunk.empty()) {
    fail(ENOMEM, GetLangString(193));
    return finish();
  }
  // The one text that names each run of unreadable sectors (string 191).
  const std::u16string cantRead = GetLangString(191);
  CVolume::UnreadableSectors unreadable;
  // Cancel is seen by every read, retry and salvaged sector, not only between chunks.
  const ReadStop stop([this] { return running.load() != 1; });
  std::int64_t position = 0;
  while (position < total) {
    currentSector.store(position);
    if (running.load() != 1) {
      status.store(ECANCELED);
      break;
    }
    const std::int64_t count = std::min(kChunkSectors, total - position);
    const std::size_t bytes = std::size_t(count) * CVolume::kSectorSize;
    // Where the chunk can't be read whole, it is read again sector by sector: only
    // the sectors that can't be read are zeros, and every later sector keeps its
    // true offset in the image.
    std::int64_t got = source->ReadSectorsSalvaged(chunk, position, count, cantRead);
    if (running.load() != 1) {  // cancelled while the read ran
      status.store(ECANCELED);
      break;
    }
    std::uint8_t* data = chunk.data();
    if (got < std::int64_t(bytes)) {
      // The device could not be read at all, or ends before the volume does.
      got = std::max<std::int64_t>(got, 0);
      const std::int64_t from = got / CVolume::kSectorSize;
      std::memset(data + from * CVolume::kSectorSize, 0, bytes - std::size_t(from * CVolume::kSectorSize));
      Log().ErrorId(191, position + from);
      CVolume::UnreadableSectors::Add(count - from);
    }
    unreadSectors.store(unreadable.Count());
    if (!image.WriteAll(data, bytes)) {
      const int error = errno;
      Log().ErrorId(192, position);
      fail(error, cantWrite(error));
      break;
    }
    position += count;
    currentSector.store(position);
    PostToUi(WM_IMAGE_PROGRESS, 0, 0, {}, notifyTarget);
  }
  if (status.load() == 0 && fsync(image.fd()) != 0) {
    const int error = errno;
    Log().ErrorId(192, position);
    fail(error, cantWrite(error));
  }
  image.Close();
  if (status.load() != 0) {
    // How far it got: the image is not complete (the owner settles the file). A
    // cancel is the person's choice; anything else is a failure.
    const std::int64_t done = std::min(position, total);
    const bool cancelled = status.load() == ECANCELED;
    const std::u16string line =
        platform::Format(u"Image_Create: %s after %I64d of %I64d sectors (%I64d%%): the image '%s' is incomplete",
                         std::u16string(cancelled ? u"cancelled" : u"stopped"), done, total, done * 100 / total,
                         imagePath);
    if (cancelled)
      Log().Info(line);
    else
      Log().Error(u"%s", line);
  }
  unreadSectors.store(unreadable.Count());
  if (unreadable.Count() > 0) {
    // Never taken for a clean copy: the end says how many sectors are zeros.
    Log().Error(u"Image_Create: %I64d of %I64d sectors could not be read and are zeros in the image",
                unreadable.Count(), total);
  }
  finish();
}
