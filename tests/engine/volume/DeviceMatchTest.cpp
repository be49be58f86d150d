/*
 * Tests how MatchDestination and MatchImagePath decide whether a folder or image path lies on what
 * a CVolume reads, and how LoopBackingFiles names the file behind a loop device. Some checks use
 * this machine's BlockDeviceTree and skip when the temporary folder has no block device, whole
 * disk or /dev node. The others build a FakeBlockTree from sysfs entries, mountinfo lines and
 * plain files standing for device nodes, then call Tree() and query the result. Each answer is
 * Same, Different or Unknown.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/volume/DeviceMatch.h"
#include "engine/volume/Volume.h"
#include "platform/Text.h"
#include "support/FakeBlockTree.h"
#include "support/TempDir.h"

namespace {

// A device node under /dev for a block device, if this machine has one.
std::string NodeFor(platform::BlockDeviceId id) {
  // Scans /dev in readdir order and returns the first block device whose major and minor match. It
  // returns an empty string when none matches or /dev cannot be opened. stat follows links, so the
  // path found may be a link to the node.
  std::string found;
  if (DIR* d = opendir("/dev")) {
    while (dirent* e = readdir(d)) {
      std::string path = std::string("/dev/") + e->d_name;
      struct stat st{};
      if (stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && major(st.st_rdev) == id.major &&
          minor(st.st_rdev) == id.minor) {
        found = path;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

}  // namespace

// An image-file source allows any folder, even one not yet made, while a drive whose node does not
// exist gives Unknown rather than Different.
TEST(DeviceMatch, ImageSourcesAllowAnyFolderAndMissingSourcesAreUnknown) {
  test::TempDir dir;
  std::ofstream(dir / "disk.dsk") << "x";
  CVolume image(CVolume::kImageFile);
  image.SetDevicePath(platform::Utf8ToUtf16(dir / "disk.dsk"));
  platform::BlockDeviceTree tree;
  EXPECT_EQ(MatchDestination(dir / "recovered/new", image, tree), DeviceMatch::Different);
  CVolume gone(CVolume::kPhysicalDrive);
  gone.SetDevicePath(u"/dev/no-such-disk");
  EXPECT_EQ(MatchDestination(dir.path(), gone, tree), DeviceMatch::Unknown);
}

TEST(DeviceMatch, ADestinationOnTheSourceDiskIsTheSame) {
  test::TempDir dir;
  platform::BlockDeviceTree tree;
  auto dev = tree.DeviceOfPath(dir.path());
  if (!dev) GTEST_SKIP() << "the temporary folder lies on no block device here";
  // Only the first whole disk is used; a partition's device may list more than one.
  auto disks = tree.WholeDisksOf(*dev);
  if (disks.empty()) GTEST_SKIP() << "no whole disk found for the temporary folder";
  std::string node = NodeFor(disks[0]);
  if (node.empty()) GTEST_SKIP() << "no device node for the disk of the temporary folder";
  CVolume disk(CVolume::kPhysicalDrive);
  disk.SetDevicePath(platform::Utf8ToUtf16(node));
  // A folder that does not exist yet counts by its nearest existing parent.
  EXPECT_EQ(MatchDestination(dir / "not/yet/made", disk, tree), DeviceMatch::Same);
}

// loop3 (7:3) is backed by card.img and has partition loop3p1; loop4's backing name carries the "
// (deleted)" suffix the kernel adds once the file is removed, and gone.img is never created.
TEST(DeviceMatch, TheFileBehindALoopDeviceIsTheSourceWhateverNameReachesIt) {
  test::FakeBlockTree tree;
  test::TempDir dir;
  std::ofstream(dir / "card.img") << "the card's bytes";
  ASSERT_EQ(symlink((dir / "card.img").c_str(), (dir / "soft.img").c_str()), 0);
  // hard.img shares card.img's inode but no path, so it can only match through the inode.
  ASSERT_EQ(link((dir / "card.img").c_str(), (dir / "hard.img").c_str()), 0);
  std::filesystem::create_directory(dir / "sub");
  tree.Disk("loop3", "7:3", 64);
  tree.Write(tree.sys("devices/loop3/loop/backing_file"), dir / "card.img");
  tree.Partition("loop3", "loop3p1", "259:0", 1, 8, 56);
  tree.Disk("loop4", "7:4", 64);
  tree.Write(tree.sys("devices/loop4/loop/backing_file"), dir / "gone.img (deleted)");
  std::ofstream(tree.dev("loop3")) << "";  // device nodes: plain files in a fake tree
  std::ofstream(tree.dev("loop3p1")) << "";
  std::ofstream(tree.dev("loop4")) << "";
  const platform::BlockDeviceTree t = tree.Tree();

  CVolume loop(CVolume::kPhysicalDrive);
  loop.SetDevicePath(platform::Utf8ToUtf16(tree.dev("loop3")));
  CVolume partition(CVolume::kLogicalDrive);
  partition.SetDevicePath(platform::Utf8ToUtf16(tree.dev("loop3p1")));
  // The file exists, so its inode is known (haveInode).
  const auto files = LoopBackingFiles(loop, t);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, dir / "card.img");
  EXPECT_TRUE(files[0].haveInode);

  struct Case {
    std::string path;
    bool same;
  } cases[] = {
      {dir / "card.img", true},             // the file itself
      {dir / "soft.img", true},             // a link to it
      {dir / "hard.img", true},             // another name of its inode
      {dir / "./sub/../card.img", true},    // the same path written otherwise
      {dir / "card.img/inside.dsk", true},  // a path through it
      {dir / "copy.dsk", false},            // beside it
      {dir / "card.img.dsk", false},
  };
  // The whole loop device and its partition must both resolve to card.img. card.img.dsk merely
  // starts with the same characters and must stay Different, so a plain string-prefix test would
  // fail here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MatchImagePath(c.path, loop, t) == DeviceMatch::Same, c.same);
    EXPECT_EQ(MatchImagePath(c.path, partition, t) == DeviceMatch::Same, c.same);
  }
  // The recovery's destination: a folder that runs through the file is refused too.
  EXPECT_EQ(MatchDestination(dir / "card.img/recovered", loop, t), DeviceMatch::Same);
  // Only "not Same" is required; Different and Unknown both pass.
  EXPECT_NE(MatchDestination(dir / "recovered", loop, t), DeviceMatch::Same);

  // A backing file that was removed: its name stands without the kernel's note.
  CVolume deleted(CVolume::kPhysicalDrive);
  deleted.SetDevicePath(platform::Utf8ToUtf16(tree.dev("loop4")));
  const auto gone = LoopBackingFiles(deleted, t);
  ASSERT_EQ(gone.size(), 1u);
  // The kernel's suffix is stripped and no inode is available, yet the bare path alone must still
  // match at the next check.
  EXPECT_EQ(gone[0].path, dir / "gone.img");
  EXPECT_FALSE(gone[0].haveInode);
  EXPECT_EQ(MatchImagePath(dir / "gone.img", deleted, t), DeviceMatch::Same);
}

// A destination's mount is followed to its loop device, to that device's backing file, and on to
// the disk holding the file, through more than one loop where needed.
TEST(DeviceMatch, ADestinationOnALoopDeviceIsFollowedToTheDiskOfItsFile) {
  // Real folders stand for mounted file systems of a fake tree: src and other on
  // the partitions of two disks, dest* on loop devices over files in them.
  test::FakeBlockTree tree;
  test::TempDir temp;
  // Made canonical so the mount points written into mountinfo carry no links or relative parts
  // that the resolved destinations would lack.
  const std::filesystem::path dir = std::filesystem::canonical(temp.path());
  for (const char* sub : {"src", "other", "dest", "dest2", "dest3", "dest4"}) std::filesystem::create_directory(dir / sub);
  for (const char* file : {"src/dest.img", "other/dest.img", "other/card.img", "dest/inner.img"})
    std::ofstream(dir / file) << "a file system's bytes";
  tree.Disk("sdb", "250:16", 4096);
  tree.Partition("sdb", "sdb1", "250:17", 1, 2048, 2048);
  tree.Disk("sdc", "250:32", 4096);
  tree.Partition("sdc", "sdc1", "250:33", 1, 2048, 2048);
  struct Loop {
    const char* name;
    const char* numbers;
    const char* file;
  } loops[] = {{"loop3", "7:203", "other/card.img"},
               {"loop5", "7:205", "src/dest.img"},
               {"loop6", "7:206", "other/dest.img"},
               {"loop8", "7:208", "other/card.img"},
               {"loop9", "7:209", "dest/inner.img"}};
  for (const Loop& l : loops) {
    tree.Disk(l.name, l.numbers, 64);
    tree.Write(tree.sys(std::string("devices/") + l.name + "/loop/backing_file"), dir / l.file);
  }
  // Only these three get nodes; loop5 to loop9 are reached through the device numbers in mountinfo
  // alone.
  for (const char* node : {"sdb1", "sdc1", "loop3"}) std::ofstream(tree.dev(node)) << "";
  // Each line follows the /proc/self/mountinfo layout, mapping a mount point to major:minor, e.g.
  // dest to 7:205, which is loop5.
  tree.Mountinfo("50 1 250:17 / " + (dir / "src").string() + " rw - ext4 /dev/sdb1 rw\n" +
                 "51 1 250:33 / " + (dir / "other").string() + " rw - ext4 /dev/sdc1 rw\n" +
                 "52 1 7:205 / " + (dir / "dest").string() + " rw - vfat /dev/loop5 rw\n" +
                 "53 1 7:206 / " + (dir / "dest2").string() + " rw - vfat /dev/loop6 rw\n" +
                 "54 1 7:208 / " + (dir / "dest3").string() + " rw - vfat /dev/loop8 rw\n" +
                 "55 1 7:209 / " + (dir / "dest4").string() + " rw - vfat /dev/loop9 rw\n");
  const platform::BlockDeviceTree t = tree.Tree();

  CVolume partition(CVolume::kLogicalDrive);  // sdb1, which holds src
  partition.SetDevicePath(platform::Utf8ToUtf16(tree.dev("sdb1")));
  CVolume loop(CVolume::kPhysicalDrive);  // loop3, over other/card.img
  loop.SetDevicePath(platform::Utf8ToUtf16(tree.dev("loop3")));
  struct Case {
    const char* what;
    const CVolume& source;
    const char* folder;
    DeviceMatch expected;
  } cases[] = {
      {"a folder on the source", partition, "src/recovered", DeviceMatch::Same},
      {"a loop device over a file on the source", partition, "dest/recovered", DeviceMatch::Same},
      {"a loop device over a file on that loop device", partition, "dest4/recovered", DeviceMatch::Same},
      {"a loop device over a file on another disk", partition, "dest2/recovered", DeviceMatch::Different},
      {"another disk", partition, "other/recovered", DeviceMatch::Different},
      {"a loop device over the very file the source reads", loop, "dest3/recovered", DeviceMatch::Same},
      {"a loop device over another file beside it", loop, "dest2/recovered", DeviceMatch::Different},
  };
  // Example, dest4/recovered: 7:209 is loop9, whose file dest/inner.img lies under dest (7:205,
  // loop5), whose file src/dest.img lies under src on 250:17, sdb1, the source partition: Same.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MatchDestination(dir / c.folder, c.source, t), c.expected);
    // An image file inside the same folder must give the same answer as the folder.
    EXPECT_EQ(MatchImagePath(dir / c.folder / "copy.dsk", c.source, t), c.expected);
  }
}
