#include "bench/drive/reserved_area.h"

#include <algorithm>

namespace bench {

ReservedArea::ReservedArea(Geometry geometry)
    : geometry_(geometry), bytes_(std::size_t(geometry.tracks()) * geometry.track_bytes(), 0)
{
}

bool ReservedArea::holds(TrackAddress start, int sectors) const
{
    if (start.cylinder >= geometry_.cylinders || start.head >= geometry_.heads || sectors < 0)
        return false;
    return offset(start) + std::size_t(sectors) * sector_bytes <= bytes_.size();
}

std::vector<std::uint8_t> ReservedArea::read(TrackAddress start, int sectors) const
{
    const auto from = bytes_.begin() + std::ptrdiff_t(offset(start));
    return {from, from + std::ptrdiff_t(std::size_t(sectors) * sector_bytes)};
}

void ReservedArea::write(TrackAddress start, int sectors, std::span<const std::uint8_t> data)
{
    const std::size_t length = std::size_t(sectors) * sector_bytes;
    const std::size_t taken = std::min(length, data.size());
    const auto to = bytes_.begin() + std::ptrdiff_t(offset(start));
    std::copy_n(data.begin(), taken, to);
    std::fill(to + std::ptrdiff_t(taken), to + std::ptrdiff_t(length), std::uint8_t(0));
}

void ReservedArea::format_track(TrackAddress track)
{
    const auto to = bytes_.begin() + std::ptrdiff_t(offset(track));
    std::fill(to, to + std::ptrdiff_t(geometry_.track_bytes()), std::uint8_t(0));
}

void ReservedArea::format_all() { std::fill(bytes_.begin(), bytes_.end(), std::uint8_t(0)); }

TrackAddress ReservedArea::track_at(int index) const
{
    return {std::uint8_t(index / geometry_.heads), std::uint8_t(index % geometry_.heads)};
}

std::span<const std::uint8_t> ReservedArea::track_bytes(int index) const
{
    return {bytes_.data() + std::size_t(index) * geometry_.track_bytes(), geometry_.track_bytes()};
}

std::span<std::uint8_t> ReservedArea::track_bytes(int index)
{
    return {bytes_.data() + std::size_t(index) * geometry_.track_bytes(), geometry_.track_bytes()};
}

bool ReservedArea::track_blank(int index) const
{
    const auto t = track_bytes(index);
    return std::all_of(t.begin(), t.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace bench
