// Formatting the reserved areas within a Go or Virgin download, when line 6
// asks for it: the defect list and manufacture data saved before, the
// format, and both put back after the downloads.  The two write loops serve
// the Restore action as well.
#pragma once

// Before the last chance: the drive made to run code (the primary file
// executed when it is in ROM mode), the defect list and the manufacture data
// saved.  When either has no saved copy, the operator is told which will be
// lost and asked whether to format anyway; any answer but 'Y' ends the run
// with the drive as it was.
void save_before_formatting();
// RAM access and a probe, the defect list saved (as a track image under ROM
// access when the drive's own format could not be read), then the
// manufacture data: the saving a format needs, and the Save action's.
void save_defect_list_and_manufacture_data();
// After the primary code is executed: FORMAT RESERVED AREAS; a failure ends
// the program.  For Go and Virgin the primary file is executed once more.
void format_reserved_areas();
// After the downloads: the defect list written back as save_dlist_flag
// says, and the manufacture data whenever they were saved.
void put_saved_data_back();

// The track image written (again while a write fails and the operator says
// 'Y' to `question`) and verified; copies that disagree leave
// save_dlist_flag at DLIST_TRK_SAVED and offer the write again with the same question.
void track_image_write_loop(const char* question);
// The manufacture data written, again while the write fails and the
// operator says 'Y'.  0 when the operator declined a retry, else 1.
int manufacture_data_loop();
