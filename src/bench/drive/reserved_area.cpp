/*
 * Keeps the area as one flat byte array, tracks in index order, beside one flag per track that
 * says whether the track may hold anything but zeros. Writing, formatting and loading change bytes
 * and flags together, so a saver can go by the flags alone. The methods that move or zero bytes do
 * not check their addresses: a caller asks holds() first.
 */
#include "bench/drive/reserved_area.h"

#include <algorithm>

namespace bench {

ReservedArea::ReservedArea(Geometry geometry)
    : geometry_(geometry), bytes_(std::size_t(geometry.tracks()) * geometry.track_bytes(), 0),
      holds_data_(std::size_t(geometry.tracks()), false)
{
}

bool ReservedArea::holds(TrackAddress start, int sectors) const
{
    // Cylinder and head are checked on their own because, with 4 heads, head 4 of cylinder 0 would
    // otherwise pass as cylinder 1, head 0. In korva_geometry 64 sectors from cylinder 7, head 3
    // end exactly at the last byte and fit; 65 do not.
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
    // Short data still replaces the whole run, so no old bytes stay behind it.
    std::fill(to + std::ptrdiff_t(taken), to + std::ptrdiff_t(length), std::uint8_t(0));
    const int first = track_index(start);
    // Rounded up to whole tracks: 65 sectors at 64 a track touch two. Only these are scanned
    // again, and one overwritten with zeros loses its flag.
    const int last = first + int((length + geometry_.track_bytes() - 1) / geometry_.track_bytes());
    for (int t = first; t < last && t < geometry_.tracks(); ++t)
        holds_data_[std::size_t(t)] = !track_blank(t);
}

void ReservedArea::format_track(TrackAddress track)
{
    const auto to = bytes_.begin() + std::ptrdiff_t(offset(track));
    std::fill(to, to + std::ptrdiff_t(geometry_.track_bytes()), std::uint8_t(0));
    holds_data_[std::size_t(track_index(track))] = false;
}

void ReservedArea::format_all()
{
    std::fill(bytes_.begin(), bytes_.end(), std::uint8_t(0));
    std::fill(holds_data_.begin(), holds_data_.end(), false);
}

TrackAddress ReservedArea::track_at(int index) const
{
    // The inverse of track_index: with 4 heads, index 5 is cylinder 1, head 1.
    return {std::uint8_t(index / geometry_.heads), std::uint8_t(index % geometry_.heads)};
}

std::span<const std::uint8_t> ReservedArea::track_bytes(int index) const
{
    return {bytes_.data() + std::size_t(index) * geometry_.track_bytes(), geometry_.track_bytes()};
}

void ReservedArea::load_track(int index, std::span<const std::uint8_t> bytes)
{
    std::copy_n(bytes.begin(), std::min(bytes.size(), geometry_.track_bytes()),
                bytes_.begin() + std::ptrdiff_t(std::size_t(index) * geometry_.track_bytes()));
    // Set without looking at the bytes: a loaded track of zeros counts as holding data until it is
    // next written or formatted.
    holds_data_[std::size_t(index)] = true;
}

std::vector<int> ReservedArea::tracks_with_data() const
{
    std::vector<int> tracks;
    for (int t = 0; t < geometry_.tracks(); ++t)
        if (holds_data_[std::size_t(t)])
            tracks.push_back(t);
    return tracks;
}

bool ReservedArea::track_blank(int index) const
{
    const auto t = track_bytes(index);
    return std::all_of(t.begin(), t.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace bench
