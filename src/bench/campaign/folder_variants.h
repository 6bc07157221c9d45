// The variants of a bench folder that real benches have, beside the folder
// as given: for each file the action reads, that file missing, blank (all
// zeros), cut short, another drive's (another serial number) or read-only;
// for each file it saves, an older save file there (so that the backup path
// runs), that older file blank, cut short, another drive's or read-only, or
// its backup name already taken; at each file-name prompt, a name another
// file of the run holds typed first; and a drive whose EEPROM differs from
// the EEPROM file at every record, so that each record is written.
//
//   folder_variants(seen)    the variants, in a fixed order, each named
//   build_variant(variant, given, image, to, error)
//                            the variant's bench folder made at `to`: the
//                            given folder with the variant's changes made
//                            in an overlay over it, written out (a
//                            read-only file as one nobody may write), and
//                            the drive image's EEPROM changed
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/campaign/difference.h"
#include "bench/drive/image.h"

namespace bench::campaign {

using Bytes = std::vector<std::uint8_t>;

// What the careful clean run did with the folder, as the variants need it.
struct RunFilesSeen {
    FolderFiles start;                // the folder's files at the start, the image's left out
    FolderFiles end;                  // as the clean run left them
    std::vector<std::string> read;    // the names the run opened for reading, in order
    std::string transcript;           // the clean run's
    std::string control_file = "QUORVEX.CFG";
};

struct FolderVariant {
    std::string name;                                 // as the rows name it
    std::map<std::string, std::optional<Bytes>> put;  // a file's bytes, or nullopt: removed
    std::vector<std::string> read_only;
    std::map<std::uint16_t, std::uint8_t> eeprom;     // the drive's EEPROM bytes changed
    int name_prompt = 0;                              // the nth file-name prompt ...
    std::string name_typed;                           // ... first answered with this name
    // Neither the folder's files nor what the run must do changed: its runs
    // must end as the folder as given's, on its drive and files.
    bool held_to_given = false;
};

std::vector<FolderVariant> folder_variants(const RunFilesSeen& seen);
bool build_variant(const FolderVariant& variant, const std::string& given, const std::string& image,
                   const std::string& to, std::string& error);

}  // namespace bench::campaign
