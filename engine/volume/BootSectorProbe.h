#pragma once
// Whether the first sector of a device node holds a FAT or NTFS boot sector whose
// fields hold together (the boot set-up's checks): a card or stick formatted without
// a partition table. The drive list asks it of every listed disk without partitions.
//
// A block device is read on a thread of its own, waited for at most `wait`: opening
// or reading a dying USB disk may sleep in the kernel for minutes. Such a thread is
// left to end by itself; until it has, the node is not probed again, and its last
// answer (false at first) stands. A regular file (a fake tree's node) is read on
// the calling thread.

#include <chrono>
#include <string>
#include <vector>

namespace BootSectorProbe {

inline constexpr std::chrono::milliseconds kWait{2000};

// One answer for each node, in order; all of them read at once.
std::vector<bool> Probe(const std::vector<std::string>& nodes, std::chrono::milliseconds wait = kWait);

// Probes of nodes that have not ended yet (tests).
int Pending();

}  // namespace BootSectorProbe
