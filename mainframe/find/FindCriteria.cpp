/*
 * Turns the find form's settings into bounds and checks found records against them. Prepare must
 * run before FilterFoundItem: it fills an empty mask with "*", cuts the mask to kMaxMaskLength,
 * sets sizeValue and sizeCompare from the size mode, and sets the date bounds from the date mode.
 * The index helpers translate between a choice's index and the sign of sizeCompare.
 */
#include "mainframe/find/FindCriteria.h"

#include <limits>

#include "engine/store/FileFilter.h"
#include "engine/store/FoundObject.h"

namespace {

// One day in FileTime units.
constexpr platform::FileTime kDay = 86400LL * platform::kFileTimePerSecond;

}  // namespace

std::int64_t FindCriteria::UnitMultiplier(std::int32_t unit) {
  switch (unit) {
    case kKB:
      return 1024;
    case kMB:
      return 1024LL * 1024;
    case kGB:
      return 1024LL * 1024 * 1024;
    // Any other unit counts bytes.
    default:
      return 1;
  }
}

// Index 1 gives +1 (larger than), 2 gives -1 (smaller than), and any other index gives 0 (equal);
// IndexOfCompare maps back by sign, e.g. 5 gives 1.
std::int32_t FindCriteria::CompareOfIndex(int index) {
  switch (index) {
    case 1:
      return +1;
    case 2:
      return -1;
    default:
      return 0;
  }
}

int FindCriteria::IndexOfCompare(std::int32_t compare) { return compare > 0 ? 1 : compare < 0 ? 2 : 0; }

void FindCriteria::ApplySizeMode() {
  // Any size limit leaves folders out of the results.
  if (sizeMode != kAnySize) ignoreFolders = 1;
  switch (sizeMode) {
    // The presets are: under 102400 bytes, under 1048576, and over 1048576; kSpecifySize is left
    // for Prepare.
    case kAnySize:
      sizeValue = 0;
      break;
    case kSmall:
      sizeValue = 102400;
      sizeCompare = -1;
      break;
    case kMedium:
      sizeValue = 1048576;
      sizeCompare = -1;
      break;
    case kLarge:
      sizeValue = 1048576;
      sizeCompare = +1;
      break;
    default:
      break;
  }
}

void FindCriteria::Prepare(platform::FileTime nowUtc, const platform::DateTime& pickedFrom,
                           const platform::DateTime& pickedTo) {
  // One character, not a one-character literal: GCC 12 warns wrongly (-Wrestrict) on
  // a string assigned a literal of one character.
  if (nameMask.empty()) nameMask.assign(1, u'*');
  if (nameMask.size() > kMaxMaskLength) nameMask.resize(kMaxMaskLength);
  ApplySizeMode();
  if (sizeMode == kSpecifySize) {
    // A negative number counts as 0, and a product past the int64 range becomes its maximum, e.g.
    // 2^40 in GB.
    const std::int64_t number = sizeNumber < 0 ? 0 : sizeNumber;
    if (__builtin_mul_overflow(number, UnitMultiplier(sizeUnit), &sizeValue))
      sizeValue = std::numeric_limits<std::int64_t>::max();
  }
  // A past week, month (28 days) or year sets the bounds from now; only picked dates fall back to
  // whole local days; any date leaves the bounds unused.
  if (!PeriodEnding(dateMode, nowUtc, dateFrom, dateTo) && dateMode == kSpecifyDates)
    LocalDayBounds(pickedFrom, pickedTo, dateFrom, dateTo);
}

bool FindCriteria::PeriodEnding(std::int32_t dateMode, platform::FileTime nowUtc, platform::FileTime& from,
                                platform::FileTime& to) {
  std::int64_t days = 0;
  switch (dateMode) {
    case kPastWeek:
      days = 7;
      break;
    case kPastMonth:
      days = 28;
      break;
    case kPastYear:
      days = 365;
      break;
    default:
      return false;
  }
  to = nowUtc;
  from = nowUtc - days * kDay;
  return true;
}

void FindCriteria::LocalDayBounds(const platform::DateTime& fromDay, const platform::DateTime& toDay,
                                  platform::FileTime& from, platform::FileTime& to) {
  platform::DateTime start;
  start.year = fromDay.year;
  start.month = fromDay.month;
  start.day = fromDay.day;
  from = platform::FileTimeFromLocal(start);
  // The end of the day is the instant before the next local midnight (the day
  // number past the month's end is carried over by the conversion).
  platform::DateTime next;
  next.year = toDay.year;
  next.month = toDay.month;
  next.day = toDay.day + 1;
  // E.g. a last day of 31 January becomes 1 February at midnight, minus one tick.
  to = platform::FileTimeFromLocal(next) - 1;
}

// The tests run in order, and the size test, coming last, decides alone. Folders and records of
// size -1 pass it, and the date bounds are inclusive.
bool FindCriteria::FilterFoundItem(const FoundObject& record) const {
  const std::uint16_t flags = record.flags;
  if (deletedOnly && !(flags & OBJ_DELETED)) return false;
  const bool folder = (flags & OBJ_FOLDER) != 0;
  if (ignoreFolders && folder) return false;
  if (!FileFilter::MatchMask(nameMask.empty() ? std::u16string_view(u"*") : std::u16string_view(nameMask),
                             record.Name()))
    return false;
  if (dateMode != kAnyDate && (record.created < dateFrom || record.created > dateTo)) return false;
  if (sizeMode != kAnySize && !folder && record.size != -1) {
    if (sizeCompare < 0) return record.size < sizeValue;
    if (sizeCompare > 0) return record.size > sizeValue;
    return record.size == sizeValue;
  }
  return true;
}
