#include "bench/drive/drive_state.h"

#include "bench/drive/sense.h"

namespace bench {

Completion DriveState::good(std::size_t bytes_moved)
{
    sense = sense::no_sense;
    return {ScsiStatus::good, bytes_moved};
}

Completion DriveState::check(const Sense& s, std::size_t bytes_moved)
{
    sense = s;
    return {ScsiStatus::check_condition, bytes_moved};
}

bool DriveState::keep(DriveImage&& before)
{
    std::string error;
    if (save_image(path, image, error))
        return true;
    image = std::move(before);
    return false;
}

void DriveState::start_new_code()
{
    ram_mode = true;
    access_level.reset();
    unit_attention = sense::microcode_changed;
}

}  // namespace bench
