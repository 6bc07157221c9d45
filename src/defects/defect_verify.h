// Checking the track image written back: the three copies of the
// defect-list track read and compared among themselves (the file is not
// compared).
#pragma once

// Reports the outcome on the screen.  When the copies disagree and the
// operator declines another check, save_dlist_flag becomes 6; otherwise it
// is left as it was.
void verify_dlist_trk();
