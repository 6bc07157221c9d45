// Writing a saved defect list back to the drive: a korva-format or
// bytes-from-index list as the defect list of FORMAT UNIT, or a track image
// onto the three copies of the defect-list track.  A file that is not what
// its format says (too short for its header, a length that does not fit,
// an odd bytes-from-index length, a track image of another size) is refused
// before anything is sent.  A file that cannot be opened is asked for once
// more, offering the name the first prompt offered, or the name the list
// came with when there was none: never a fixed name in its place.
#pragma once

// With save_dlist_flag at DLIST_KRV_SAVED the name in dlistkrvfilename is
// used, with DLIST_LENGTH_ZERO it is asked for.  The list READ DEFECT DATA
// reports afterwards must be the file's (byte 1 aside).  A FORMAT UNIT that fails, or a list read back
// otherwise, is offered again until the operator says 'N'.  0 when the list
// is on the drive; 1, the reason said, when the operator stopped or there
// is no whole file to take: the caller ends the program, after whatever
// must not wait for it; 2 when the file holds a list of length zero and the
// operator chose not to write it: the run goes on without it.
int write_dlist_krv();
// The same from dlistbfifilename, the list in bytes-from-index format, which
// is not read back: the drive reports its list in its own format.
int write_dlist_bfi();
// With save_dlist_flag at DLIST_TRK_SAVED the name in dlisttrkfilename is
// used, otherwise asked for, that name offered as the default.  Every copy is written; a
// copy that fails sets reload_flag.  1 when the file holds only zeros and
// the operator chose not to write it, otherwise 0.
int write_dlist_trk();
