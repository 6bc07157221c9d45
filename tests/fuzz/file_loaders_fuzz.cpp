// Arbitrary bytes as the files the utility reads, each through its own
// loader on the whole bench (the modelled adapter and a factory-fresh KORVA
// drive): the EEPROM update file, a code or channel buffer file, the saved
// defect list in korva and bytes-from-index format and as a track image,
// and the manufacture data.  The input's first byte picks the loader (and,
// for a buffer file, the next four its window); the rest is the file.
//
// Nothing crashes or runs away; the drive image opens afterwards; a file
// refused through the can't-read exit leaves the drive as it was; a buffer
// file fills exactly its window of the buffer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/drive/factory.h"
#include "bench/drive/image.h"
#include "bench/pc/keyboard.h"
#include "bench/rig.h"
#include "buffers/buffers.h"
#include "defects/defect_restore.h"
#include "defects/manufacture_data.h"
#include "drive/completion.h"
#include "drive/eeprom_update.h"
#include "drive/reserved_area_map.h"
#include "drive/security_access.h"
#include "fuzz_support.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"
#include "run/control_file.h"
#include "utility/after_drive_selection.h"
#include "utility/utility_globals.h"

namespace {

using namespace bench;

// Answers every question the utility asks with N, Enter or Escape in turn,
// and ends the run when it keeps asking.
class Answers : public Operator {
public:
    bool attend(Rig&) override { return false; }
    void key_wait(Rig& rig) override
    {
        static constexpr std::uint16_t keys[] = {0x314E, 0x1C0D, 0x011B};
        if (asked_ == 12)
            rig.stop(BenchExit::key_after_last_step, "the program kept asking");
        rig.pc().keyboard().type(keys[asked_++ % 3]);
    }

private:
    int asked_ = 0;
};

enum Loader { eeprom_file, buffer_file, korva_list, bytes_from_index_list, track_image, manufacture_data, loaders };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string drive_path = fuzz::scratch_file("korva.drive");
    // The name as the utility takes it: a field of the control file.
    static const std::string file_name = fuzz::scratch_file("FUZZ.DAT");
    FUZZ_CHECK(file_name.size() < PARAMETER_FIELD_SIZE);
    static const std::vector<std::uint8_t> factory = [] {
        std::string error;
        FUZZ_CHECK(save_image(drive_path, factory_image({}), error));
        return fuzz::read_bytes(drive_path);
    }();
    if (size < 5)
        return -1;
    const Loader loader = Loader(data[0] % loaders);
    const std::uint16_t start = std::uint16_t(data[1] << 8 | data[2]);
    const std::uint16_t length = std::uint16_t(data[3] << 8 | data[4]);
    const std::size_t skip = loader == buffer_file ? 5 : 1;
    fuzz::write_bytes(file_name.c_str(), data + skip, size - skip);
    fuzz::write_bytes(drive_path, factory.data(), factory.size());

    RigOptions options;
    options.drive_image = drive_path;
    std::string rig_error;
    const std::unique_ptr<Rig> made = Rig::make(options, rig_error);
    FUZZ_CHECK(made);
    Rig& rig = *made;
    Answers answers;
    rig.set_operator(&answers);
    bool filled_its_window = true;
    const ProgramEnd end = rig.run([&] {
        reset_utility_globals();
        FUZZ_CHECK(start_as_after_drive_selection() == 0);
        read_reserved_area_map();
        set_security_access_ram();
        for (char* name : {eepromfilename, dlistkrvfilename, dlistbfifilename, dlisttrkfilename, manufacturefilename})
            std::snprintf(name, PARAMETER_FIELD_SIZE, "%s", file_name.c_str());
        save_dlist_flag = loader == track_image ? DLIST_TRK_SAVED : DLIST_KRV_SAVED;
        save_mandata_flag = 1;
        switch (loader) {
        case eeprom_file: setup_to_update_eeprom(); break;
        case buffer_file: {
            std::memset(bufa, 0xA5, BUFFER_BYTES);
            const std::vector<std::uint8_t> before(bufa, bufa + BUFFER_BYTES);
            const std::uint32_t wanted = length == WHOLE_BUFFER ? BUFFER_BYTES : length;
            const std::size_t file = size - skip;
            if (load_buffer_file(file_name.c_str(), 'A', start, length) == 0) {
                const std::size_t expected = std::min<std::size_t>(wanted, file);
                filled_its_window = loaded_bytes == expected && load_file_longer == (file > wanted ? 1 : 0);
                for (std::uint32_t i = 0; i < BUFFER_BYTES; ++i) {
                    const std::uint32_t from_start = (i + BUFFER_BYTES - start) % BUFFER_BYTES;
                    const std::uint8_t want = from_start < expected ? data[skip + from_start] : before[i];
                    filled_its_window = filled_its_window && bufa[i] == want;
                }
            }
            break;
        }
        case korva_list:
            if (write_dlist_krv() != 0)
                exitroutine();
            break;
        case bytes_from_index_list:
            if (write_dlist_bfi() != 0)
                exitroutine();
            break;
        case track_image: write_dlist_trk(); break;
        case manufacture_data: write_manufacture_data(); break;
        case loaders: break;
        }
    });
    rig.set_operator(nullptr);
    FUZZ_CHECK(filled_its_window);
    FUZZ_CHECK(end.exited || end.bench_code == BenchExit::key_after_last_step);
    const std::string& transcript = rig.pc().video().transcript();
    const bool refused = transcript.find("Can't read " + file_name) != std::string::npos;

    DriveImage left;
    std::string error;
    FUZZ_CHECK(load_image(drive_path, left, error));
    if (refused && loader != eeprom_file)
        FUZZ_CHECK(fuzz::read_bytes(drive_path) == factory);
    return 0;
}
