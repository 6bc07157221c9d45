// The fields of the family's CDBs and the units their data come in, named
// once for the command set's table, the drive's handlers and the real target.
// Multi-byte fields are most significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// The defect-list formats FORMAT UNIT's byte 1, READ DEFECT DATA's byte 2 and
// a defect list's header name: 110b the family's own, 100b bytes from index.
constexpr std::uint8_t defect_format_korva = 0x06;
constexpr std::uint8_t defect_format_bytes_from_index = 0x04;
// A defect list's header: bytes 2-3 give the length of the descriptors after it.
constexpr std::size_t defect_header_bytes = 4;

// READ and WRITE RESERVED SECTORS address a track by a cylinder byte and a
// head byte and move 512-byte sectors.
constexpr std::size_t sector_bytes = 512;

struct TrackAddress {
    std::uint8_t cylinder = 0;
    std::uint8_t head = 0;

    friend bool operator==(const TrackAddress&, const TrackAddress&) = default;
};

}  // namespace bench

namespace bench::cdb {

inline std::uint32_t be(const std::uint8_t* p, int n)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// REQUEST SENSE and INQUIRY: allocation length.
inline std::uint8_t allocation6(const std::uint8_t* c) { return c[4]; }

// FORMAT UNIT byte 1: FmtData, and the format of the list sent.
constexpr std::uint8_t fmtdata = 0x10;
constexpr std::uint8_t list_format_bits = 0x07;
inline std::uint8_t list_format(const std::uint8_t* c) { return c[1] & list_format_bits; }
// The drive takes a defect list with FmtData, and also when byte 1 names one
// of its two list formats (the utility's FORMAT UNIT does that).
inline bool sends_defect_list(const std::uint8_t* c)
{
    const std::uint8_t f = list_format(c);
    return (c[1] & fmtdata) || f == defect_format_korva || f == defect_format_bytes_from_index;
}

// READ DEFECT DATA byte 2: the lists asked for and their format; bytes 7-8
// the allocation length.
constexpr std::uint8_t plist = 0x10;
constexpr std::uint8_t glist = 0x08;
inline std::uint32_t allocation10(const std::uint8_t* c) { return be(c + 7, 2); }

// WRITE BUFFER: mode (byte 1), buffer ID (2), offset (3-5), parameter list
// length (6-8).
constexpr std::uint8_t mode_download = 0x04;
constexpr std::uint8_t mode_download_save = 0x05;
constexpr std::uint8_t buffer_primary = 0x10;
inline std::uint8_t buffer_mode(const std::uint8_t* c) { return c[1] & 0x07; }
inline std::uint8_t buffer_id(const std::uint8_t* c) { return c[2]; }
inline std::uint32_t buffer_offset(const std::uint8_t* c) { return be(c + 3, 3); }
inline std::uint32_t parameter_list_length(const std::uint8_t* c) { return be(c + 6, 3); }

// READ/WRITE RESERVED SECTORS: the track (cylinder 3, head 4), flags (7),
// sector count (8).  Flag 80h formats the addressed track.
constexpr std::uint8_t format_track_flag = 0x80;
inline TrackAddress track(const std::uint8_t* c) { return {c[3], c[4]}; }
inline bool formats_track(const std::uint8_t* c) { return c[7] & format_track_flag; }
inline std::uint8_t sector_count(const std::uint8_t* c) { return c[8]; }

// SECURITY ACCESS: the level (2) and the five key bytes (4-8).
constexpr int key_first = 4;
constexpr int key_bytes = 5;
inline std::uint8_t access_level(const std::uint8_t* c) { return c[2]; }

// READ/WRITE EEPROM: byte 1 tells them apart; the address (2-3); the byte to
// store (4).
constexpr std::uint8_t eeprom_read = 0x00;
constexpr std::uint8_t eeprom_write = 0x01;
inline std::uint16_t eeprom_address(const std::uint8_t* c) { return std::uint16_t(be(c + 2, 2)); }
inline std::uint8_t eeprom_data(const std::uint8_t* c) { return c[4]; }
// READ EEPROM returns the addressed byte as its one byte of data.
constexpr std::uint32_t eeprom_read_bytes = 1;

}  // namespace bench::cdb
