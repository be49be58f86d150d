// Cards and sticks formatted without a partition table, on a fake sysfs, proc and
// dev tree whose device nodes are the fixture images: a disk without partitions
// whose first sector is a FAT or NTFS boot sector is also a logical drive, shown by
// its device node, lying on its disk; a blank disk, one with an MBR the kernel did
// not split (a loop device without partition scan), one mounted as a whole and one
// whose first sector only a backup copy stands for are not (the mounted one is
// listed by its mount). The superfloppy card's file-system pass, from the logical
// drive and from the disk node alike, gives every file with its name, the deleted
// ones too, byte-exact. A device whose open never returns does not hold the
// listing, and is not probed twice at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "AnalysisTestSupport.h"
#include "engine/volume/BootSectorProbe.h"
#include "engine/volume/DriveEnumerator.h"
#include "engine/volume/VolumesList.h"
#include "platform/Text.h"
#include "support/FakeBlockTree.h"
#include "support/Fixtures.h"
#include "support/ManifestFiles.h"

namespace {

using namespace std::chrono_literals;

class CardWithoutTable : public test::ComputerFixture {
 protected:
  // A whole disk of the fake tree whose node is `image` (a link to it: nothing
  // writes to it), with no partitions.
  void Disk(const std::string& name, const std::string& numbers, const std::string& image) {
    std::filesystem::create_symlink(image, tree.dev(name));
    tree.Disk(name, numbers, std::filesystem::file_size(image) / 512, true, "Card Reader");
  }
  std::shared_ptr<CVolume> ByKind(const std::string& node, std::int32_t kind) {
    for (const auto& v : computer->Volumes().Volumes())
      if (v->GetKind() == kind && platform::Utf16ToUtf8(v->Info().devicePath) == node) return v;
    return nullptr;
  }

  test::FakeBlockTree tree;
};

class CardWithoutTableThreads : public CardWithoutTable {};

}  // namespace

TEST_F(CardWithoutTable, ADiskWhoseFirstSectorIsABootSectorIsALogicalDriveToo) {
  test::TempDir dir;
  const std::string blank = dir / "blank.img";
  std::ofstream(blank).close();
  std::filesystem::resize_file(blank, 1 << 20);
  // ntfs.img with its first sector zeroed: only the copy at its end tells NTFS.
  const std::string zeroed = dir / "zeroed.img";
  std::filesystem::copy_file(test::FixtureImage("ntfs.img"), zeroed);
  {
    std::fstream f(zeroed, std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(512, '\0');
    f.write(zeros.data(), 512);
  }
  Disk("sdc", "8:32", test::FixtureImage("superfloppy.img"));  // FAT32 from sector 0
  Disk("sdd", "8:48", test::FixtureImage("ntfs.img"));         // NTFS from sector 0
  Disk("sde", "8:64", blank);
  Disk("sdf", "8:80", test::FixtureImage("card.img"));  // an MBR, not split by the kernel
  Disk("sdg", "8:96", test::FixtureImage("fat16.img"));  // mounted as a whole
  Disk("sdh", "8:112", zeroed);
  tree.Mountinfo("40 28 8:96 / /media/stick rw - vfat /dev/sdg rw\n");

  struct Expected {
    std::string node, place;
  };
  const std::vector<Expected> expected = {
      {tree.dev("sdg"), "/media/stick"},  // mounted ones first
      {tree.dev("sdc"), tree.dev("sdc")},
      {tree.dev("sdd"), tree.dev("sdd")},
  };
  const std::vector<DriveSource> sources = DriveEnumerator(tree.Tree()).Enumerate();
  std::vector<DriveSource> logical;
  for (const DriveSource& s : sources)
    if (s.kind == CVolume::kLogicalDrive) logical.push_back(s);
  ASSERT_EQ(logical.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].node);
    EXPECT_EQ(logical[i].devNode, expected[i].node);
    EXPECT_EQ(logical[i].Place(), expected[i].place);
    EXPECT_FALSE(logical[i].isPartition);
    EXPECT_EQ(logical[i].startBytes, 0u);
    EXPECT_TRUE(logical[i].removable);
    // On its own disk, which is listed as a physical drive as well.
    const auto disk = std::find_if(sources.begin(), sources.end(), [&](const DriveSource& s) {
      return s.kind == CVolume::kPhysicalDrive && s.devNode == expected[i].node;
    });
    ASSERT_NE(disk, sources.end());
    EXPECT_EQ(logical[i].parentDisk, disk->id);
    EXPECT_EQ(logical[i].parentKey, disk->Key());
    EXPECT_NE(logical[i].Key(), disk->Key());
  }

  // In the drive list: beneath its disk, named by its node and label, its file
  // system from its boot sector.
  computer->Volumes().SetSources(tree.Tree());
  computer->Volumes().Refresh(false);
  auto card = ByKind(tree.dev("sdc"), CVolume::kLogicalDrive);
  auto disk = ByKind(tree.dev("sdc"), CVolume::kPhysicalDrive);
  ASSERT_TRUE(card && disk);
  EXPECT_EQ(card->GetState(), CVolume::kReady);
  EXPECT_EQ(card->GetParentVolume(), disk);
  EXPECT_EQ(card->DeviceNode()->parentId, disk->DeviceNodeId());
  EXPECT_EQ(platform::Utf16ToUtf8(card->GetDisplayName()), tree.dev("sdc") + " (CARD)");
  EXPECT_EQ(card->GetFileSystemName(), u"FAT32");
  auto ntfs = ByKind(tree.dev("sdd"), CVolume::kLogicalDrive);
  ASSERT_TRUE(ntfs);
  EXPECT_EQ(ntfs->GetFileSystemName(), u"NTFS");
}

TEST_F(CardWithoutTableThreads, TheCardsFileSystemPassFromTheLogicalDriveAndTheDiskGivesEveryFileByteExact) {
  Disk("sdc", "8:32", test::FixtureImage("superfloppy.img"));
  computer->Volumes().SetSources(tree.Tree());
  computer->Volumes().Refresh(false);
  const nlohmann::json manifest = test::FixtureManifest("superfloppy");
  test::FilesByPath first;
  for (std::int32_t kind : {CVolume::kLogicalDrive, CVolume::kPhysicalDrive}) {
    SCOPED_TRACE(kind);
    auto v = ByKind(tree.dev("sdc"), kind);
    if (!v) {
      ADD_FAILURE() << "not listed";
      continue;
    }
    ASSERT_TRUE(FileSystemPassAlone(v));
    EXPECT_EQ(v->GetFileSystemName(), u"FAT32");
    const test::FilesByPath listed = test::ListedFiles(*v);
    const auto missing = test::MissingFiles(listed, manifest);
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    EXPECT_EQ(listed.size(), manifest["files"].size());
    // The same volume either way.
    if (first.empty())
      first = listed;
    else
      EXPECT_EQ(listed, first);
  }
  EXPECT_FALSE(Logged(u"No file system detected"));
}

TEST_F(CardWithoutTableThreads, ADeviceThatNeverOpensDoesNotHoldTheListing) {
  // Opening a FIFO for reading waits for a writer: the open of a dying disk.
  const std::string node = tree.dev("sdc");
  ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
  tree.Disk("sdc", "8:32", 2048, true, "Card Reader");
  const int pendingBefore = BootSectorProbe::Pending();
  for (int round = 0; round < 2; ++round) {
    const std::vector<DriveSource> sources = DriveEnumerator(tree.Tree()).Enumerate();
    ASSERT_EQ(sources.size(), 1u);  // the disk; no answer from its first sector
    EXPECT_EQ(sources[0].kind, CVolume::kPhysicalDrive);
    // One probe of it at a time, however often the list is read.
    EXPECT_EQ(BootSectorProbe::Pending(), pendingBefore + 1);
  }
  // A writer comes (once the probe waits in its open: without a reader a writer's
  // open fails), the open returns, the read finds no boot sector, the probe ends.
  const auto end = std::chrono::steady_clock::now() + 20s;
  int writer = -1;
  while (writer < 0 && std::chrono::steady_clock::now() < end) {
    writer = open(node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(writer, 0);
  close(writer);
  while (BootSectorProbe::Pending() > pendingBefore && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(BootSectorProbe::Pending(), pendingBefore);
  // The card answers now: it is listed.
  std::filesystem::remove(node);
  std::filesystem::create_symlink(test::FixtureImage("superfloppy.img"), node);
  const std::vector<DriveSource> sources = DriveEnumerator(tree.Tree()).Enumerate();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[1].kind, CVolume::kLogicalDrive);
  EXPECT_EQ(sources[1].devNode, node);
}
