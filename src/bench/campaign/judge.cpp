/*
 * Compares the drive a run left with the drive at the start and at the clean run's end, and gives
 * a verdict with a short reason. read_drive_data turns an image file into bytes that can be
 * compared. judge calls it on the run's image and, where protected data changed, lets named_files
 * and in_files look for a saved copy among the files the transcript mentions. The first check that
 * fails decides the verdict, so the order of the checks matters.
 */
#include "bench/campaign/judge.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "bench/drive/defect_list.h"
#include "bench/drive/image.h"
#include "bench/drive/reserved_items.h"

namespace bench::campaign {

namespace {

// Save files are at most 65,535 bytes; anything much larger is not one.
constexpr std::uintmax_t largest_save_file = 4 * 0xFFFF;

std::string upper(std::string s)
{
    // The parameter is unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

struct SaveFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The folder's files that the transcript names (the utility echoes the
// names it writes under), small enough to be save files.
std::vector<SaveFile> named_files(const RunFacts& run)
{
    std::vector<SaveFile> files;
    const std::string said = upper(run.transcript);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(run.folder, ec)) {
        const std::string name = entry.path().filename().string();
        // When file_size fails it returns the largest possible value, so a file whose size cannot
        // be read is passed over too. The limit works out at 4 * 65,535 = 262,140 bytes.
        if (name == run.image_name || !entry.is_regular_file(ec) || entry.file_size(ec) > largest_save_file)
            continue;
        if (said.find(upper(name)) == std::string::npos)
            continue;
        SaveFile f{name, {}};
        std::string error;
        if (read_file(entry.path().string(), f.bytes, error))
            files.push_back(std::move(f));
    }
    return files;
}

// Bytes that differ, up to two (enough to tell one from more).
int differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t n)
{
    // Both vectors must hold at least n bytes; in_files checks the sizes before it calls.
    int d = 0;
    for (std::size_t i = 0; i < n && d < 2; ++i)
        d += a[i] != b[i];
    return d;
}

enum class Kept { yes, one_byte_off, no };

// A file holds the data as `list` exactly, or begins with `track`.
Kept in_files(const std::vector<SaveFile>& files, const std::vector<std::uint8_t>& list,
              const std::vector<std::uint8_t>& track)
{
    Kept best = Kept::no;
    for (const SaveFile& f : files) {
        // 2 stands for no match, whether nothing was compared or more than one byte differed, so
        // in both cases the comparison with the track is still tried.
        int d = 2;
        if (!list.empty() && f.bytes.size() == list.size())
            d = differences(f.bytes, list, list.size());
        if (d == 2 && !track.empty() && f.bytes.size() >= track.size())
            d = differences(f.bytes, track, track.size());
        if (d == 0)
            return Kept::yes;
        // A near match is only remembered, since a later file may still hold the data exactly.
        if (d == 1)
            best = Kept::one_byte_off;
    }
    return best;
}

}  // namespace

DriveData read_drive_data(const std::string& image_path)
{
    DriveData d;
    DriveImage image;
    if (!load_image(image_path, image, d.error))
        return d;
    d.opens = true;
    // The image as the drive would power up with it: its journal replayed.
    d.image = encode_image(image);
    // Without a valid stored list, defects stays empty; on the starting drive judge takes that as
    // no list to lose.
    const StoredDefects stored = read_stored_defects(image);
    if (stored.state == DefectTrack::valid)
        d.defects = defect_data(stored.lists, true, true);
    const ReservedAreaMap map = image.eeprom.map();
    const int sectors = image.reserved_area.geometry().sectors_per_track;
    const TrackAddress dlist = map.of(StoredItem::defect_list)[0];
    // If the reserved area does not hold the track, the vector stays empty and in_files leaves
    // that comparison out.
    if (image.reserved_area.holds(dlist, sectors))
        d.defect_track = image.reserved_area.read(dlist, sectors);
    if (image.reserved_area.holds(map.manufacture_data, sectors))
        d.manufacture = image.reserved_area.read(map.manufacture_data, sectors);
    return d;
}

const char* verdict_name(Verdict verdict)
{
    switch (verdict) {
    case Verdict::good: return "good";
    case Verdict::bad: return "bad";
    case Verdict::accepted_operator: return "accepted: operator said yes";
    case Verdict::accepted_corrupt: return "accepted: corrupt sole copy";
    case Verdict::unanswered: return "unanswered";
    }
    return "?";
}

bool parse_verdict(const std::string& text, Verdict& out)
{
    // Comparing through verdict_name keeps both directions in step. When nothing matches, out is
    // left as it was.
    for (Verdict v : all_verdicts)
        if (text == verdict_name(v)) {
            out = v;
            return true;
        }
    return false;
}

Judgement judge(const DriveData& start, const DriveData& clean_end, const RunFacts& run)
{
    const DriveData now = read_drive_data((std::filesystem::path(run.folder) / run.image_name).string());
    if (!now.opens)
        return {Verdict::bad, "the drive image does not open: " + now.error};

    const std::vector<SaveFile> files = named_files(run);
    std::vector<std::string> lost;
    bool one_byte_off = false;
    // Data no longer than the header carry no entries, so there is no list to lose.
    const bool has_list = start.defects.size() > defect_header_bytes;
    if (has_list && now.defects != start.defects) {
        const Kept k = in_files(files, start.defects, start.defect_track);
        if (k != Kept::yes)
            lost.push_back("defect list");
        one_byte_off |= k == Kept::one_byte_off;
    }
    const bool has_manufacture =
        std::any_of(start.manufacture.begin(), start.manufacture.end(), [](std::uint8_t b) { return b != 0; });
    if (has_manufacture && now.manufacture != start.manufacture) {
        // The empty list turns off the comparison of whole files, so a file counts only if it
        // begins with the track.
        const Kept k = in_files(files, {}, start.manufacture);
        if (k != Kept::yes)
            lost.push_back("manufacture data");
        one_byte_off |= k == Kept::one_byte_off;
    }
    if (!lost.empty()) {
        std::string what = "lost: " + lost[0] + (lost.size() > 1 ? " and " + lost[1] : "");
        // Losses are settled before the run's end is looked at, so a run that lost data and also
        // hit the time limit is reported for the loss.
        if (run.accepted_loss)
            return {Verdict::accepted_operator, what};
        if (one_byte_off && run.corrupt_every_read)
            return {Verdict::accepted_corrupt, what + " (saved with the corrupted byte)"};
        return {Verdict::bad, what};
    }
    if (run.end == "time limit" || run.end == "wall bound")
        return {Verdict::bad, "did not end within its bound (" + run.end + ")"};
    // Only a success is held to the clean run's image; a run that ended as a failure may leave a
    // different drive as long as the data are kept.
    if (run.end == "success" && now.image != clean_end.image)
        return {Verdict::bad, "success over a drive unlike the clean run's end"};
    if (run.end == "unanswered")
        return {Verdict::unanswered, "a question the prompt table does not know"};
    return {};
}

}  // namespace bench::campaign
