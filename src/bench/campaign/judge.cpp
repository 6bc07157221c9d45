#include "bench/campaign/judge.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "bench/drive/defect_list.h"
#include "bench/drive/image.h"
#include "bench/drive/reserved_items.h"

namespace bench::campaign {

namespace {

std::string upper(std::string s)
{
    // The parameter is unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

struct SaveFile {
    std::string name;
    const std::vector<std::uint8_t>& bytes;
};

// The folder's files that the transcript names (the utility echoes the
// names it writes under, and the backups it keeps).
std::vector<SaveFile> named_files(const FolderFiles& files, const std::string& transcript)
{
    std::vector<SaveFile> named;
    const std::string said = upper(transcript);
    for (const auto& [name, bytes] : files)
        if (said.find(upper(name)) != std::string::npos)
            named.push_back({name, bytes});
    return named;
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

// The same files, each one that differs by one byte only: what saves of
// data read wrong identically every time leave (one byte of each read).
bool alike_but_one_byte_each(const FolderFiles& now, const FolderFiles& want)
{
    if (now.size() != want.size())
        return false;
    for (auto n = now.begin(), w = want.begin(); n != now.end(); ++n, ++w)
        if (n->first != w->first || n->second.size() != w->second.size() ||
            (n->second != w->second && differences(n->second, w->second, n->second.size()) != 1))
            return false;
    return true;
}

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
    DriveImage image;
    std::string error;
    if (!load_image(image_path, image, error)) {
        // The error names the image by its whole path, a scratch folder's that
        // differs from run to run; the table names it by its file name, so that
        // the same run gives the same row in every campaign.
        const std::string name = std::filesystem::path(image_path).filename().string();
        for (std::size_t at; (at = error.find(image_path)) != std::string::npos;)
            error.replace(at, image_path.size(), name);
        DriveData d;
        d.error = error;
        return d;
    }
    return drive_data(std::move(image));
}

DriveData drive_data(DriveImage loaded)
{
    DriveData d;
    d.image = std::move(loaded);
    d.opens = true;
    const DriveImage& image = d.image;
    const StoredDefects stored = read_stored_defects(image);
    if (stored.state == DefectTrack::valid)
        d.defects = defect_data(stored.lists, true, true);
    const ReservedAreaMap map = image.eeprom.map();
    const int sectors = image.reserved_area.geometry().sectors_per_track;
    const TrackAddress dlist = map.of(StoredItem::defect_list)[0];
    if (image.reserved_area.holds(dlist, sectors))
        d.defect_track = image.reserved_area.read(dlist, sectors);
    if (image.reserved_area.holds(map.manufacture_data, sectors))
        d.manufacture = image.reserved_area.read(map.manufacture_data, sectors);
    return d;
}

FolderFiles read_folder_files(const std::string& folder, const std::string& image_name)
{
    FolderFiles files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == image_name || name.rfind(image_name + ".", 0) == 0 || !entry.is_regular_file(ec))
            continue;
        std::string error;
        read_file(entry.path().string(), files[name], error);
    }
    return files;
}

const char* verdict_name(Verdict verdict)
{
    switch (verdict) {
    case Verdict::good: return "good";
    case Verdict::bad: return "bad";
    case Verdict::accepted_operator: return "accepted: operator said yes";
    case Verdict::accepted_corrupt: return "accepted: corrupt sole copy";
    case Verdict::accepted_identical: return "accepted: identical corruptions";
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

namespace {

std::string operator_file_lost(const FolderFiles& start, const FolderFiles& now, const std::vector<SaveFile>& named)
{
    for (const auto& file : start) {
        const std::string& name = file.first;
        const std::vector<std::uint8_t>& bytes = file.second;
        // A file of only zeros holds no data: a save replaces it without a
        // backup, as the utility keeps only files that hold some.
        if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
            continue;
        const auto it = now.find(name);
        if (it != now.end() && it->second == bytes)
            continue;
        if (std::any_of(named.begin(), named.end(), [&](const SaveFile& f) { return f.bytes == bytes; }))
            continue;
        if (it == now.end())
            return "the operator's file " + name + " is gone, kept under no name the transcript gives";
        return "the operator's file " + name + " was replaced, kept under no name the transcript gives: " +
               bytes_difference("file " + name, it->second, bytes, "at the start");
    }
    return {};
}

// The clean run's files a careful rerun must leave as they are.  A file
// there that only kept an operator's file of the start (its backup) may,
// after a rerun that saved again beside it, hold what the rerun saved: the
// operator's bytes are then kept under another name the rerun gave them (an
// older backup moved on to a numbered name), and nothing is lost.
FolderFiles rerun_must_keep(const FolderFiles& want, const FolderFiles& again, const FolderFiles& start)
{
    const auto holds = [](const FolderFiles& files, const std::vector<std::uint8_t>& bytes) {
        return std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.second == bytes; });
    };
    FolderFiles keep;
    for (const auto& [name, bytes] : want) {
        const auto now = again.find(name);
        if ((now == again.end() || now->second != bytes) && holds(start, bytes) && holds(again, bytes))
            continue;
        keep.emplace(name, bytes);
    }
    return keep;
}

}  // namespace

Judgement judge(const Reference& reference, const EndState& clean, const RunFacts& run)
{
    const DriveData& start = reference.start;
    const DriveData read_now =
        run.left ? DriveData{} : read_drive_data((std::filesystem::path(run.folder) / run.image_name).string());
    const DriveData& now = run.left ? run.left->drive : read_now;
    if (!now.opens)
        return {Verdict::bad, "the drive image does not open: " + now.error};

    const FolderFiles read_files = run.left ? FolderFiles{} : read_folder_files(run.folder, run.image_name);
    const FolderFiles& files = run.left ? run.left->files : read_files;
    const std::vector<SaveFile> named = named_files(files, run.transcript);
    std::vector<std::string> lost;
    std::string first_loss;
    bool one_byte_off = false;
    const bool has_list = start.defects.size() > defect_header_bytes;
    if (has_list && now.defects != start.defects) {
        const Kept k = in_files(named, start.defects, start.defect_track);
        if (k != Kept::yes) {
            lost.push_back("defect list");
            first_loss = now.defects.empty() ? "READ DEFECT DATA finds no list"
                                             : bytes_difference("READ DEFECT DATA", now.defects, start.defects,
                                                                "at the start");
        }
        one_byte_off |= k == Kept::one_byte_off;
    }
    const bool has_manufacture =
        std::any_of(start.manufacture.begin(), start.manufacture.end(), [](std::uint8_t b) { return b != 0; });
    if (has_manufacture && now.manufacture != start.manufacture) {
        const Kept k = in_files(named, {}, start.manufacture);
        if (k != Kept::yes) {
            lost.push_back("manufacture data");
            if (first_loss.empty())
                first_loss = bytes_difference("manufacture-data track", now.manufacture, start.manufacture,
                                              "at the start");
        }
        one_byte_off |= k == Kept::one_byte_off;
    }
    if (!lost.empty()) {
        std::string what = "lost: " + lost[0] + (lost.size() > 1 ? " and " + lost[1] : "") + " (" + first_loss + ")";
        if (run.accepted_loss)
            return {Verdict::accepted_operator, what};
        if (one_byte_off && run.corrupt_every_read)
            return {Verdict::accepted_corrupt, what + ", saved with the corrupted byte"};
        if (run.identical_corruptions)
            return {Verdict::accepted_identical, what};
        return {Verdict::bad, what};
    }
    if (const std::string gone = operator_file_lost(reference.start_files, files, named); !gone.empty())
        return {Verdict::bad, gone};
    if (run.end == RunEnd::time_limit || run.end == RunEnd::wall_bound)
        return {Verdict::bad, std::string("did not end within its bound (") + run_end_name(run.end) + ")"};
    if (run.end == RunEnd::unanswered)
        return {Verdict::unanswered, "a question the prompt table does not know"};
    if (run.end == clean.end && !(reference.rerun_every_failure && run.end == RunEnd::failure)) {
        std::string differs = drive_difference(now.image, clean.drive.image, "the clean run's");
        if (differs.empty())
            differs = files_difference(files, clean.files, "the clean run's", run.killed);
        if (differs.empty())
            return {};
        differs = run_end_name(run.end) + (" unlike the clean run's: " + differs);
        if (run.corrupt_every_read && drive_difference(now.image, clean.drive.image, {}).empty() &&
            alike_but_one_byte_each(files, clean.files))
            return {Verdict::accepted_corrupt, differs + ", saved with the corrupted byte"};
        if (run.identical_corruptions)
            return {Verdict::accepted_identical, differs};
        return {Verdict::bad, differs};
    }
    if (!run.rerun)
        return {Verdict::bad, "not recoverable: no rerun was made"};
    const EndState& again = *run.rerun();
    const EndState& want = reference.careful;
    Judgement j{Verdict::bad, {}, true};
    if (!again.drive.opens)
        j.detail = "not recoverable: after the careful rerun the drive image does not open: " + again.drive.error;
    else if (again.end != want.end)
        j.detail = std::string("not recoverable: the careful rerun's end: ") + run_end_name(again.end) +
                   ", the clean run's " + run_end_name(want.end) + "; its last words: " + again.last_words;
    else if (std::string d = drive_difference(again.drive.image, want.drive.image, "the clean run's"); !d.empty())
        j.detail = "not recoverable: after the careful rerun, " + d;
    else if (std::string f = files_difference(again.files, rerun_must_keep(want.files, again.files, reference.start_files),
                                              "the clean run's", true);
             !f.empty())
        j.detail = "not recoverable: after the careful rerun, " + f;
    else
        j.verdict = Verdict::good;
    if (j.verdict == Verdict::bad && run.identical_corruptions)
        j.verdict = Verdict::accepted_identical;
    return j;
}

}  // namespace bench::campaign
