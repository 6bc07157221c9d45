#include "bench/drive/reserved_area.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace bench {

namespace {

// One track of zeros of each size, shared by every blank track of every area.
const std::vector<std::uint8_t>& zero_track(std::size_t bytes)
{
    static std::mutex guard;
    static std::map<std::size_t, std::vector<std::uint8_t>> zeros;
    const std::lock_guard<std::mutex> hold(guard);
    auto found = zeros.find(bytes);
    if (found == zeros.end())
        found = zeros.emplace(bytes, std::vector<std::uint8_t>(bytes, 0)).first;
    return found->second;
}

}  // namespace

ReservedArea::ReservedArea(Geometry geometry)
    : geometry_(geometry), zeros_(&zero_track(geometry.track_bytes())), tracks_(std::size_t(geometry.tracks())),
      holds_data_(std::size_t(geometry.tracks()), false)
{
}

bool ReservedArea::holds(TrackAddress start, int sectors) const
{
    if (start.cylinder >= geometry_.cylinders || start.head >= geometry_.heads || sectors < 0)
        return false;
    return offset(start) + std::size_t(sectors) * sector_bytes <= std::size_t(geometry_.tracks()) * geometry_.track_bytes();
}

std::vector<std::uint8_t> ReservedArea::read(TrackAddress start, int sectors) const
{
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(sectors) * sector_bytes);
    std::size_t left = std::size_t(sectors) * sector_bytes;
    for (int t = track_index(start); left > 0; ++t) {
        const auto bytes = track_bytes(t);
        const std::size_t n = std::min(left, bytes.size());
        out.insert(out.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        left -= n;
    }
    return out;
}

std::vector<std::uint8_t>& ReservedArea::own_track(int index)
{
    std::shared_ptr<std::vector<std::uint8_t>>& track = tracks_[std::size_t(index)];
    if (!track)
        track = std::make_shared<std::vector<std::uint8_t>>(geometry_.track_bytes(), 0);
    else if (track.use_count() > 1)
        track = std::make_shared<std::vector<std::uint8_t>>(*track);
    return *track;
}

void ReservedArea::write(TrackAddress start, int sectors, std::span<const std::uint8_t> data)
{
    const std::size_t length = std::size_t(sectors) * sector_bytes;
    std::size_t done = 0;
    for (int t = track_index(start); done < length; ++t) {
        const std::size_t n = std::min(length - done, geometry_.track_bytes());
        const std::size_t given = done < data.size() ? std::min(n, data.size() - done) : 0;
        const auto part = data.subspan(std::min(done, data.size()), given);
        const bool zeros = std::all_of(part.begin(), part.end(), [](std::uint8_t b) { return b == 0; });
        if (zeros && n == geometry_.track_bytes()) {
            tracks_[std::size_t(t)].reset();
        } else if (!zeros || tracks_[std::size_t(t)]) {
            std::vector<std::uint8_t>& track = own_track(t);
            std::copy(part.begin(), part.end(), track.begin());
            std::fill(track.begin() + std::ptrdiff_t(given), track.begin() + std::ptrdiff_t(n), std::uint8_t(0));
        }
        holds_data_[std::size_t(t)] = !track_blank(t);
        done += n;
    }
}

void ReservedArea::format_track(TrackAddress track)
{
    tracks_[std::size_t(track_index(track))].reset();
    holds_data_[std::size_t(track_index(track))] = false;
}

void ReservedArea::format_all()
{
    std::fill(tracks_.begin(), tracks_.end(), nullptr);
    std::fill(holds_data_.begin(), holds_data_.end(), false);
}

TrackAddress ReservedArea::track_at(int index) const
{
    // The inverse of track_index: with 4 heads, index 5 is cylinder 1, head 1.
    return {std::uint8_t(index / geometry_.heads), std::uint8_t(index % geometry_.heads)};
}

std::span<const std::uint8_t> ReservedArea::track_bytes(int index) const
{
    const auto& track = tracks_[std::size_t(index)];
    return track ? std::span<const std::uint8_t>(*track) : std::span<const std::uint8_t>(*zeros_);
}

void ReservedArea::load_track(int index, std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint8_t>& track = own_track(index);
    std::copy_n(bytes.begin(), std::min(bytes.size(), geometry_.track_bytes()), track.begin());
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
    const auto& track = tracks_[std::size_t(index)];
    return !track || std::all_of(track->begin(), track->end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace bench
