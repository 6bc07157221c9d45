// Which way a command's data moves and how much of it, judged from the CDB
// alone.  The utility's CCBs offer 64 KB and leave the direction to the
// target, so a target that hands the command on (a real one behind the bench)
// must know both from the command itself.
//
//   cdb_transfer(cdb, length)   direction and expected length of one CDB
//
// Known: TEST UNIT READY, REQUEST SENSE, FORMAT UNIT, INQUIRY, READ DEFECT
// DATA, WRITE BUFFER and the drive family's FORMAT RESERVED AREAS (E4h), READ
// RESERVED SECTORS (E8h), WRITE RESERVED SECTORS (EAh), SECURITY ACCESS (ECh)
// and READ/WRITE EEPROM (EDh).  Any other command, or a CDB shorter than its
// opcode's group needs, is `unknown`: its direction is never guessed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

enum class TransferDirection { none, in, out, unknown };

struct CdbTransfer {
    TransferDirection direction = TransferDirection::unknown;
    // Bytes the command is expected to move; 0 with `none`.
    std::size_t length = 0;
    // FORMAT UNIT's defect list says its own length: `length` covers its
    // 4-byte header, whose bytes 2-3 count the bytes that follow it.
    bool length_in_list_header = false;
};

CdbTransfer cdb_transfer(const std::uint8_t* cdb, std::size_t length);

}  // namespace bench
