#pragma once
// A volume whose reads go to a copy of its bytes in memory where one sector's
// read blocks until released (none when it is -1), so that a test can stop a pass
// while it works.
// Every read waits as long as the volume allows (a stop still ends it at once).
// The block is let go when the object goes, so no thread is left waiting.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/device/MemoryBlockDevice.h"
#include "engine/volume/Volume.h"

namespace test {

class HeldDrive {
 public:
  HeldDrive(CVolume& volume, std::vector<std::uint8_t> bytes, std::int64_t heldSector)
      : device(std::make_shared<MemoryBlockDevice>(std::move(bytes))) {
    if (heldSector >= 0) Hold(heldSector);
    volume.SetDeviceOpener([d = device](int&) -> std::shared_ptr<IBlockDevice> { return d; });
    volume.SetReadWaitPerSector(std::chrono::milliseconds(CVolume::kMaxReadWaitMs));
    volume.Close();
  }
  ~HeldDrive() { LetGo(); }
  HeldDrive(const HeldDrive&) = delete;
  HeldDrive& operator=(const HeldDrive&) = delete;

  bool Holding() const { return device->Hanging() > 0; }
  // Another sector blocks from now on.
  void Hold(std::int64_t sector) { device->InjectFault(sector, MemoryBlockDevice::Fault::Hang); }
  // The read held is let go and no later read blocks.
  void LetGo() {
    device->ClearFaults();
    device->ReleaseHangs();
  }

  std::shared_ptr<MemoryBlockDevice> device;
};

}  // namespace test
