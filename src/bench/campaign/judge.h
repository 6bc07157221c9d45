// The verdict on a run, by rules written once (the manual's JUDGING):
//
//   1. the drive image opens;
//   2. the defect list (as READ DEFECT DATA gives it) and the manufacture-data
//      track are on the drive as at the start, or in whole save files in the
//      run's folder that the transcript names (a family-format list file, a
//      65,535-byte track image of the defect-list track, a manufacture file
//      beginning with the track);
//   3. every file of the folder at the start that holds data (a byte not
//      zero) is there unchanged, or its bytes are in a file the transcript
//      names (the backup it was kept as);
//   4. the run ended within its bound (no virtual-time limit, no wall bound);
//   5. a run that ended as the clean run did left the drive and every file
//      of the folder as the clean run left them;
//   6. a run that ended otherwise left the drive recoverable: a rerun of the
//      action without a fault by the careful operator, on the folder and
//      image as the run left them, ends as the careful clean run did, with
//      its drive and every file of its folder (a file that only kept an
//      operator's file of the start may hold another save, those bytes kept
//      in another file);
// and the only accepted losses, counted apart: the operator's Y to a
// question that named the loss, and a save file that differs from the sole
// copy by the one byte a corruption on every read changed, and, of two
// corruptions that met the same byte, what they left.  A run that
// stopped at a question the operator does not know is unanswered, never
// judged on a guess.  A bad run's detail names what differed, where, and
// the two values (bench/campaign/difference.h).
//
//   read_drive_data(path)     what the judge compares, from an image file
//   drive_data(image)         the same of an image in memory
//   read_folder_files(folder, image)  the folder's files, the image's left out
//   judge(reference, clean, run)      verdict and what was lost or wrong
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/campaign/difference.h"
#include "bench/campaign/run_end.h"
#include "bench/drive/image.h"

namespace bench::campaign {

struct DriveData {
    bool opens = false;
    std::string error;
    DriveImage image;                       // its journal replayed
    std::vector<std::uint8_t> defects;      // READ DEFECT DATA's answer; empty when no copy holds a list
    std::vector<std::uint8_t> defect_track; // the first copy of the defect-list track
    std::vector<std::uint8_t> manufacture;  // the manufacture-data track
};

DriveData read_drive_data(const std::string& image_path);
DriveData drive_data(DriveImage image);
// The image, its journal and its temporaries (IMAGE.*) are the drive's, not
// the folder's files.
FolderFiles read_folder_files(const std::string& folder, const std::string& image_name);

// Where a run left the bench: how it ended, the drive, the folder's files.
struct EndState {
    RunEnd end = RunEnd::not_started;
    std::string last_words;  // the transcript's last line
    DriveData drive;
    FolderFiles files;
};

enum class Verdict { good, bad, accepted_operator, accepted_corrupt, unanswered, accepted_identical };
constexpr Verdict all_verdicts[] = {Verdict::good, Verdict::bad, Verdict::accepted_operator,
                                    Verdict::accepted_corrupt, Verdict::accepted_identical, Verdict::unanswered};
const char* verdict_name(Verdict verdict);
bool parse_verdict(const std::string& text, Verdict& out);

// What every run of a campaign is held to.
struct Reference {
    DriveData start;         // the drive the runs start from
    FolderFiles start_files; // the operator's files they start with
    EndState careful;        // the careful operator's clean run: where a rerun must end
    // A failure is judged by its careful rerun even where the clean run
    // failed too: a variant of the folder whose clean run fails (a file the
    // action needs is missing) fails there for a reason of its own, which a
    // fault's failure need not share.
    bool rerun_every_failure = false;
};

struct RunFacts {
    std::string folder;      // the run's bench folder, as the run left it
    std::string image_name;  // the drive image's name in it
    RunEnd end = RunEnd::not_started;
    std::string transcript;  // every transcript of the run (a kill's and its rerun's)
    bool accepted_loss = false;      // a Y to a question that named a loss
    bool corrupt_every_read = false; // the fault corrupted every command from its own on
    // The careful rerun on the folder and image as the run left them; asked
    // for only when the run ended otherwise than the clean run.  Where it
    // ended, held by the caller (the careful clean run's, when it is known
    // to end there).
    std::function<const EndState*()> rerun;
    // The drive and the folder's files as the run left them, in memory, in
    // place of reading them from `folder`.
    const EndState* left = nullptr;
    // Two corruptions met the same byte of the same data (a second fault
    // that could change no other byte): they agree or cancel, and no host
    // can tell.
    bool identical_corruptions = false;
    // A kill's rerun: the killed run is a failure the rerun recovers from,
    // so the files it saved, and their backups, may stay beside the clean
    // run's (as after the careful rerun of a failure).
    bool killed = false;
};

struct Judgement {
    Verdict verdict = Verdict::good;
    std::string detail;
    bool rerun = false;  // judged by the careful rerun
};

// `clean`: the clean run's end under the run's own operator.
Judgement judge(const Reference& reference, const EndState& clean, const RunFacts& run);

}  // namespace bench::campaign
