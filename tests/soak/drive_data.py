"""What only the drive holds, read through quorvex-drive, and whether a run kept it.

A drive's irreplaceable data are its defect list (as READ DEFECT DATA answers
it, and the defect-list track copies it is kept on) and its manufacture-data
track.  After a run they must be on the drive as before, or in files in the run's
folder: a defect list as the family-format file (the list exactly, byte 1 may
be another list selection), or as a track image (65,535 bytes whose first
track is a copy of the defect-list track), the manufacture data as a file
whose first track is that track.
"""
import os
import re
import subprocess
import tempfile

SECTOR = 512
SAVE_FILE_BYTES = 0xFFFF
# Names the programs write under before a file takes its own: the utility's
# NAME.$$$, the bench's (the image's and its outputs') NAME.XXXXXX beside a
# name of its own.
TEMPORARY_NAMES = re.compile(r"(\.\$\$\$|^(korva\.drive|.*\.txt)\.[A-Za-z0-9]{6})$", re.IGNORECASE)
# The drive image's temporary, while the journal is folded into it.
IMAGE_TEMPORARY = re.compile(r"^korva\.drive\.[A-Za-z0-9]{6}$")


class ToolError(Exception):
    pass


def tool(drive_tool, *args, timeout=60):
    r = subprocess.run([drive_tool] + [str(a) for a in args], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=timeout)
    if r.returncode != 0:
        raise ToolError(r.stderr.decode("latin-1").strip() or f"exit {r.returncode}")
    return r.stdout.decode("latin-1")


def parse_info(text):
    """The map and geometry from `quorvex-drive info`."""
    info = {"items": {}}
    m = re.search(r"x (\d+) sectors of (\d+) bytes", text)
    info["sectors_per_track"] = int(m.group(1)) if m else 64
    m = re.search(r"^\s+manufacture data\s+([0-9A-F]{2})/([0-9A-F]{2})", text, re.M)
    info["manufacture"] = (int(m.group(1), 16), int(m.group(2), 16)) if m else None
    for line in text.splitlines():
        m = re.match(r"^\s{2}(\S.*?)\s{2,}((?:[0-9A-F]{2}/[0-9A-F]{2}\s+){3})", line)
        if m:
            tracks = [tuple(int(x, 16) for x in t.split("/")) for t in m.group(2).split()]
            info["items"][m.group(1).strip()] = tracks
    return info


def read_track(drive_tool, image, track, sectors):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "t")
        try:
            tool(drive_tool, "track", image, "%X" % track[0], "%X" % track[1], sectors, "--out", out)
        except ToolError:
            return None
        return open(out, "rb").read()


def capture(drive_tool, image):
    """The image's irreplaceable data, or raises ToolError when it does not open."""
    info_text = tool(drive_tool, "info", image)
    info = parse_info(info_text)
    track_bytes = info["sectors_per_track"] * SECTOR
    state = {"info": info, "track_bytes": track_bytes, "defects": None, "dlist_tracks": [],
             "manufacture": None}
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "d")
        try:
            tool(drive_tool, "defects", image, "--out", out)
            state["defects"] = open(out, "rb").read()
        except ToolError:
            pass  # no copy of the list is good: nothing to keep
    # The copies agree on a sound drive; the first stands for them.
    for track in info["items"].get("defect list", [])[:1]:
        t = read_track(drive_tool, image, track, info["sectors_per_track"])
        if t is not None:
            state["dlist_tracks"].append(t)
    if info["manufacture"] is not None:
        state["manufacture"] = read_track(drive_tool, image, info["manufacture"],
                                          info["sectors_per_track"])
    return state


def _same_list(a, b):
    return len(a) == len(b) and len(a) >= 4 and a[0] == b[0] and a[2:] == b[2:]


def _stamped_files(folder):
    """Regular files of the folder under their final names: name -> (bytes,
    modification time).  A file written again has a new time, even with the
    same bytes (folders are copied with their times)."""
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or TEMPORARY_NAMES.search(name):
            continue
        if os.path.getsize(path) > 4 * SAVE_FILE_BYTES:
            continue
        found[name] = (open(path, "rb").read(), os.stat(path).st_mtime_ns)
    return found


def _files(folder, since=None):
    """name -> bytes of the folder's files; with `since` (a snapshot), only
    those written since."""
    return {name: stamped[0] for name, stamped in _stamped_files(folder).items()
            if since is None or since.get(name) != stamped}


def files_written(folder, since):
    """name -> bytes of the files written since the snapshot `since`."""
    return _files(folder, since)


def snapshot_files(folder):
    return _stamped_files(folder)


def whereabouts(before, after, folder, since=None):
    """Where each of `before`'s data is now: item -> "drive", "file NAME" (one
    the run wrote; any file when `since` is None), "earlier file NAME" (one the
    folder held, not written again, when the run began: `since` is a
    snapshot_files() of it), or
    None: lost.  `after` is None when the image did not open.  Data the drive
    did not hold (a blank track, an empty or unreadable list) are left out."""
    found = {}
    files = None
    track_bytes = before["track_bytes"]
    wanted = {}
    if before["defects"] is not None and len(before["defects"]) > 4:
        copies = [t[:track_bytes] for t in before["dlist_tracks"]]
        wanted["defect list"] = (
            after is not None and after["defects"] is not None and _same_list(after["defects"], before["defects"]),
            lambda d: _same_list(d, before["defects"]) or (len(d) == SAVE_FILE_BYTES and d[:track_bytes] in copies))
    m = before["manufacture"]
    if m is not None and any(m):
        wanted["manufacture data"] = (
            after is not None and after["manufacture"] == m,
            lambda d: len(d) >= track_bytes and d[:track_bytes] == m[:track_bytes])
    for item, (on_drive, holds) in wanted.items():
        if on_drive:
            found[item] = "drive"
            continue
        files = _stamped_files(folder) if files is None else files
        holders = sorted(name for name, (d, _) in files.items() if holds(d))
        written = [n for n in holders if since is None or since.get(n) != files[n]]
        if written:
            found[item] = "file " + written[0]
        elif holders:
            found[item] = "earlier file " + holders[0]
        else:
            found[item] = None
    return found


def kept(before, after, folder):
    """What of `before` is neither on the drive (`after`) nor in the folder's
    files: a list of words, empty when everything is kept."""
    return [item for item, where in whereabouts(before, after, folder).items() if where is None]


def on_drive(before, after):
    """Which of the data is on the drive as before (for telling kill moments apart)."""
    have = []
    if after is not None and after["defects"] is not None and before["defects"] is not None \
            and _same_list(after["defects"], before["defects"]):
        have.append("defect list")
    if after is not None and before["manufacture"] is not None and \
            after["manufacture"] == before["manufacture"]:
        have.append("manufacture data")
    return have


def incomplete_saves(folder, since):
    """Files the run wrote that are save files but not whole: a family-format
    list (.KRV) shorter than its header says, a track image or manufacture file
    that is not 65,535 bytes, a channel file that is not 2,048 bytes."""
    bad = []
    for name, data in _files(folder, since).items():
        upper = name.upper()
        if upper.endswith(".KRV"):
            if len(data) < 4 or len(data) != ((data[2] << 8) | data[3]) + 4:
                bad.append(f"{name} ({len(data)} bytes)")
        elif upper.endswith(".TRK") or upper.endswith(".DL"):
            if len(data) != SAVE_FILE_BYTES:
                bad.append(f"{name} ({len(data)} bytes)")
        elif upper in ("RWCHSAVE.DAT", "ADAPTIVE.ADP"):
            if len(data) != 2048:
                bad.append(f"{name} ({len(data)} bytes)")
    return bad
