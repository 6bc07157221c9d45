// Checking the track image written back: the three copies of the
// defect-list track read and compared among themselves, and copy 1 with the
// file that was written (dlisttrkfilename).
#pragma once

// Reports the outcome on the screen.  When the copies disagree, or differ
// from the file, and the operator declines another check, save_dlist_flag
// becomes DLIST_COPIES_DISAGREE; otherwise it is left as it was.
void verify_dlist_trk();
