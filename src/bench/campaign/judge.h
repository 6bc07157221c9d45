// The verdict on a run, by rules written once (the manual's JUDGING):
//
//   1. the drive image opens;
//   2. the defect list (as READ DEFECT DATA gives it) and the manufacture-data
//      track are on the drive as at the start, or in whole save files in the
//      run's folder that the transcript names (a family-format list file, a
//      65,535-byte track image of the defect-list track, a manufacture file
//      beginning with the track);
//   3. a run the utility ended as a success left the drive image equal to
//      the clean run's end;
//   4. the run ended within its bound (no virtual-time limit, no wall bound);
// and the only accepted losses, counted apart: the operator's Y to a
// question that named the loss, and a save file that differs from the sole
// copy by the one byte a corruption on every read changed.
//
//   read_drive_data(path)   what the judge compares, from an image file
//   judge(...)              verdict and what was lost or wrong
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench::campaign {

struct DriveData {
    bool opens = false;
    std::string error;
    std::vector<std::uint8_t> image;        // the image's bytes, its journal replayed
    std::vector<std::uint8_t> defects;      // READ DEFECT DATA's answer; empty when no copy holds a list
    std::vector<std::uint8_t> defect_track; // the first copy of the defect-list track
    std::vector<std::uint8_t> manufacture;  // the manufacture-data track
};

DriveData read_drive_data(const std::string& image_path);

enum class Verdict { good, bad, accepted_operator, accepted_corrupt, unanswered };
constexpr Verdict all_verdicts[] = {Verdict::good, Verdict::bad, Verdict::accepted_operator,
                                    Verdict::accepted_corrupt, Verdict::unanswered};
const char* verdict_name(Verdict verdict);
bool parse_verdict(const std::string& text, Verdict& out);

struct RunFacts {
    std::string folder;      // the run's bench folder, as the run left it
    std::string image_name;  // the drive image's name in it
    std::string end;         // utility_end's words, or "wall bound"
    std::string transcript;
    bool accepted_loss = false;      // a Y to a question that named a loss
    bool corrupt_every_read = false; // the fault corrupted every command from its own on
};

struct Judgement {
    Verdict verdict = Verdict::good;
    std::string detail;
};

Judgement judge(const DriveData& start, const DriveData& clean_end, const RunFacts& run);

}  // namespace bench::campaign
