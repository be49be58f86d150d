// The recovery job on fake volumes: the copy in 2 MB chunks through the volume's
// object read, the size modes and the size question, the destination check, safe
// names and no overwriting, stops, and "try to open" with its temporary files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "engine/device/MemoryBlockDevice.h"
#include "engine/fs/FileSystem.h"
#include "engine/records/AppSettings.h"
#include "engine/records/Messages.h"
#include "engine/records/Notifier.h"
#include "engine/records/ProgramLog.h"
#include "engine/records/UserCallbacks.h"
#include "engine/volume/Volume.h"
#include "platform/FileTime.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "search/FileTypeDatabase.h"
#include "search/Recovery.h"
#include "support/FileBytes.h"
#include "support/LogLines.h"
#include "support/StoreRoot.h"
#include "support/TempDir.h"
#include "support/UnwritableFolder.h"

namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// Bytes in one megabyte; the copy chunk seen in the read log is 2 * kMB = 2097152 bytes.
constexpr std::int64_t kMB = 1048576;

// Builds a disk image whose bytes depend on their position, so a copy read from the wrong offset
// does not match the expected bytes.
std::vector<std::uint8_t> Pattern(std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  // i * 7 alone repeats every 256 bytes, and the i / 4093 term shifts that cycle once per
  // 4093-byte run. For example, byte 1 is 7, and byte 4093 is (28651 + 1) mod 256 = 236.
  for (std::size_t i = 0; i < bytes; ++i) data[i] = std::uint8_t(i * 7 + i / 4093);
  return data;
}

using test::ReadFile;

// Everything below a folder (links not followed), as sorted relative paths.
std::set<std::string> Tree(const std::string& root) {
  // Gives an empty set when the root does not exist, because the error_code constructor then
  // yields the end iterator; tests use Tree(out).empty() to show that no destination folder was
  // made.
  std::set<std::string> out;
  std::error_code ec;
  // The iterator follows no directory symlinks by default, so a planted link is listed as a single
  // entry and not descended.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    out.insert(it->path().lexically_relative(root).string());
  return out;
}

// A file-system parser that serves object data from memory, records every read,
// and can end a read short or run a hook. Past what it returns it leaves garbage in
// the buffer, which must never reach a recovered file.
class FakeParser : public CFileSystem {
 public:
  // Keeps only a pointer to the disk bytes, so the vector must outlive the parser; the fixture's
  // `disk` member does.
  explicit FakeParser(const std::vector<std::uint8_t>* disk) : disk_(disk) {
    typeCode = 11;
    GetTypeName();
  }
  // Reports that object data is served by this parser; the first test's read log shows that the
  // copy then goes through FileRead.
  bool ReadsObjectData() const override { return true; }
  std::int64_t FileRead(const FoundObject& record, void* buffer, std::int64_t position,
                        std::uint32_t length) override {
    {
      // The worker thread appends here while the test thread may call Reads(), so both sides take
      // the same mutex.
      std::lock_guard g(mutex_);
      reads_.emplace_back(position, length);
    }
    // The hook runs before any byte is filled and gets the object-relative position; tests use it
    // to stop the job or to block the worker at a chosen chunk.
    if (onRead) onRead(position);
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Fills the whole buffer with 0xEE first, so any byte past the returned count is visible
    // garbage if the job were to write it.
    std::memset(out, 0xEE, length);
    // The disk offset is the object's offset plus the position inside it; for an object at 1 MB
    // read at 2097152, start is 3145728.
    const std::int64_t start = record.offset + position;
    // Clamped to 0..length: a read wholly past the 16 MB disk returns 0, and one that crosses the
    // end returns only the bytes that exist.
    std::int64_t n = std::clamp<std::int64_t>(std::int64_t(disk_->size()) - start, 0, length);
    // Only a read at exactly `shortAt` is cut to `shortBytes`; the other chunks are served in
    // full.
    if (shortAt && *shortAt == position) n = std::min(n, shortBytes);
    if (n > 0) std::memcpy(out, disk_->data() + start, std::size_t(n));
    return n;
  }
  // Returns a copy taken under the lock, so the caller can inspect it while the worker keeps
  // reading.
  std::vector<std::pair<std::int64_t, std::uint32_t>> Reads() const {
    std::lock_guard g(mutex_);
    return reads_;
  }

  // Optional hook, empty by default; it runs on the worker thread.
  std::function<void(std::int64_t)> onRead;
  // Position of the read that returns short, or none for full reads.
  std::optional<std::int64_t> shortAt;
  std::int64_t shortBytes = 0;

 private:
  // Non-owning; it points at the fixture's disk vector.
  const std::vector<std::uint8_t>* disk_;
  mutable std::mutex mutex_;
  // Each entry is (position within the object, requested length), in call order.
  std::vector<std::pair<std::int64_t, std::uint32_t>> reads_;
};

// Each test gets fresh globals, a 16 MB patterned disk, a volume over it with the FakeParser
// installed, and a Recovery-kind job that shares the `flag` run flag.
struct RecoveryThreads : ::testing::Test {
  test::TempDir dir;
  ProgramLog log;
  RecordingNotifier notifier;
  ScriptedUserCallbacks answers;
  AppSettings settings;
  // The run flag given to every job in these tests; the first test expects it back at 0 once the
  // job has ended.
  std::atomic<std::int32_t> flag{0};
  std::vector<std::uint8_t> disk = Pattern(16 * kMB);
  // Relies on member order: `dir` and `disk` are declared above and are therefore built before
  // this initializer calls MakeVolume.
  std::shared_ptr<CVolume> volume = MakeVolume(platform::Utf8ToUtf16(dir / "source.dsk"));
  // Non-owning; the volume owns the parser after SetUp moves it in.
  FakeParser* parser = nullptr;
  // Only the path; the folder is made by the job or by a test.
  std::string out = dir / "out";
  // Built lazily by Types(), together with `db`.
  std::unique_ptr<platform::RegistryStore> registry;
  std::unique_ptr<FileTypeDatabase> db;
  CRecovery job;

  // Installs the log, the notifier, the scripted answers and the settings as process-wide globals;
  // the job reads its destination and temporary folders from those settings.
  void SetUp() override {
    log.SetTimeStamps(false);
    g_Log = &log;
    SetNotifier(&notifier);
    SetUserCallbacks(&answers);
    settings.FillDefaults();
    settings.SetDestinationFolder(Utf8ToUtf16(out));
    settings.SetTempFolder(Utf8ToUtf16(dir / "tmp"));
    SetSettings(&settings);
    auto p = std::make_unique<FakeParser>(&disk);
    parser = p.get();
    // Ownership passes to the volume here; `parser` stays valid for as long as the volume lives.
    volume->SetFileSystem(std::move(p));
    job.SetRunFlag(&flag);
  }
  // Kills the worker thread before clearing the globals, so a thread that is still running never
  // writes to a log or notifier that has been unset.
  void TearDown() override {
    job.KillThread(std::chrono::seconds(10));
    SetSettings(nullptr);
    SetUserCallbacks(nullptr);
    SetNotifier(nullptr);
    g_Log = nullptr;
  }

  // An image-file volume over `disk` with an empty file as its path (so any folder
  // may hold the copies) and a root folder record.
  std::shared_ptr<CVolume> MakeVolume(const std::u16string& path, bool makeFile = true) {
    // Creates an empty file at the device path, so the path exists for the device comparison;
    // passing false leaves it absent, which the unknown-drive test needs.
    if (makeFile) std::ofstream(Utf16ToUtf8(path)) << "";
    auto v = std::make_shared<CVolume>(CVolume::kImageFile);
    v->SetDevicePath(path);
    // Each open returns a memory device over the fixture's `disk`, so every volume in a test reads
    // the same bytes.
    v->SetDeviceOpener([this](int&) { return std::make_shared<MemoryBlockDevice>(disk); });
    // Zero read retries keep a failing read from being repeated.
    v->SetReadRetries(0);
    test::AddRootFolder(v->Store());
    return v;
  }

  // Registers an object in the store of `on`, or in the fixture volume's store when `on` is null,
  // and returns the store's pointer. OBJ_NAMED is always added to `flags`.
  FoundObject* Add(std::int32_t id, std::int32_t parent, std::u16string_view name, std::int64_t offset,
                   std::int64_t size, std::uint16_t flags = 0, CVolume* on = nullptr) {
    FoundObject o;
    o.id = id;
    o.parentId = parent;
    o.flags = std::uint16_t(flags | OBJ_NAMED);
    o.SetName(name);
    o.offset = offset;
    o.size = size;
    return (on ? on : volume.get())->Store().RegisterObject(o);
  }
  FoundObject* Folder(std::int32_t id, std::int32_t parent, std::u16string_view name) {
    return Add(id, parent, name, 0, 0, OBJ_FOLDER);
  }
  // Registers a carved, deleted, raw object of the given type whose size is unknown (-1), so the
  // job must choose its size by one of the size modes.
  FoundObject* Carved(std::int64_t offset, const FileType* type) {
    FoundObject o;
    o.id = 0;
    // The parent is the type's category id.
    o.parentId = type->categoryId();
    o.flags = OBJ_DELETED | OBJ_RAW | OBJ_CARVED | OBJ_NAMED;
    // The name is built from the offset, so carving at 1048576 gives "carved_1048576." plus the
    // type's default extension. Two hits at one offset differ only if their extensions differ.
    const std::u16string name = u"carved_" + Utf8ToUtf16(std::to_string(offset)) + u"." + type->DefaultExtension();
    o.SetName(name);
    o.offset = offset;
    o.size = -1;
    o.typeId = std::int16_t(type->typeId());
    o.typeKey = type->key();
    return volume->Store().RegisterObject(o);
  }
  // Loads the file-type database once, backed by a registry file in the temp folder, and hands it
  // to the fixture's job. A test that never calls this runs the job with no types set.
  FileTypeDatabase& Types() {
    if (!db) {
      registry = std::make_unique<platform::RegistryStore>(dir / "registry.reg");
      db = std::make_unique<FileTypeDatabase>();
      db->SetRegistry(registry.get());
      db->LoadFileTypes();
      job.SetFileTypes(db.get());
    }
    return *db;
  }
  // Returns the first type whose description matches exactly, or nullptr.
  const FileType* TypeNamed(std::u16string_view description) {
    for (const FileType* t : Types().Types())
      if (t->Description() == description) return t;
    return nullptr;
  }

  // ASSERT_TRUE in a void helper returns only from this helper; the calling test goes on, and its
  // later checks fail.
  void Run(const std::vector<FoundObject*>& objects, CRecovery& which) {
    ASSERT_TRUE(which.SetSelection(volume, objects));
    // The job's kind picks the start call: Recovery starts a recovery, and TryOpen starts a
    // try-open.
    ASSERT_TRUE(which.GetKind() == CRecovery::Kind::Recovery ? which.StartRecovery() : which.StartTryOpen());
    // Waits for the worker, so every check that follows sees the finished job.
    which.Join();
  }
  void Run(const std::vector<FoundObject*>& objects) { Run(objects, job); }

  // A slice of the disk for comparison; offset + size must stay within the 16 MB.
  std::vector<std::uint8_t> Bytes(std::int64_t offset, std::int64_t size) const {
    return std::vector<std::uint8_t>(disk.begin() + offset, disk.begin() + offset + size);
  }
  // Substring match anywhere in the log.
  bool Logged(std::u16string_view text) const {
    return test::LogHolds(log, text);
  }
  // Counts lines that contain the text, so one line that holds it twice counts once.
  std::size_t LoggedCount(std::u16string_view text) const {
    std::size_t n = 0;
    for (const std::u16string& line : log.Lines())
      if (line.find(text) != std::u16string::npos) ++n;
    return n;
  }
  // The lParam of every progress message, in the order they were posted.
  std::vector<std::int64_t> Percents() const {
    std::vector<std::int64_t> p;
    for (const PostedMessage& m : notifier.Messages(WM_RECOVERY_PROGRESS)) p.push_back(m.lParam);
    return p;
  }
};

// The nice value of each thread of this process.
std::vector<int> ThreadNiceValues() {
  // Reads the nice value of each thread from /proc/self/task/<tid>/stat. Threads whose stat has no
  // ')' are skipped.
  std::vector<int> values;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
      std::string text((std::istreambuf_iterator<char>(in)), {});
      // The thread name is wrapped in parentheses and may itself hold spaces or ')', so parsing
      // starts after the last ')'.
      const std::size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      // Skips ") ", so the first field read is field 3, the state.
      std::istringstream fields(text.substr(close + 2));
      std::string field;
      // Counts fields from 3, and field 19 of the stat line is the nice value.
      for (int i = 3; i <= 19 && fields >> field; ++i)
        if (i == 19) values.push_back(std::stoi(field));
    }
    closedir(d);
  }
  return values;
}

template <typename F>
bool WaitFor(F&& done) {
  // Polls up to 1000 times at 10 ms, about 10 s, then checks once more so that the result reflects
  // the final state.
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

}  // namespace

TEST_F(RecoveryThreads, CopiesInChunksOf2MBWithPercentagesAndRestoresTheTimes) {
  // big: 5000000 bytes at 1 MB, so it spans 2097152 + 2097152 + 805696 bytes; tiny: 50 bytes at an
  // odd offset.
  FoundObject* big = Add(7, 0, u"big.bin", kMB, 5000000);
  FoundObject* tiny = Add(8, 0, u"tiny.txt", 9 * kMB + 3, 50);
  // A FAT entry: no creation time, but modification and access times.
  const platform::FileTime modified = platform::FileTimeFromUnix(1300000000, 500000000);
  const platform::FileTime accessed = platform::FileTimeFromUnix(1300086400);
  big->modified = modified;
  big->accessed = accessed;
  big->created = 0;
  Run({big, tiny});
  // The stat is taken before any read, so the access time checked is the restored one.
  struct stat st{};  // before anything reads the file
  ASSERT_EQ(stat((out + "/big.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
  EXPECT_EQ(st.st_atim.tv_sec, 1300086400);

  // 5000000 + 50: the sum of the selection's sizes.
  EXPECT_EQ(job.TotalBytes(), 5000050);
  const auto reads = parser->Reads();
  // Four reads: three chunks of big, then the single chunk of tiny. Positions are relative to each
  // object, so tiny's read starts at 0.
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0], (std::pair<std::int64_t, std::uint32_t>{0, 2097152}));
  EXPECT_EQ(reads[1], (std::pair<std::int64_t, std::uint32_t>{2097152, 2097152}));
  // The last chunk asks only for what is left: 5000000 - 4194304 = 805696.
  EXPECT_EQ(reads[2], (std::pair<std::int64_t, std::uint32_t>{4194304, 805696}));
  EXPECT_EQ(reads[3], (std::pair<std::int64_t, std::uint32_t>{0, 50}));
  // The tiny file's only chunk is at 0 %: no division by its size / 100.
  EXPECT_EQ(Percents(), (std::vector<std::int64_t>{0, 41, 83, 0}));
  EXPECT_EQ(ReadFile(out + "/big.bin"), Bytes(kMB, 5000000));
  EXPECT_EQ(ReadFile(out + "/tiny.txt"), Bytes(9 * kMB + 3, 50));
  EXPECT_EQ(job.SuccessCount(), 2);
  EXPECT_EQ(job.CurrentIndex(), 2);
  EXPECT_EQ(job.CurrentPercent(), 100);
  // The run flag is back at 0 once the job has ended.
  EXPECT_EQ(flag.load(), 0);


  EXPECT_TRUE(Logged(u"Recovery started."));
  // The source path is empty for an object at the root, and the destination ends in a slash.
  EXPECT_TRUE(Logged(u"FileRecovery: Recovering file: big.bin [from '' to '" + Utf8ToUtf16(out) + u"/']"));
  EXPECT_TRUE(Logged(u"Recovery completed."));
  EXPECT_FALSE(Logged(u"Recovery aborted."));
}

TEST_F(RecoveryThreads, WithoutAParserRawSectorsAreCopiedByteForByte) {
  // A new volume that never had a parser installed, so its objects are read straight from the
  // device.
  auto raw = MakeVolume(Utf8ToUtf16(dir / "raw.dsk"));
  FoundObject* o = Add(7, 0, u"raw.bin", 4096 + 100, 3000000, 0, raw.get());
  ASSERT_TRUE(job.SetSelection(raw, {o}));
  ASSERT_TRUE(job.StartRecovery());
  job.Join();
  // 4096 + 100 = 4196: the object's offset is used as a byte offset into the device.
  EXPECT_EQ(ReadFile(out + "/raw.bin"), Bytes(4196, 3000000));
  EXPECT_EQ(job.SuccessCount(), 1);
}

TEST_F(RecoveryThreads, ASizeOfZeroWritesNoFile) {
  FoundObject* empty = Add(7, 0, u"empty.txt", kMB, 0);
  Run({empty});
  EXPECT_TRUE(Tree(out).empty());
  // A size of 0 fails the file with this message and writes nothing, not even an empty file or the
  // destination folder.
  EXPECT_TRUE(Logged(u"ERR: CRecovery::FileRecovery of '" + Utf8ToUtf16(out) + u"/empty.txt' failed because file size == 0"));
  EXPECT_EQ(job.SuccessCount(), 0);
}

TEST_F(RecoveryThreads, AShortReadIsZeroFilledAndLaterChunksKeepTheirOffsets) {
  // The chunk at object position 2097152 returns only 1000 of its 2097152 bytes.
  parser->shortAt = 2097152;
  parser->shortBytes = 1000;
  FoundObject* o = Add(7, 0, u"big.bin", kMB, 5000000);
  Run({o});
  std::vector<std::uint8_t> expected = Bytes(kMB, 5000000);
  // The short chunk's missing bytes become zeros, not the parser's 0xEE garbage, and the third
  // chunk still lands at file offset 4194304.
  std::fill(expected.begin() + 2097152 + 1000, expected.begin() + 4194304, 0);
  EXPECT_EQ(ReadFile(out + "/big.bin"), expected);
  EXPECT_TRUE(Logged(u"ERR: CRecovery::FileRecovery.ReadError: ReadedSize = 1000, ReqSize = 2097152"));
}

TEST_F(RecoveryThreads, AFailedWriteIsNotCountedAndTheNextObjectGoesOn) {
  // The file system takes 3,000,000 bytes per file: the second chunk is cut.
  rlimit old{};
  // Caps the size of any file this process writes at 3000000 bytes, for this process and so for
  // the worker too.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored, so writing past the cap makes write return EFBIG instead of ending the
  // test process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = 3000000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  FoundObject* big = Add(7, 0, u"big.bin", kMB, 5000000);
  FoundObject* small = Add(8, 0, u"small.bin", 0, 1000);
  Run({big, small});
  // Restores the limit and the handler at once, before any check can return early.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(job.SuccessCount(), 1);
  // The cap allows 3000000 - 2097152 = 902848 bytes of the second chunk.
  EXPECT_TRUE(Logged(u"ERR: CRecovery::FileRecovery.WriteError: WritedSize = 902848, ReqSize = 2097152"));
  EXPECT_TRUE(Logged(u"ERR: FileRecovery: Write system error " + Utf8ToUtf16(std::to_string(EFBIG))));
  // The write failure on big does not stop the job, and small, under the cap, is written in full.
  EXPECT_EQ(ReadFile(out + "/small.bin"), Bytes(0, 1000));

  // A file of which nothing could be written is not left behind empty.
  CRecovery second;
  second.SetRunFlag(&flag);
  // A cap of 0 means that not even the first byte of a file can be written.
  limited.rlim_cur = 0;
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  FoundObject* none = Add(9, 0, u"none.bin", 0, 1000);
  Run({none}, second);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(second.SuccessCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(out + "/none.bin"));
}

TEST_F(RecoveryThreads, ModeOneTakesTheTypicalSizeOfTheObjectsOwnType) {
  // Looks up the type by id 83; the others are looked up by description.
  const FileType* jpeg = Types().FindById(83);
  const FileType* excel = TypeNamed(u"Microsoft Excel Document");
  const FileType* access = TypeNamed(u"Microsoft Access Database");
  ASSERT_TRUE(jpeg && excel && access);
  // Both types share one id, so only a lookup by the object's own type can give them different
  // typical sizes.
  ASSERT_EQ(excel->typeId(), access->typeId());  // two types that share id 501
  {
    // The edit lock is held only for the scope of this block, while the typical sizes are changed
    // through const_cast.
    auto lock = Types().LockForEdit();
    const_cast<FileType*>(excel)->SetTypicalSizeKB(77);
    const_cast<FileType*>(access)->SetTypicalSizeKB(5);
  }
  struct Case {
    const FileType* type;
    std::int64_t offset;
    std::int64_t size;
  } cases[] = {{jpeg, kMB, 1048576}, {excel, 3 * kMB, 77 * 1024}, {access, 5 * kMB, 5 * 1024}};
  std::vector<FoundObject*> objects;
  for (const Case& c : cases) objects.push_back(Carved(c.offset, c.type));
  // A size the format or the probe gave stays.
  FoundObject* known = Carved(7 * kMB, jpeg);
  // A known size is kept: mode 1 fills in only sizes that are unknown (-1).
  known->size = 3000;
  job.SetSizeMode(1);
  Run({objects[0], objects[1], objects[2], known});
  EXPECT_EQ(known->size, 3000);
  EXPECT_EQ(ReadFile(out + "/" + Utf16ToUtf8(known->Name())), Bytes(7 * kMB, 3000));
  EXPECT_TRUE(answers.Asked().empty());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(objects[i]->size, cases[i].size);
    EXPECT_EQ(ReadFile(out + "/" + Utf16ToUtf8(objects[i]->Name())), Bytes(cases[i].offset, cases[i].size));
  }
  EXPECT_EQ(job.SuccessCount(), 4);
}

TEST_F(RecoveryThreads, ModeThreeForAllRemainingAsksOnce) {
  const FileType* jpeg = Types().FindById(83);
  const FileType* pdf = Types().FindByExtension(u"PDF");
  ASSERT_TRUE(jpeg && pdf);
  FoundObject* a = Carved(1 * kMB, jpeg);
  Carved(2 * kMB, pdf);
  FoundObject* b = Carved(3 * kMB, jpeg);
  FoundObject* c = Carved(6 * kMB, jpeg);
  volume->Store().EnableOffsetIndex(1);
  // The reply's first value, 3, becomes the job's size mode, which is then used for every later
  // object without asking.
  answers.Script(QuestionKind::ProbableFileSize, Reply{Answer::Ok, {3, 2, 0}, {}});
  Run({a, b, c});

  const auto asked = answers.Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, QuestionKind::ProbableFileSize);
  EXPECT_EQ(asked[0].detail, a->Name());
  EXPECT_EQ(asked[0].text, jpeg->DisplayName());
  // From the numbers: the object's offset (1 MB), its size (-1), then the gap to the next greater
  // offset (the PDF at 2 MB, so kMB) and the gap to the next object of the same type (b at 3 MB,
  // so 2 * kMB), and the type id, 83.
  EXPECT_EQ(asked[0].values, (std::vector<std::int64_t>{kMB, -1, 1, 1024, kMB, 2 * kMB, 83}));
  EXPECT_EQ(a->size, 2 * kMB);
  EXPECT_EQ(b->size, 3 * kMB);
  // c at 6 MB has no later object of its type, so its size is the type's typical size, 1 MB.
  EXPECT_EQ(c->size, kMB);  // no later JPEG: the typical size
  EXPECT_EQ(job.SizeMode(), 3);
  EXPECT_EQ(ReadFile(out + "/" + Utf16ToUtf8(b->Name())), Bytes(3 * kMB, 3 * kMB));
}

TEST_F(RecoveryThreads, ModeTwoMeasuresToTheNextGreaterOffset) {
  const FileType* jpeg = Types().FindById(83);
  const FileType* pdf = Types().FindByExtension(u"PDF");
  FoundObject* a = Carved(kMB, jpeg);
  // The hit at the same offset is not "greater", so the gap is measured to the PDF at kMB + 512
  // KB.
  Carved(kMB, pdf);  // a second hit at the same offset
  Carved(kMB + 512 * 1024, pdf);
  volume->Store().EnableOffsetIndex(1);
  job.SetSizeMode(2);
  Run({a});
  // The size is 512 KB from the offset gap: (kMB + 524288) - kMB.
  EXPECT_EQ(a->size, 512 * 1024);
  EXPECT_EQ(ReadFile(out + "/" + Utf16ToUtf8(a->Name())).size(), 512u * 1024);
}

TEST_F(RecoveryThreads, AStartSwitchesTheOffsetIndexOnForModesTwoAndThree) {
  // A store as a file-system pass leaves it: no offset index, so without the
  // switch mode 2 would fall back to the typical size (1 MB) in silence.
  const FileType* jpeg = Types().FindById(83);
  const FileType* pdf = Types().FindByExtension(u"PDF");
  FoundObject* a = Carved(kMB, jpeg);
  Carved(kMB + 300 * 1024, pdf);
  // The offset index is off here, as a store is left by a file-system pass.
  ASSERT_FALSE(volume->Store().KeepsOffsetIndex());
  job.SetSizeMode(2);
  Run({a});
  // Starting a job in mode 2 switched the index on, so the gap of 300 KB to the PDF was found.
  EXPECT_TRUE(volume->Store().KeepsOffsetIndex());
  EXPECT_EQ(a->size, 300 * 1024);
  EXPECT_EQ(ReadFile(out + "/" + Utf16ToUtf8(a->Name())), Bytes(kMB, 300 * 1024));

  // The question for an object is built from the object's own store.
  auto second = MakeVolume(Utf8ToUtf16(dir / "second.dsk"));
  FoundObject* there = Add(40, 0, u"x.jpg", 6 * kMB, -1, OBJ_RAW | OBJ_DELETED, second.get());
  there->typeId = 83;
  Add(41, 0, u"y.bin", 6 * kMB + 4096, 10, 0, second.get());
  // The static helpers take the volume explicitly; the index is switched on for `second` before
  // its question is built.
  CRecovery::SwitchOnOffsetIndex(*second);
  const Question q = CRecovery::ProbableSizeQuestion(*second, second->Store().Snapshot(*there), &Types());
  EXPECT_EQ(q.kind, QuestionKind::ProbableFileSize);
  EXPECT_EQ(q.detail, u"x.jpg");
  EXPECT_EQ(q.text, jpeg->DisplayName());
  // Offset 6 MB, size -1, a gap of 4096 to y.bin in the same store, and -1 for no later object of
  // the same type.
  EXPECT_EQ(q.values, (std::vector<std::int64_t>{6 * kMB, -1, 1, 1024, 4096, -1, 83}));
}

TEST_F(RecoveryThreads, WithoutKeepFolderStructureEveryFileGoesIntoTheDestination) {
  FoundObject* docs = Folder(6, 0, u"Docs");
  FoundObject* old = Folder(9, 6, u"Old");
  FoundObject* a = Add(7, 6, u"letter.txt", 0, 100, OBJ_DELETED);
  FoundObject* b = Add(8, 9, u"letter.txt", 1000, 200, OBJ_DELETED);
  FoundObject* c = Add(10, 0, u"top.txt", 5000, 50);
  // With the structure off, each file goes straight into the destination, whatever its source
  // folder.
  settings.SetKeepFolderStructure(0);
  Run({a, b, old, docs, c});
  // The selected folders produce no entries, and the second letter.txt takes the next free name,
  // "letter (2).txt".
  EXPECT_EQ(Tree(out), (std::set<std::string>{"letter.txt", "letter (2).txt", "top.txt"}));
  EXPECT_EQ(ReadFile(out + "/letter.txt"), Bytes(0, 100));
  EXPECT_EQ(ReadFile(out + "/letter (2).txt"), Bytes(1000, 200));
  // The log still names the source folder path, Docs/Old/, even when it is not recreated.
  EXPECT_TRUE(Logged(u"FileRecovery: Recovering file: letter.txt [from 'Docs/Old/' to '" + Utf8ToUtf16(out) +
                     u"/']"));
  EXPECT_EQ(job.SuccessCount(), 3);

  // On (the default): the folder paths are recreated.
  std::filesystem::remove_all(out);
  // Run again with the structure on; `out` was removed so that the earlier files do not make the
  // names collide.
  settings.SetKeepFolderStructure(1);
  Run({a, b, old, docs, c});
  // Docs and Docs/Old are recreated as folders, and each letter.txt goes into its own folder, so
  // neither needs a new name.
  EXPECT_EQ(Tree(out), (std::set<std::string>{"Docs", "Docs/letter.txt", "Docs/Old", "Docs/Old/letter.txt",
                                              "top.txt"}));
  EXPECT_EQ(ReadFile(out + "/Docs/Old/letter.txt"), Bytes(1000, 200));
}

TEST_F(RecoveryThreads, TheSizeRuleIsCallableWithoutAJobAndGivesWhatTheRecoverySettles) {
  const FileType* jpeg = Types().FindById(83);
  const FileType* pdf = Types().FindByExtension(u"PDF");
  ASSERT_TRUE(jpeg && pdf);
  FoundObject* a = Carved(kMB, jpeg);
  Carved(2 * kMB, pdf);
  Carved(5 * kMB, jpeg);
  FoundObject* last = Carved(9 * kMB, jpeg);
  FoundObject* untyped = Add(7, 0, u"plain.bin", 11 * kMB, -1, OBJ_RAW);
  volume->Store().EnableOffsetIndex(1);
  struct Case {
    FoundObject* object;
    std::int32_t mode;
    std::int64_t custom;
    std::int64_t size;
  } cases[] = {
      {a, 1, 0, 1048576},        {a, 2, 0, kMB},          {a, 3, 0, 4 * kMB},      {a, 4, 12345, 12345},
      {last, 2, 0, 2 * kMB},     {last, 3, 0, 1048576},   // no later JPEG: mode 1
      {untyped, 1, 0, -1},       {untyped, 2, 0, -1},     {a, 0, 0, -1},           {a, 4, -1, -1},
  };
  // Traces: a (1 MB) in mode 2 ends at the PDF at 2 MB, so kMB; in mode 3 it ends at the next
  // object of its type at 5 MB, so 4 MB; last (9 MB) in mode 2 ends at plain.bin at 11 MB, so 2
  // MB. Mode 0, a custom size of -1, and an object with no type give -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.object->offset << " mode " << c.mode);
    EXPECT_EQ(CRecovery::SizeByMode(*volume, volume->Store().Snapshot(*c.object), c.mode, c.custom, &Types()),
              c.size);
  }
  // What the job settles for the same object and mode is the same size.
  job.SetSizeMode(3);
  Run({a});
  EXPECT_EQ(a->size, 4 * kMB);
}

TEST_F(RecoveryThreads, TheSizeQuestionRemembersATypeAndSkipsOrCancelsOneFile) {
  const FileType* jpeg = Types().FindById(83);
  const FileType* pdf = Types().FindByExtension(u"PDF");
  FoundObject* a = Carved(1 * kMB, jpeg);
  FoundObject* b = Carved(2 * kMB, jpeg);
  FoundObject* c = Carved(3 * kMB, pdf);
  FoundObject* d = Carved(4 * kMB, pdf);
  // A: a custom 3,000 bytes for all JPEGs (the type's typical size becomes 3 KB,
  // rounded up so that no byte asked for is cut); B then asks nothing; C is
  // skipped; D is cancelled.
  answers.Script(QuestionKind::ProbableFileSize, Reply{Answer::Ok, {4, 1, 3000}, {}});
  // The second script answers c, since b asks nothing; the third answers d.
  answers.Script(QuestionKind::ProbableFileSize, Reply{Answer::Ignore, {}, {}});
  answers.Script(QuestionKind::ProbableFileSize, Reply{Answer::Cancel, {}, {}});
  Run({a, b, c, d});
  // Three questions were asked: for a, c and d. b uses the remembered mode of its type.
  EXPECT_EQ(answers.Asked().size(), 3u);
  EXPECT_EQ(a->size, 3000);
  // 3000 bytes makes 2.93 KB, which rounds up to 3 KB, so b takes 3 * 1024 = 3072 bytes.
  EXPECT_EQ(b->size, 3072);
  // The mode is remembered on the type itself, not only on the job.
  EXPECT_EQ(jpeg->rememberedSizeMode.load(), 4);
  EXPECT_EQ(jpeg->typicalSizeKB(), 3);
  EXPECT_EQ(c->size, -1);
  EXPECT_TRUE(Logged(u"ERR: FileRecovery: File '" + std::u16string(c->Name()) + u"' recovery skipped"));
  EXPECT_TRUE(Logged(u"ERR: FileRecovery: File '" + std::u16string(d->Name()) + u"' recovery cancelled"));
  EXPECT_EQ(job.SuccessCount(), 2);
  EXPECT_EQ(Tree(out).size(), 2u);
}

TEST_F(RecoveryThreads, ACustomSizeUnder1KBKeptForLaterFilesIsRoundedUp) {
  const FileType* jpeg = Types().FindById(83);
  FoundObject* a = Carved(1 * kMB, jpeg);
  FoundObject* b = Carved(2 * kMB, jpeg);
  // The reply asks for a custom 500 bytes, which is less than one kilobyte.
  answers.Script(QuestionKind::ProbableFileSize, Reply{Answer::Ok, {4, 2, 500}, {}});
  Run({a, b});
  EXPECT_EQ(answers.Asked().size(), 1u);
  EXPECT_EQ(a->size, 500);
  // 500 bytes rounds up to 1 KB, and later files take 1024 bytes, never 0.
  EXPECT_EQ(b->size, 1024);
  EXPECT_EQ(job.SizeKB(), 1);
  EXPECT_EQ(ReadFile(out + "/" + Utf16ToUtf8(b->Name())), Bytes(2 * kMB, 1024));
  EXPECT_EQ(job.SuccessCount(), 2);
}

TEST_F(RecoveryThreads, SizesFromKilobytesDoNotWrapAt2GB) {
  FoundObject* o = Carved(kMB, Types().FindById(83));
  // Stops the job at the first read, so no 2 GB file is actually written.
  parser->onRead = [this](std::int64_t) { job.StopRecovery(); };
  // 2 * 1024 * 1024 KB times 1024 is 2147483648 bytes, one past the largest 32-bit signed value.
  job.SetSizeMode(4, 2 * 1024 * 1024);  // 2 GB in KB
  Run({o});
  // The object's size is still set, even though the copy was stopped and the file is not counted.
  EXPECT_EQ(o->size, 2147483648LL);
  EXPECT_EQ(job.SuccessCount(), 0);
}

TEST_F(RecoveryThreads, ADestinationOnTheSourceAsksForAnotherFolder) {
  const std::string other = dir / "other";
  // The matcher reports every folder under `out` as lying on the source device, and every other
  // folder as a different one.
  job.SetDestinationMatcher([&](const std::string& folder, const CVolume&) {
    return folder.rfind(out, 0) == 0 ? DeviceMatch::Same : DeviceMatch::Different;
  });
  FoundObject* o = Add(7, 0, u"a.txt", 0, 100);

  // OK with a new path makes the job copy there instead; the new folder is then reported by
  // Destination().
  answers.Script(QuestionKind::DestinationOnSource, Reply{Answer::Ok, {}, Utf8ToUtf16(other)});
  Run({o});
  ASSERT_EQ(answers.Asked().size(), 1u);
  EXPECT_EQ(answers.Asked()[0].kind, QuestionKind::DestinationOnSource);
  // The question names the folder that was refused.
  EXPECT_EQ(answers.Asked()[0].detail, Utf8ToUtf16(out));
  EXPECT_EQ(answers.Asked()[0].buttons, Buttons::OkCancel);
  EXPECT_EQ(ReadFile(other + "/a.txt"), Bytes(0, 100));
  EXPECT_EQ(job.Destination(), Utf8ToUtf16(other));

  // Cancel copies nothing, and the job says it was aborted, never completed.
  answers.Script(QuestionKind::DestinationOnSource, Answer::Cancel);
  // Counts taken before the run, so only the lines this run adds are compared.
  const std::size_t completed = LoggedCount(u"Recovery completed.");
  const std::size_t aborted = LoggedCount(u"Recovery aborted.");
  Run({o});
  EXPECT_EQ(LoggedCount(u"Recovery completed."), completed);
  EXPECT_EQ(LoggedCount(u"Recovery aborted."), aborted + 1);
  EXPECT_TRUE(job.WasStopped());
  // A Cancel creates not even the destination folder.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(job.SuccessCount(), 0);
}

TEST_F(RecoveryThreads, ADestinationWhoseDriveIsUnknownAsksFirst) {
  // The device comparison itself: a source that can't be found can't be told apart.
  auto gone = MakeVolume(u"/dev/no-such-disk-here", false);
  // The volume's device path does not exist, so the matcher cannot tell which device it lies on,
  // and the job asks before copying.
  FoundObject* o = Add(7, 0, u"a.txt", 0, 100, 0, gone.get());
  // No leaves the folder empty, so Yes in the second pass writes a.txt under its own name.
  for (Answer a : {Answer::No, Answer::Yes}) {
    answers.Script(QuestionKind::DestinationUnknown, a);
    ASSERT_TRUE(job.SetSelection(gone, {o}));
    ASSERT_TRUE(job.StartRecovery());
    job.Join();
    EXPECT_EQ(std::filesystem::exists(out + "/a.txt"), a == Answer::Yes);
  }
  EXPECT_EQ(answers.Asked().size(), 2u);
  EXPECT_EQ(answers.Asked()[1].kind, QuestionKind::DestinationUnknown);
}

TEST_F(RecoveryThreads, NamesFromTheDiskAndPlantedLinksStayInsideTheDestination) {
  const std::string elsewhere = dir / "elsewhere";
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(elsewhere);
  // A link named DCIM in the destination points outside it, at `elsewhere`.
  ASSERT_EQ(symlink(elsewhere.c_str(), (out + "/DCIM").c_str()), 0);
  const auto topBefore = Tree(dir.path());

  FoundObject* dots = Folder(5, 0, u"..");
  FoundObject* dcim = Folder(6, 0, u"DCIM");
  FoundObject* empty = Folder(9, 0, u"Empty");
  // 296 + 4 = 300 characters, more than a file name may hold.
  const std::u16string longName = std::u16string(296, u'n') + u".jpg";
  std::vector<FoundObject*> objects = {
      Add(10, 5, u"../x", 0, 10),        Add(11, 0, u"a/b", 100, 10),  Add(12, 0, u"back\\slash", 200, 10),
      Add(13, 0, longName, 300, 10),     Add(14, 6, u"photo.jpg", 400, 10), dots, dcim, empty,
  };
  // The selection holds five files and three folders; folders are made but not counted as
  // recovered.
  Run(objects);

  EXPECT_TRUE(Tree(elsewhere).empty());
  // Nothing new outside the destination.
  auto outside = [](std::set<std::string> paths) {
    std::erase_if(paths, [](const std::string& p) { return p.rfind("out/", 0) == 0; });
    return paths;
  };
  EXPECT_EQ(outside(Tree(dir.path())), outside(topBefore));
  // The name is cut to 251 + 4 = 255 characters and keeps its extension.
  const std::string cut = std::string(251, 'n') + ".jpg";
  // ".." becomes "__", a slash or backslash inside a name becomes "_", and the DCIM folder takes
  // "DCIM (2)" instead of entering the planted link.
  EXPECT_EQ(Tree(out), (std::set<std::string>{"__", "__/.._x", "a_b", "back_slash", cut, "DCIM", "DCIM (2)",
                                              "DCIM (2)/photo.jpg", "Empty"}));
  EXPECT_TRUE(std::filesystem::is_directory(out + "/Empty"));
  EXPECT_EQ(ReadFile(out + "/DCIM (2)/photo.jpg"), Bytes(400, 10));
  EXPECT_EQ(job.SuccessCount(), 5);
}

TEST_F(RecoveryThreads, SameNamesAndExistingFilesTakeTheNextFreeName) {
  std::filesystem::create_directories(out);
  // An existing file of the user's, which must survive.
  std::ofstream(out + "/photo.jpg") << "mine";
  FoundObject* first = Add(7, 0, u"photo.jpg", 0, 100, OBJ_DELETED);
  FoundObject* second = Add(8, 0, u"photo.jpg", 1000, 100, OBJ_DELETED);
  Run({first, second});
  // The user's file keeps its content; both recovered files take the next free numbers.
  EXPECT_EQ(ReadFile(out + "/photo.jpg"), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(ReadFile(out + "/photo (2).jpg"), Bytes(0, 100));
  EXPECT_EQ(ReadFile(out + "/photo (3).jpg"), Bytes(1000, 100));
  // Information, with the name that was used: no error.
  EXPECT_EQ(LoggedCount(u"ERR: File: "), 0u);
  // Logged once for each file that found photo.jpg taken.
  EXPECT_EQ(LoggedCount(u"File: " + Utf8ToUtf16(out) + u"/photo.jpg exists"), 2u);
  EXPECT_EQ(LoggedCount(u"FileRecovery: The file is saved as '" + Utf8ToUtf16(out) + u"/photo (2).jpg'"), 1u);
  EXPECT_EQ(LoggedCount(u"FileRecovery: The file is saved as '" + Utf8ToUtf16(out) + u"/photo (3).jpg'"), 1u);
  EXPECT_EQ(job.SuccessCount(), 2);
}

TEST_F(RecoveryThreads, AStopInMidFileEndsTheJobWithoutCountingTheFile) {
  // Asks for a stop when the second chunk is about to be read; the hook runs before that chunk is
  // filled.
  parser->onRead = [this](std::int64_t position) {
    if (position == 2097152) job.StopRecovery();
  };
  FoundObject* big = Add(7, 0, u"big.bin", kMB, 5000000);
  FoundObject* next = Add(8, 0, u"next.bin", 0, 100);
  Run({big, next});
  EXPECT_FALSE(job.IsThreadAlive());
  EXPECT_EQ(job.SuccessCount(), 0);
  // The chunk in progress still finishes, so 4194304 bytes are on disk, and then the job ends with
  // no further chunk and no next file.
  EXPECT_EQ(ReadFile(out + "/big.bin").size(), 4194304u);
  EXPECT_FALSE(std::filesystem::exists(out + "/next.bin"));
  EXPECT_TRUE(job.WasStopped());
  // The end says that the job was stopped and how many were written; not that it
  // completed.
  const auto lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  // The last two lines are the abort and the count, in that order.
  EXPECT_EQ(lines[lines.size() - 2], u"Recovery aborted.");
  EXPECT_EQ(lines.back(), u"Recovery: 0 of 2 files recovered.");
  EXPECT_FALSE(Logged(u"Recovery completed."));
}

TEST_F(RecoveryThreads, AStopWhileTheSizeQuestionIsOpenAnswersCancel) {
  FoundObject* o = Carved(kMB, Types().FindById(83));
  // Questions are recorded but left unanswered, so the worker waits inside the size question.
  answers.HoldAnswers(true);
  ASSERT_TRUE(job.SetSelection(volume, {o}));
  ASSERT_TRUE(job.StartRecovery());
  ASSERT_TRUE(WaitFor([&] { return answers.Asked().size() == 1; }));

  // The worker runs at the lowest priority.
  const auto nice = ThreadNiceValues();
  // Some thread of this process, the worker, runs at nice 19.
  EXPECT_NE(std::find(nice.begin(), nice.end(), 19), nice.end());
  // No second job while this thread is alive: not this one, not the other kind.
  CRecovery other(CRecovery::Kind::TryOpen);
  other.SetRunFlag(&flag);
  ASSERT_TRUE(other.SetSelection(volume, {o}));
  EXPECT_FALSE(other.StartTryOpen());
  EXPECT_FALSE(job.StartRecovery());

  // The open question is marked withdrawn once the job stops waiting for it.
  EXPECT_FALSE(answers.Asked()[0].Withdrawn());
  // The stop ends the wait on the question; KillThread then sees the thread end within 5 s.
  job.StopRecovery();
  EXPECT_TRUE(job.KillThread(std::chrono::seconds(5)));
  EXPECT_TRUE(answers.Asked()[0].Withdrawn());
  // Lets the held answer go only after the job has stopped waiting for it.
  answers.Release();
  EXPECT_TRUE(Logged(u"recovery cancelled"));
  EXPECT_TRUE(Logged(u"Recovery aborted."));
  EXPECT_TRUE(Tree(out).empty());
  // A new job starts once the old thread has ended.
  answers.Script(QuestionKind::ProbableFileSize, Reply{Answer::Ok, {4, 0, 10}, {}});
  // The reply picks mode 4 with a custom 10 bytes.
  Run({o});
  EXPECT_EQ(job.SuccessCount(), 1);
}

TEST_F(RecoveryThreads, TryToOpenCopiesIntoAPrivateFolderOpensItAndDeletesOnYes) {
  // A try-open job copies into a private folder under the temp folder and opens the copy; the
  // destination setting is not used.
  CRecovery open(CRecovery::Kind::TryOpen);
  open.SetRunFlag(&flag);
  FoundObject* folder = Folder(6, 0, u"Docs");
  FoundObject* o = Add(7, 6, u"letter.doc", 2 * kMB, 3000);
  (void)folder;
  Run({o}, open);

  ASSERT_EQ(answers.Opened().size(), 1u);
  const std::string opened = answers.Opened()[0];
  const std::string privateFolder = Utf16ToUtf8(open.Destination());
  // The private folder is made inside the settings' temp folder, with this prefix on its name.
  EXPECT_EQ(privateFolder.rfind(dir / "tmp/vandrel-open-", 0), 0u);
  EXPECT_EQ(opened, privateFolder + "/Docs/letter.doc");
  struct stat st{};
  ASSERT_EQ(stat(privateFolder.c_str(), &st), 0);
  // Only the owner may enter or read the folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ReadFile(opened), Bytes(2 * kMB, 3000));
  EXPECT_TRUE(Logged(u"File '" + Utf8ToUtf16(opened) + u"'  opened successfully"));
  EXPECT_FALSE(std::filesystem::exists(out));

  // Nothing can open it: logged; the copy is still listed.
  answers.SetOpenResult(false);
  // A second run adds a second copy to the same job's list of temporary files, and the open fails
  // this time.
  Run({o}, open);
  EXPECT_TRUE(Logged(u"No application associated with this file"));
  // Both copies are kept in the list, the one that opened and the one that did not.
  EXPECT_EQ(open.TemporaryFiles().size(), 2u);

  answers.Script(QuestionKind::DeleteTemporaryFiles, Answer::No);
  // The call returns 1 whether or not the user agreed to the deletion.
  EXPECT_EQ(open.DeleteTemporaryFiles(), 1);
  EXPECT_TRUE(std::filesystem::exists(opened));
  answers.Script(QuestionKind::DeleteTemporaryFiles, Answer::Yes);
  EXPECT_EQ(open.DeleteTemporaryFiles(), 1);
  EXPECT_FALSE(std::filesystem::exists(opened));
  EXPECT_FALSE(std::filesystem::exists(privateFolder));
  const auto asked = answers.Asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].kind, QuestionKind::DeleteTemporaryFiles);
  EXPECT_EQ(asked[1].text, u"Delete temporary files?");
  // The question carries the number of temporary files, 2.
  EXPECT_EQ(asked[1].values, (std::vector<std::int64_t>{2}));
  // Nothing left to delete: no question.
  EXPECT_EQ(open.DeleteTemporaryFiles(), 1);
  // The list is empty after the deletion, so this call asks nothing.
  EXPECT_EQ(answers.Asked().size(), 2u);
}

TEST_F(RecoveryThreads, ASelectionAcrossVolumesOrAnEmptyOneIsRefused) {
  auto second = MakeVolume(Utf8ToUtf16(dir / "second.dsk"));
  FoundObject* a = Add(7, 0, u"a.txt", 0, 10);
  // The same id, 7, as a, but in a different volume's store.
  FoundObject* b = Add(7, 0, u"b.txt", 0, 10, 0, second.get());
  // Objects from two volumes are refused with one message, and the job keeps no selection.
  EXPECT_FALSE(job.SetSelection(std::vector<CRecovery::SelectedObject>{{volume, a}, {second, b}}));
  EXPECT_EQ(answers.Messages().size(), 1u);
  EXPECT_FALSE(job.StartRecovery());
  EXPECT_TRUE(Logged(u"ERR: Recovery list is empty!"));
  // A valid selection from the second volume makes it the source volume.
  ASSERT_TRUE(job.SetSelection(std::vector<CRecovery::SelectedObject>{{second, b}}));
  EXPECT_EQ(job.SourceVolume(), second);
  ASSERT_TRUE(job.StartRecovery());
  job.Join();
  EXPECT_EQ(ReadFile(out + "/b.txt"), Bytes(0, 10));
}

TEST(RecoverySums, UnknownSizesAndFoldersCountNothing) {
  std::vector<FoundObject> records(5);
  const std::int64_t sizes[] = {5000000, -1, 0, 4096, 50};
  // Sizes of -1 (unknown) and 0 add nothing.
  for (std::size_t i = 0; i < records.size(); ++i) records[i].size = sizes[i];
  // A folder adds nothing either, even though its size is 4096.
  records[3].flags = OBJ_FOLDER;
  std::vector<FoundObject*> objects;
  for (FoundObject& r : records) objects.push_back(&r);
  // 5000000 + 50 = 5000050.
  EXPECT_EQ(CRecovery::SumSelection(objects), 5000050);
  // Sizes past 2 GB add up in 64 bits.
  records[0].size = 3221225472LL;
  // 3221225472 + 50 = 3221225522, which is past the 32-bit range.
  EXPECT_EQ(CRecovery::SumSelection(objects), 3221225522LL);
}

TEST_F(RecoveryThreads, TryToOpenNeverCopiesOntoTheDriveBeingRead) {
  // The temporary folder lies on the source drive; the user's runtime folder does not.
  const std::string runtime = dir / "runtime";
  std::filesystem::create_directories(runtime);
  // Saves the variable, so that it can be restored at the end of the test.
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = oldRuntime ? oldRuntime : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  CRecovery open(CRecovery::Kind::TryOpen);
  open.SetRunFlag(&flag);
  bool everywhere = false;  // the source holds every folder
  // The temp folder counts as the source device, and everywhere else does not, unless `everywhere`
  // is set.
  open.SetDestinationMatcher([&](const std::string& folder, const CVolume&) {
    return everywhere || folder.rfind(dir / "tmp", 0) == 0 ? DeviceMatch::Same : DeviceMatch::Different;
  });
  FoundObject* o = Add(7, 0, u"letter.doc", 2 * kMB, 3000);
  Run({o}, open);
  ASSERT_EQ(answers.Opened().size(), 1u);
  // The copy went into a private folder under XDG_RUNTIME_DIR instead of the temp folder.
  EXPECT_EQ(answers.Opened()[0].rfind(runtime + "/vandrel-open-", 0), 0u);
  EXPECT_TRUE(answers.Asked().empty());
  // Even the temp folder itself was not created.
  EXPECT_FALSE(std::filesystem::exists(dir / "tmp"));
  EXPECT_TRUE(Logged(u"lies on the drive being read: the copies go to"));
  answers.Script(QuestionKind::DeleteTemporaryFiles, Answer::Yes);
  EXPECT_EQ(open.DeleteTemporaryFiles(), 1);

  // No folder off the source: the command says so (the destination question), and a
  // Cancel copies nothing.
  everywhere = true;
  // With every folder on the source, the destination question is asked, and a Cancel opens
  // nothing.
  answers.Script(QuestionKind::DestinationOnSource, Answer::Cancel);
  CRecovery again(CRecovery::Kind::TryOpen);
  again.SetRunFlag(&flag);
  // This matcher ignores `everywhere` and reports every folder as the same device.
  again.SetDestinationMatcher([&](const std::string&, const CVolume&) { return DeviceMatch::Same; });
  const std::size_t asked = answers.Asked().size();
  Run({o}, again);
  ASSERT_EQ(answers.Asked().size(), asked + 1);
  EXPECT_EQ(answers.Asked().back().kind, QuestionKind::DestinationOnSource);
  EXPECT_EQ(answers.Opened().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "tmp"));
  // Restores the variable; a value that was absent is unset again instead of left empty.
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  if (saved.empty()) unsetenv("XDG_RUNTIME_DIR");
}

// ---- Destinations that can't take files -------------------------------------------------------

// A destination that can't take a file at all is refused before the first file:
// nothing is written, the user is told why, and the end is no "Recovery completed.".
TEST_F(RecoveryThreads, ADestinationThatCantTakeAFileIsRefusedBeforeTheFirstFile) {
  FoundObject* a = Add(7, 0, u"a.txt", 0, 100);
  FoundObject* b = Add(8, 0, u"b.txt", 1000, 200);
  int made = 0;
  // Tries each way the helper has of making a folder refuse files; a way this user cannot make is
  // reported and skipped.
  for (const auto way : test::UnwritableFolder::kWays) {
    SCOPED_TRACE(test::UnwritableFolder::Name(way));
    std::filesystem::create_directories(out);
    test::UnwritableFolder unwritable(out, way);
    if (!unwritable.Made()) {
      std::cout << "[ NOTE     ] " << test::UnwritableFolder::Name(way) << " not made: " << unwritable.Why() << "\n";
      continue;
    }
    ++made;
    const std::size_t lines = log.LineCount();
    const std::size_t shown = answers.Messages().size();
    Run({a, b});
    // The expected message text comes from strerror of the helper's errno.
    const std::u16string reason = Utf8ToUtf16(std::strerror(unwritable.Errno()));
    EXPECT_EQ(job.SuccessCount(), 0);
    EXPECT_EQ(job.DestinationError(), unwritable.Errno());
    // The index stays at 0 because the job is refused before the first file.
    EXPECT_EQ(job.CurrentIndex(), 0);  // no file was tried
    EXPECT_TRUE(Tree(out).empty());
    ASSERT_EQ(answers.Messages().size(), shown + 1);
    EXPECT_EQ(answers.Messages().back(), u"\nCan't write into folder:\n\"" + Utf8ToUtf16(out) + u"\"\n\n" + reason +
                                             u"\n\nNothing was recovered.");
    const auto all = log.Lines();
    // Only the lines this run wrote.
    const std::vector<std::u16string> end(all.begin() + std::ptrdiff_t(lines), all.end());
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.back(), u"Recovery: 0 of 2 files recovered.");
    EXPECT_FALSE(test::LogHolds(log, u"Recovery completed.", lines));
  }
  if (made == 0) GTEST_SKIP() << "no way to make a folder refuse files as this user";
}

// Files that can't be written where others can: each is counted and named with
// its reason, the others are written, and the end says how many failed and the
// first reason, in the log and in a message.
TEST_F(RecoveryThreads, AFileThatCantBeWrittenIsCountedAndNamedAndTheEndSaysSo) {
  FoundObject* top = Add(7, 0, u"top.txt", 0, 100);
  Folder(6, 0, u"Photos");
  FoundObject* one = Add(8, 6, u"one.jpg", 1000, 200);
  FoundObject* two = Add(9, 6, u"two.jpg", 3000, 300);
  FoundObject* last = Add(10, 0, u"last.txt", 5000, 50);
  int made = 0;
  for (const auto way : test::UnwritableFolder::kWays) {
    SCOPED_TRACE(test::UnwritableFolder::Name(way));
    // Rebuilds the tree for each way, so the files of an earlier way cannot change the expected
    // tree.
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out + "/Photos");
    // Only the Photos subfolder refuses files; the destination root still takes them.
    test::UnwritableFolder unwritable(out + "/Photos", way);
    if (!unwritable.Made()) continue;
    ++made;
    const std::size_t lines = log.LineCount();
    const std::size_t shown = answers.Messages().size();
    Run({top, one, two, last});
    const std::u16string reason = Utf8ToUtf16(std::strerror(unwritable.Errno()));
    // Photos exists but stays empty, and the files outside it are written.
    EXPECT_EQ(Tree(out), (std::set<std::string>{"Photos", "last.txt", "top.txt"}));
    EXPECT_EQ(job.SuccessCount(), 2);
    EXPECT_EQ(job.FailedCount(), 2);
    EXPECT_EQ(job.FileCount(), 4);
    // The first reason is kept for the summary, and it matches the helper's errno.
    EXPECT_EQ(job.FirstFailure(), reason);
    EXPECT_EQ(job.DestinationError(), 0);  // the destination itself takes files
    for (const char16_t* name : {u"one.jpg", u"two.jpg"})
      EXPECT_TRUE(test::LogHolds(log, u"ERR: FileRecovery: File '" + Utf8ToUtf16(out) + u"/Photos/" + name + u"' failed: " + reason,
                                 lines));
    const auto all = log.Lines();
    const std::vector<std::u16string> end(all.begin() + std::ptrdiff_t(lines), all.end());
    ASSERT_GE(end.size(), 2u);
    EXPECT_EQ(end[end.size() - 2], u"Recovery: 2 of 4 files recovered.");
    EXPECT_EQ(end.back(), u"ERR: Recovery: 2 of 4 files could not be recovered: " + reason);
    EXPECT_FALSE(test::LogHolds(log, u"Recovery completed.", lines));
    ASSERT_EQ(answers.Messages().size(), shown + 1);
    EXPECT_EQ(answers.Messages().back(),
              u"2 of 4 files could not be recovered: " + reason + u"\n\nThe log names each of them.");
  }
  if (made == 0) GTEST_SKIP() << "no way to make a folder refuse files as this user";
}

// Held, the job finishes the file it copies and begins no next one until the hold
// is lifted; a stop while held ends it there.
TEST_F(RecoveryThreads, AHeldJobWaitsBetweenFilesUntilReleasedOrStopped) {
  // Five 1000-byte files at 4096-byte steps, so none of them overlap.
  std::vector<FoundObject*> files;
  for (int i = 0; i < 5; ++i)
    files.push_back(Add(20 + i, 0, Utf8ToUtf16("f" + std::to_string(i) + ".bin"), i * 4096, 1000));
  // The second file's read waits until the test lets it go.
  std::mutex mutex;
  // Guards `entered` and `released`, which pass between the worker's hook and the test thread.
  std::condition_variable changed;
  bool entered = false, released = false;
  // Blocks the worker inside the read of the second file (index 1) until `released` is set.
  parser->onRead = [&](std::int64_t) {
    if (job.CurrentIndex() != 1) return;
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  // Sets `released` and wakes the blocked worker.
  auto let = [&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };
  // Two passes over the same job: one releases the hold, and one stops the job while it is held.
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "released");
    std::filesystem::remove_all(out);
    // Reset for each pass, since the hook reads these flags.
    entered = released = false;
    const std::size_t lines = log.LineCount();
    ASSERT_TRUE(job.SetSelection(volume, files));
    ASSERT_TRUE(job.StartRecovery());
    {
      std::unique_lock lock(mutex);
      // Waits until the worker is inside the second file's read, so the hold is set while that
      // file is being copied.
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
    }
    // The hold comes before the release, so the worker finishes f1 and then parks instead of
    // starting f2.
    job.Hold(true);
    let();
    // IsWaitingOnHold becomes true only once the worker has parked.
    ASSERT_TRUE(WaitFor([&] { return job.IsWaitingOnHold(); }));
    // Parked after the second file: nothing more is begun while held.
    EXPECT_EQ(job.SuccessCount(), 2);
    EXPECT_EQ(job.CurrentIndex(), 2);
    EXPECT_TRUE(job.IsThreadAlive());
    EXPECT_EQ(Tree(out), (std::set<std::string>{"f0.bin", "f1.bin"}));
    // A stop while held ends the job at the park; a release lets it go on through the three files
    // that are left.
    if (stop) {
      job.StopRecovery();
    } else {
      job.Hold(false);
    }
    job.Join();
    // Clears the hold that the stopped pass leaves set, so the next start is not held.
    job.Hold(false);
    EXPECT_FALSE(job.IsWaitingOnHold());
    EXPECT_EQ(job.SuccessCount(), stop ? 2 : 5);
    EXPECT_EQ(job.WasStopped(), stop);
    EXPECT_EQ(test::LogHolds(log, u"Recovery aborted.", lines), stop);
    EXPECT_EQ(test::LogHolds(log, u"Recovery completed.", lines), !stop);
    // The stopped pass ends with the count line, and the released pass ends with "Recovery
    // completed.".
    EXPECT_EQ(log.Lines().back(), stop ? u"Recovery: 2 of 5 files recovered." : u"Recovery completed.");
  }
}
