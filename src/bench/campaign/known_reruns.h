// Careful reruns made once for each start they have.  A careful rerun is a
// fault-free run of the careful operator on the drive and the folder as a
// faulted run left them, its operator recalling what that run showed
// (RunRequest::recalled), and from the same of these it goes the same way
// every time.  Faulted runs often leave the same (every run that fails
// before the next change to the drive or the folder leaves what the last
// change made), so a forked campaign notes each start whose rerun ended as
// the careful clean run did, in a file named by its digest; a run whose
// rerun would start there needs no rerun of its own.  A rerun that did not
// end so is never noted: each run that needs it makes it again, with what
// its reproducer takes.
//
//   rerun_digest(image, files, recalled)  128 bits (32 hex digits) over all
//                        a rerun is given: the image as its file holds it,
//                        the folder's files' names and bytes, what its
//                        operator recalls
//   known_good(notes, digest)   a rerun from there was noted
//   note_good(notes, digest)    notes it (in the folder `notes`)
#pragma once

#include <string>

#include "bench/campaign/difference.h"
#include "bench/drive/image.h"

namespace bench::campaign {

std::string rerun_digest(const DriveImage& image, const FolderFiles& files, const std::string& recalled);
bool known_good(const std::string& notes, const std::string& digest);
void note_good(const std::string& notes, const std::string& digest);

}  // namespace bench::campaign
