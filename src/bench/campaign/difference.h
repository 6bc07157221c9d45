// What differs between two ends of a run, in the words of a bad run's
// detail: the item (a file, an area of the drive), the first offset where
// it differs and the two values there, "EEPROM at 0041h: 04h, the clean
// run's 00h".  `whose` names the other side ("the clean run's", "at the
// start").
//
//   bytes_difference(item, now, want, whose)  the first byte that differs;
//                               past the end of the shorter one, its value
//                               is "end"; empty when they are equal
//   drive_difference(now, want, whose)   the first item of the drive that
//                               differs, in order: the EEPROM, the
//                               reserved-area items' copies as the EEPROM's
//                               map places them, the manufacture-data track,
//                               any other reserved track, the access key,
//                               the jumper, the armed faults; empty when
//                               the drives hold the same
//   files_difference(now, want, whose, extra_allowed)
//                               the first file by name that is missing,
//                               differs or (unless extra_allowed) is there
//                               but not in `want`; empty when none
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/drive/image.h"

namespace bench::campaign {

// A bench folder's files by name, the drive image's own files left out.
using FolderFiles = std::map<std::string, std::vector<std::uint8_t>>;

std::string bytes_difference(const std::string& item, const std::vector<std::uint8_t>& now,
                             const std::vector<std::uint8_t>& want, const std::string& whose);
std::string drive_difference(const DriveImage& now, const DriveImage& want, const std::string& whose);
std::string files_difference(const FolderFiles& now, const FolderFiles& want, const std::string& whose,
                             bool extra_allowed);

}  // namespace bench::campaign
