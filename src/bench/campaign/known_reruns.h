// Reruns made once for each start they have.  A rerun is a fault-free run
// from the start on the drive and the folder as a faulted run left them:
// the careful operator's, recalling what that run showed
// (RunRequest::recalled), or the cell's own operator's after a kill; from
// the same drive, files and request it goes the same way every time.
// Faulted runs often leave the same (every run that fails or is killed
// before the next change to the drive or the folder leaves what the last
// change made), so a forked campaign keeps what a rerun came to, under the
// digest of its start, and a run whose rerun would start there again takes
// that instead of a rerun of its own:
//   - of a careful rerun, only that it ended as the careful clean run did
//     (a file named by the digest); one that did not end so is never noted,
//     and each run that needs it makes it again, with what its reproducer
//     takes;
//   - of a kill's rerun that ran to its end, its folder as it ended and its
//     outcome (a folder DIGEST.run).
//
//   rerun_digest(image, files, given)  128 bits (32 hex digits) over all a
//                        rerun is given: the image as its file holds it, the
//                        folder's files' names and bytes, and `given`: what
//                        else sets the run apart (which rerun it is, what its
//                        operator recalls)
//   known_good(notes, digest)   a careful rerun from there was noted
//   note_good(notes, digest)    notes it (in the folder `notes`)
//   known_run(notes, digest)    a kill's rerun from there was kept
//   kept_folder(notes, digest), kept_outcome(notes, digest)
//                        where it is: its folder as it ended, which runs
//                        and judges read in place and never change, and its
//                        outcome
//   keep_run(notes, digest, folder, outcome)   keeps a rerun's, whole or not
//                        at all, while half the file system's room or more
//                        is free
#pragma once

#include <filesystem>
#include <string>

#include "bench/campaign/difference.h"
#include "bench/drive/image.h"

namespace bench::campaign {

std::string rerun_digest(const DriveImage& image, const FolderFiles& files, const std::string& given);
bool known_good(const std::string& notes, const std::string& digest);
void note_good(const std::string& notes, const std::string& digest);
bool known_run(const std::string& notes, const std::string& digest);
std::filesystem::path kept_folder(const std::string& notes, const std::string& digest);
std::filesystem::path kept_outcome(const std::string& notes, const std::string& digest);
void keep_run(const std::string& notes, const std::string& digest, const std::filesystem::path& folder,
              const std::filesystem::path& outcome);

}  // namespace bench::campaign
