// What a KORVA drive holds when it leaves the factory, and files that fit it.
//
//   factory_access_key             the SECURITY ACCESS key drives ship with
//   factory_image(options)         a factory-fresh drive: the factory EEPROM
//                                  and map, the manufacture data, the defect
//                                  list, the read/write channel area, no code
//   rw_channel_area(adaptive)      the read/write channel area (2,048 bytes)
//   manufacture_track(bytes)       the manufacture-data track
//   sample_files()                 EEPROM, code and channel files for it
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/drive/eeprom.h"
#include "bench/drive/image.h"

namespace bench {

// A secret: never printed, never traced.
constexpr AccessKey factory_access_key{0x5A, 0x3C, 0x96, 0x0F, 0xE1};

constexpr int factory_defect_count = 12;
constexpr std::size_t rw_channel_bytes = 2048;
constexpr std::size_t ADAPTIVE_MARKER_OFFSET = 0x7F5;
constexpr char ADAPTIVE_MARKER[] = "Adapted";

struct FactoryOptions {
    SpinUp spin_up = SpinUp::manufacture;
    bool adaptive = false;               // the channel copies carry adaptive data
    int defects = factory_defect_count;  // 0 to defect_track_room(the track's bytes)
    bool jumper_installed = true;
    AccessKey access_key = factory_access_key;
};

DriveImage factory_image(const FactoryOptions& options);
std::vector<std::uint8_t> rw_channel_area(bool adaptive);
std::vector<std::uint8_t> manufacture_track(std::size_t track_bytes);

struct SampleFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};
std::vector<SampleFile> sample_files();

}  // namespace bench
