// The configuration folder on the drive being read: while a volume that holds it is
// analysed, nothing is written into it (the settings saved meanwhile and the log
// lines wait in memory); when the analysis ends, both are written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "AnalysisTestSupport.h"
#include "engine/records/ProgramLog.h"
#include "engine/volume/ConfigFolderGuard.h"
#include "engine/volume/ImageJob.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;

namespace {

// Every file below a folder with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> Listing(const std::string& root) {
  std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().string()] = {e.file_size(), e.last_write_time()};
  return out;
}

std::string Text(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

class ConfigFolderThreads : public test::ComputerFixture {
 protected:
  void SetUp() override {
    const char* old = std::getenv("VANDREL_CONFIG_DIR");
    oldConfig_ = old ? old : "";
    config_ = dir_ / "config";
    std::filesystem::create_directories(config_);
    setenv("VANDREL_CONFIG_DIR", config_.c_str(), 1);
    platform::ResetCurrentUserRegistry();
    ComputerFixture::SetUp();
  }
  void TearDown() override {
    ComputerFixture::TearDown();
    ConfigFolderGuard::SetMatcher(nullptr);
    setenv("VANDREL_CONFIG_DIR", oldConfig_.c_str(), 1);
    platform::ResetCurrentUserRegistry();
  }
  test::TempDir dir_;
  std::string config_;
  std::string oldConfig_;
};

}  // namespace

TEST_F(ConfigFolderThreads, NothingIsWrittenIntoItWhileItsVolumeIsAnalysedAndAllIsWrittenAfterwards) {
  std::shared_ptr<MemoryBlockDevice> device;
  auto disk = MemoryVolume(std::vector<std::uint8_t>(64 * 512), CVolume::kPhysicalDrive, &device);
  auto other = MemoryVolume(std::vector<std::uint8_t>(64 * 512));
  // The configuration folder lies on `disk` (a fake device match), not on `other`.
  ConfigFolderGuard::SetMatcher([&](const std::string& folder, const CVolume& v) {
    EXPECT_EQ(folder, config_);
    return &v == disk.get() ? DeviceMatch::Same : DeviceMatch::Different;
  });
  const std::string logFile = config_ + "/Vandrel Pro.log";
  ProgramLog& log = computer->GetLog();
  log.SetFilePath(platform::Utf8ToUtf16(logFile));
  log.SetWriteThrough(true);
  log.Info(u"before the analysis");
  settings.SetReadRetries(3);
  ASSERT_EQ(settings.Write(), 1);
  const auto before = Listing(config_);
  ASSERT_EQ(before.count(config_ + "/registry.reg"), 1u);

  // The analysis of `disk` waits on its first read until the test lets it go.
  device->InjectFault(0, MemoryBlockDevice::Fault::Hang);
  ASSERT_EQ(computer->StartAnalysis(disk), 1);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (device->ReadCalls() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(ConfigFolderGuard::ConfigHeld());
  // Settings saved, file types written, lines logged meanwhile: none reaches the folder.
  settings.SetReadRetries(7);
  EXPECT_EQ(settings.Save(), 1);  // taken: it is written later
  log.Info(u"while the analysis runs");
  EXPECT_EQ(Listing(config_), before);
  EXPECT_TRUE(platform::CurrentUserRegistry().HasPendingChanges());

  device->ReleaseHangs();
  ASSERT_TRUE(ui.RunUntil(*computer, [&] { return AllDone(1); }));
  CVolume::JoinAnalysisThreads();
  EXPECT_FALSE(ConfigFolderGuard::ConfigHeld());
  EXPECT_FALSE(platform::CurrentUserRegistry().HasPendingChanges());
  // Written now: the settings as last saved, and every line in its order.
  platform::RegistryStore reread(config_ + "/registry.reg");
  AppSettings loaded;
  loaded.SetRegistry(&reread);
  EXPECT_EQ(loaded.Load(), 1);
  EXPECT_EQ(loaded.ReadRetries(), 7);
  const std::string text = Text(logFile);
  const std::size_t a = text.find("before the analysis"), b = text.find("while the analysis runs"),
                    said = text.find("which is being read: nothing is written there until that work ends");
  EXPECT_NE(a, std::string::npos);
  EXPECT_NE(b, std::string::npos);
  EXPECT_NE(said, std::string::npos);
  EXPECT_LT(a, said);
  EXPECT_LT(said, b);
  EXPECT_EQ(text.find("which is being read", said + 1), std::string::npos);  // said once

  // Another drive's analysis holds nothing.
  ASSERT_EQ(computer->StartAnalysis(other), 1);
  ASSERT_TRUE(ui.RunUntil(*computer, [&] { return AllDone(2); }));
  CVolume::JoinAnalysisThreads();
  EXPECT_EQ(Text(logFile).find("which is being read", said + 1), std::string::npos);
}

TEST_F(ConfigFolderThreads, FromTheMomentAWorkIsStartedTheIdleSaveWritesNothingThere) {
  // The work's first read hangs until the test lets it go; the settings are saved as
  // the program's idle turn does, right after the start returns, before the work's
  // thread may have run at all.
  enum class Work { Analysis, SectorPass, ImageWriter };
  struct Case {
    const char* what;
    Work work;
  };
  for (const Case& c : {Case{"an analysis", Work::Analysis}, Case{"a sector pass alone", Work::SectorPass},
                        Case{"a drive image", Work::ImageWriter}}) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<MemoryBlockDevice> device;
    auto disk = MemoryVolume(std::vector<std::uint8_t>(64 * 512), CVolume::kImageFile, &device);
    const std::string source = dir_ / (std::string("source-") + std::to_string(int(c.work)) + ".dsk");
    std::ofstream(source) << "";
    disk->SetDevicePath(platform::Utf8ToUtf16(source));
    ConfigFolderGuard::SetMatcher(
        [&](const std::string&, const CVolume& v) { return &v == disk.get() ? DeviceMatch::Same : DeviceMatch::Different; });
    settings.SetReadRetries(1);
    ASSERT_EQ(settings.Write(), 1);
    const auto before = Listing(config_);
    device->InjectFault(0, MemoryBlockDevice::Fault::Hang);
    CVolume::SetSectorPass([](CVolume& v, ScanProgress&, const AppSettings&) {
      std::vector<std::uint8_t> sector(512);
      v.ReadSectors(sector.data(), 0, 1);
    });
    ImageJob image;
    switch (c.work) {
      case Work::Analysis:
        ASSERT_EQ(computer->StartAnalysis(disk), 1);
        break;
      case Work::SectorPass:
        ASSERT_TRUE(disk->StartAnalyseSectors(CVolume::kLostFileSearch));
        break;
      case Work::ImageWriter:
        image.source = disk;
        image.imagePath = platform::Utf8ToUtf16(dir_ / "copy.dsk");
        ASSERT_TRUE(image.Start());
        break;
    }
    EXPECT_TRUE(ConfigFolderGuard::ConfigHeld());
    settings.SetReadRetries(9);
    EXPECT_EQ(settings.Save(), 1);
    EXPECT_EQ(Listing(config_), before);
    EXPECT_TRUE(platform::CurrentUserRegistry().HasPendingChanges());

    device->ClearFaults();  // a read yet to come does not hang
    device->ReleaseHangs();
    image.Join();
    ASSERT_TRUE(ui.RunUntil(*computer, [&] { return !disk->HasAnalysisThread(); }));
    CVolume::JoinAnalysisThreads();
    if (c.work == Work::SectorPass) computer->FinishAnalysis(disk, true);  // the wizard's finish
    EXPECT_FALSE(ConfigFolderGuard::ConfigHeld());
    // Written once the work has ended.
    platform::RegistryStore reread(config_ + "/registry.reg");
    AppSettings loaded;
    loaded.SetRegistry(&reread);
    EXPECT_EQ(loaded.Load(), 1);
    EXPECT_EQ(loaded.ReadRetries(), 9);
  }
}

TEST_F(ConfigFolderThreads, TheCountAndTheHoldChangeTogetherWhileTwoThreadsMakeAndDropGuards) {
  auto disk = MemoryVolume(std::vector<std::uint8_t>(64 * 512));
  ConfigFolderGuard::SetMatcher([](const std::string&, const CVolume&) { return DeviceMatch::Same; });
  ProgramLog& log = computer->GetLog();
  log.SetFilePath(platform::Utf8ToUtf16(config_ + "/Vandrel Pro.log"));
  const std::string registryFile = config_ + "/registry.reg";
  // Each guard, while it lives, must find both held: a guard made while the last
  // one goes must not be left without a hold.
  constexpr int kRounds = 10000;
  std::atomic<int> unheld{0};
  auto work = [&] {
    for (int i = 0; i < kRounds; ++i) {
      const ConfigFolderGuard guard(*disk);
      if (!platform::RegistryWritesHeld(registryFile) || !log.FileHeld()) ++unheld;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(unheld.load(), 0) << "of " << 2 * kRounds << " guards";
  EXPECT_FALSE(ConfigFolderGuard::ConfigHeld());
  EXPECT_FALSE(ConfigFolderGuard::LogHeld());
  EXPECT_FALSE(platform::RegistryWritesHeld(registryFile));
  EXPECT_FALSE(log.FileHeld());
}

TEST_F(ConfigFolderThreads, AGuardWhoseStepFailsLeavesNoHoldBehind) {
  // The log line that says the holding starts can't be made: the volume's name
  // throws. The holds still stand while the guard lives, and go with it.
  class NamelessVolume : public CVolume {
   public:
    NamelessVolume() : CVolume(kImageFile) {}
    std::u16string GetDisplayName() const override {
      if (nameFails) throw std::runtime_error("no name");
      return u"nameless";
    }
    std::atomic<bool> nameFails{true};
  };
  const auto volume = std::make_shared<NamelessVolume>();
  ConfigFolderGuard::SetMatcher([](const std::string&, const CVolume&) { return DeviceMatch::Same; });
  ProgramLog& log = computer->GetLog();
  const std::string logFile = config_ + "/Vandrel Pro.log";
  log.SetFilePath(platform::Utf8ToUtf16(logFile));
  log.SetWriteThrough(true);
  const std::string registryFile = config_ + "/registry.reg";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the name throws" : "then a guard that works");
    volume->nameFails = round == 0;
    {
      const ConfigFolderGuard guard(*volume);
      EXPECT_TRUE(ConfigFolderGuard::ConfigHeld());
      EXPECT_TRUE(ConfigFolderGuard::LogHeld());
      EXPECT_TRUE(platform::RegistryWritesHeld(registryFile));
      EXPECT_TRUE(log.FileHeld());
    }
    EXPECT_FALSE(ConfigFolderGuard::ConfigHeld());
    EXPECT_FALSE(ConfigFolderGuard::LogHeld());
    EXPECT_FALSE(platform::RegistryWritesHeld(registryFile));
    EXPECT_FALSE(log.FileHeld());
    // Settings saved now reach their file.
    settings.SetReadRetries(4 + round);
    ASSERT_EQ(settings.Save(), 1);
    platform::RegistryStore reread(registryFile);
    AppSettings loaded;
    loaded.SetRegistry(&reread);
    EXPECT_EQ(loaded.Load(), 1);
    EXPECT_EQ(loaded.ReadRetries(), 4 + round);
  }
}
