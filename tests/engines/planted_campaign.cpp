// quorvex-campaign with faults of the engine tests' choosing planted in its
// runs, so that the campaigns they run under Slurm and GNU parallel have bad
// runs to carry, link and merge.  It is the program itself (its main renamed
// campaign_main by the build) under this main, which plants what
// QUORVEX_PLANTED_FAULTS names, a comma-separated list of:
//
//   bad-at=K   every run armed at command K leaves the drive's EEPROM with
//              its last byte changed, which neither a success nor a careful
//              rerun puts back: the run is judged bad
//   slow=MS    every run armed with a fault waits MS milliseconds at its
//              first command, so that a shard is still running when a test
//              stops it
//
// They act on runs made afresh (--fresh), each from the program's start on
// its own copy of the folder: a forked run parts from the clean run past
// its first commands, its drive image in memory.
#undef main

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/campaign/planted_fault.h"
#include "bench/drive/image.h"

int campaign_main(int argc, char** argv);

namespace {

using namespace bench::campaign;
using bench::ProgramEnd;
using bench::Rig;

bool armed_at(const RunRequest& request, int k)
{
    return request.fault && request.fault->nth == unsigned(k);
}

void change_eeprom(const std::string& image_path)
{
    bench::DriveImage image;
    std::string error;
    if (!bench::load_image(image_path, image, error)) {
        std::cerr << "quorvex-campaign (planted): " << error << "\n";
        return;
    }
    image.eeprom.bytes.back() ^= 0xFF;
    if (!bench::save_image(image_path, image, error))
        std::cerr << "quorvex-campaign (planted): " << error << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    const char* named = std::getenv("QUORVEX_PLANTED_FAULTS");
    int bad_at = 0, slow_ms = 0;
    std::istringstream list(named ? named : "");
    for (std::string item; std::getline(list, item, ',');) {
        const auto eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const int value = eq == std::string::npos ? 0 : std::atoi(item.c_str() + eq + 1);
        if (name == "bad-at" && value > 0)
            bad_at = value;
        else if (name == "slow" && value > 0)
            slow_ms = value;
        else {
            std::cerr << "quorvex-campaign (planted): QUORVEX_PLANTED_FAULTS: '" << item << "' is not bad-at=K or slow=MS\n";
            return 2;
        }
    }
    PlantedFault fault;
    if (slow_ms)
        fault.at_command = [slow_ms](const RunRequest& request, Rig&, int command) {
            if (command == 1 && request.fault)
                usleep(useconds_t(slow_ms) * 1000);
        };
    if (bad_at)
        fault.at_end = [bad_at](const RunRequest& request, ProgramEnd&) {
            if (armed_at(request, bad_at))
                change_eeprom(request.image);
        };
    plant(std::move(fault));
    return campaign_main(argc, argv);
}
