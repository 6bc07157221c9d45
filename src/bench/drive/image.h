// The drive image: everything a KORVA drive keeps across power cycles, in
// one file (bench/drive/image_store.h holds it open, with its journal).
//
//   load_image(path, image, error)   reads and checks an image file, its
//                                    journal replayed, without taking its
//                                    lock; a stored fault that does not
//                                    parse is damage; the faults come back
//                                    in the notation format_fault writes
//   load_image_dropping_faults(...)  the same, the stored faults left as
//                                    they are, to repair an image by
//                                    clearing them
//   save_image(path, image, error)   holds the image and writes it whole
//                                    (ImageStore::save)
//   encode_image / decode_image      the file's bytes; `why` says what is
//                                    wrong with bytes that are no image
//   image_pieces(image, sink)        the file's bytes but its checksum,
//                                    handed on in pieces (each track where
//                                    the image holds it), no file made
//   stored_crc(bytes)                the checksum an image file ends with
//   write_image_file(path, bytes)    a temporary file beside it
//                                    (FILE.XXXXXX: six letters and digits,
//                                    made exclusively, without permissions
//                                    until complete), flushed to the disk
//                                    and renamed over it, so the file always
//                                    holds one complete version; a file
//                                    replaced keeps its permissions; 0,
//                                    else the errno of the failure
//   write_whole(fd, bytes, at)       every byte written at offset `at`: 0,
//                                    else the errno of the failure
//   remove_stale_temporaries(path)   removes the temporaries that killed
//                                    writers left beside the image: of its
//                                    pattern or its journal's, the writer's own and still
//                                    without permissions or with the
//                                    sticky bit; for a holder of
//                                    the image's lock, which no live writer
//                                    then holds
//
// File format, version 1 (multi-byte numbers little-endian):
//   0    8     "QVXKORVA"
//   8    4     format version (1)
//   12   4     flags: bit 0 the J6-9,10 jumper is installed
//   16   5     the SECURITY ACCESS key
//   21   1     reserved-area heads
//   22   2     reserved-area cylinders
//   24   2     sectors per reserved-area track
//   26   2     bytes per sector (512)
//   28   2048  the EEPROM
//   2076 4     length F of the armed faults' text, then F bytes: one fault a
//              line in the FAULT notation, each ended by a line feed
//   ..   4     number T of stored tracks, then T times: cylinder (2), head
//              (1), the track's bytes; tracks not stored are all zeros
//   ..   4     CRC-32 of every byte before it
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bench/drive/eeprom.h"
#include "bench/drive/reserved_area.h"

namespace bench {

using AccessKey = std::array<std::uint8_t, 5>;

struct DriveImage {
    Eeprom eeprom;
    ReservedArea reserved_area{korva_geometry};
    AccessKey access_key{};
    bool jumper_installed = true;
    std::vector<std::string> faults;  // armed until cleared, in the FAULT notation
};

bool load_image(const std::string& path, DriveImage& image, std::string& error);
bool load_image_dropping_faults(const std::string& path, DriveImage& image, std::string& error);
bool save_image(const std::string& path, const DriveImage& image, std::string& error);

std::vector<std::uint8_t> encode_image(const DriveImage& image);
void image_pieces(const DriveImage& image, const std::function<void(std::span<const std::uint8_t>)>& sink);
bool decode_image(const std::vector<std::uint8_t>& bytes, DriveImage& image, std::string& why);
std::uint32_t stored_crc(const std::vector<std::uint8_t>& bytes);
// Every stored fault parses (`why` names the first that does not); the text
// kept is the one the drive arms.
bool check_faults(std::vector<std::string>& faults, std::string& why);
void remove_stale_temporaries(const std::string& path);

int write_image_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);
int write_whole(int fd, std::span<const std::uint8_t> bytes, std::size_t at);

}  // namespace bench
