// The drive image: created when missing, kept across runs, never left
// half-written, refused when damaged.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bench/drive/crc32.h"
#include "bench/drive/image_store.h"
#include "bench/drive/journal.h"
#include "bench/drive/reserved_items.h"
#include "bench/drive_fixture.h"

namespace bench::testing {
namespace {

using DriveImageTest = DriveTest;

// Gives the raw bytes for exact comparison. A file that cannot be opened gives an empty vector,
// not an error.
std::vector<std::uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole content, so nothing of a longer earlier file is left behind.
void put_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST_F(DriveImageTest, missing_image_is_created_factory_fresh)
{
    ASSERT_FALSE(std::filesystem::exists(path));
    // No make() before it: opening the drive has to create the file by itself.
    reopen();
    ASSERT_TRUE(std::filesystem::exists(path));
    const DriveImage image = stored();
    const DriveImage factory = factory_image({});
    EXPECT_EQ(image.eeprom.bytes, factory.eeprom.bytes);
    EXPECT_EQ(image.access_key, factory_access_key);
    EXPECT_TRUE(image.jumper_installed);
    // Compared track by track, so a failure names the track that differs.
    for (int t = 0; t < korva_geometry.tracks(); ++t) {
        const auto a = image.reserved_area.track_bytes(t);
        const auto b = factory.reserved_area.track_bytes(t);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "track " << t;
    }
    EXPECT_EQ(read_stored_defects(image).lists.primary.size(), std::size_t(factory_defect_count));
}

TEST_F(DriveImageTest, reopened_drive_holds_what_the_completed_commands_changed)
{
    make();
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    ASSERT_TRUE(write_eeprom(0x0041, 0x04).good());
    ASSERT_TRUE(download(0x05, 0x10, std::vector<std::uint8_t>(30000, 0x3C), 65536).good());
    run_code();
    // The list header gives a length of 8, which covers the two four-byte entries after it. The
    // reopened drive must return these eight bytes behind a header of its own.
    ASSERT_TRUE(exec({0x04, 0x06, 0x03, 0, 0, 0}, {0, 0, 0, 8, 0, 0, 1, 2, 0x80, 0, 0, 3}).good());
    reopen();
    take_attention();
    EXPECT_TRUE(drive->status().ram_mode);
    // No security() since the reopening: this read and the next succeed without raising the level
    // again.
    EXPECT_EQ(read_eeprom(0x0041).data, std::vector<std::uint8_t>{0x04});
    EXPECT_EQ(read_defect_data().data, (std::vector<std::uint8_t>{0, 0x1E, 0, 8, 0, 0, 1, 2, 0x80, 0, 0, 3}));
}

TEST_F(DriveImageTest, damaged_images_are_refused_and_left_alone)
{
    make();
    drive.reset();
    // Read after the drive is closed, when the journal is folded and the file alone holds
    // everything.
    const std::vector<std::uint8_t> good = file_bytes(path);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* error_part;
    };
    std::vector<std::uint8_t> flipped = good;
    // A single changed bit has to be enough for refusal.
    flipped.at(3000) ^= 0x01;
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    std::vector<std::uint8_t> version = good;
    // Byte 8 holds the version. The message must name the version rather than call the image
    // damaged, so a user can tell the two apart.
    version.at(8) = 9;
    for (const Case& c : {Case{"a byte changed", flipped, "damaged"}, Case{"cut short", truncated, "damaged"},
                          Case{"another version", version, "version 9"},
                          Case{"not an image", {'h', 'e', 'l', 'l', 'o'}, "not a KORVA drive image"}}) {
        SCOPED_TRACE(c.what);
        put_file(path, c.bytes);
        std::string error;
        EXPECT_FALSE(KorvaDrive::open(path, clock, bus, error));
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        // A refused file must stay byte for byte as it was, and not be repaired or replaced by a
        // factory image.
        EXPECT_EQ(file_bytes(path), c.bytes);
    }
}

// The host refuses to let the image grow past a size, as a full disk would:
// writes past it fail (File too large) instead of killing the process.
class FileSizeLimit {
public:
    // Holds for the whole process, and so for every file it writes while this object lives. Keep
    // the scope small.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        // By default this signal ends the process; ignored, it lets the write fail with an error
        // the drive can report.
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        // Only the soft limit goes down. An unprivileged process could not raise the hard limit
        // again in the destructor.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the old handler returns, so the signal cannot kill the process in
    // between.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit before_{};
    sighandler_t old_handler_{};
};

TEST_F(DriveImageTest, change_that_cannot_be_saved_fails_the_command_and_is_undone)
{
    make();
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    const TrackAddress track{7, 1};
    // Kept to show later that the failed write was undone in the drive too, not only in the file.
    const std::vector<std::uint8_t> old_sectors = read_sectors(track, 4).data;
    const std::string journal = path + ".journal";
    {
        // Room for part of a four-sector record: the part written is cut off.
        FileSizeLimit limit(rlim_t(std::filesystem::file_size(journal) + 700));
        // This record is small and fits in the 700 bytes of room; the next one carries 4 * 512 =
        // 2048 bytes and does not.
        EXPECT_EQ(write_eeprom(0x0100, 0x42).good(), true);
        EXPECT_EQ(write_sectors(track, 4, std::vector<std::uint8_t>(4 * 512, 0x77)).sense, "4/44/00");
        EXPECT_EQ(drive->host_trouble(), path + " cannot be written: File too large");
        // The drive must not go on serving data it could not save: the read gives the old sectors.
        EXPECT_EQ(read_sectors(track, 4).data, old_sectors);
        // Fits only because the part of the failed record already written was cut off. Left in
        // place, it would have filled the file up to the limit.
        EXPECT_EQ(write_eeprom(0x0101, 0x43).good(), true);
    }
    // The limit ended with the block above. A save that succeeds also clears the trouble reported
    // before.
    EXPECT_TRUE(write_sectors(track, 2, std::vector<std::uint8_t>(2 * 512, 0x66)).good());
    EXPECT_EQ(drive->host_trouble(), "");
    // Every completed command is on disk, the one after the cut included.
    const DriveImage image = stored();
    EXPECT_EQ(image.eeprom.read(0x0100), 0x42);
    EXPECT_EQ(image.eeprom.read(0x0101), 0x43);
    EXPECT_EQ(image.reserved_area.read(track, 1), std::vector<std::uint8_t>(512, 0x66));
}

// The journal as a killed writer leaves it, made by hand: an image file and
// the records after it, some of them damaged.  Only the whole records before
// the first that fails are applied; one that fails with a whole record after
// it is damage, one without a torn end.
TEST(DriveJournal, replay_takes_the_whole_records_up_to_the_first_that_fails)
{
    const DriveImage factory = factory_image({});
    const std::vector<std::uint8_t> image_bytes = encode_image(factory);
    const ImageFile image_file{stored_crc(image_bytes), image_bytes.size(), {8, 100}, 1700000000, 5};
    const FileIdentity journal_file{8, 101};
    std::vector<std::vector<std::uint8_t>> records;
    for (std::uint8_t v : {0x11, 0x22, 0x33}) {
        JournalRecord r;
        r.command(0xEA, 0);
        r.eeprom(std::uint16_t(0x0200 + v), std::vector<std::uint8_t>{v});
        r.sectors(korva_geometry.tracks() - 1, std::vector<std::uint8_t>(512, v));
        records.push_back(r.framed());
    }
    const std::size_t r0 = journal_header_bytes, r1 = r0 + records[0].size(), r2 = r1 + records[1].size();
    auto journal = [&](const ImageFile& began, const FileIdentity& own, std::vector<std::vector<std::uint8_t>> rs) {
        std::vector<std::uint8_t> out = journal_header(began, own);
        for (const auto& r : rs)
            out.insert(out.end(), r.begin(), r.end());
        return out;
    };
    const std::vector<std::uint8_t> whole = journal(image_file, journal_file, records);
    auto changed = [&](std::size_t at, std::uint8_t flip) {
        std::vector<std::uint8_t> j = whole;
        j[at] ^= flip;
        return j;
    };
    std::vector<std::uint8_t> cut = whole;
    cut.resize(cut.size() - 5);
    ImageFile replaced = image_file;
    replaced.file.inode = 200;
    ImageFile other = image_file;
    other.crc ^= 1;
    std::vector<std::uint8_t> v1 = {'Q', 'V', 'X', 'J', 'R', 'N', 'L', '1'};
    for (int i = 0; i < 4; ++i)
        v1.push_back(std::uint8_t(image_file.crc >> (8 * i)));
    Crc32 v1_crc;
    v1_crc.add(v1);
    for (int i = 0; i < 4; ++i)
        v1.push_back(std::uint8_t(v1_crc.value() >> (8 * i)));
    for (const auto& r : records)
        v1.insert(v1.end(), r.begin(), r.end());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> journal;
        JournalState state;
        int records_in;
        std::uint64_t damage_at = 0, whole_at = 0;
        ImageFile image = {};
    };
    for (const Case& c : {
             Case{"whole", whole, JournalState::whole, 3},
             Case{"second record damaged", changed(r1 + 9, 0x01), JournalState::damaged, 1, r1, r2},
             Case{"second record's length damaged", changed(r1 + 2, 0x40), JournalState::damaged, 1, r1, r2},
             Case{"last record damaged: a torn end", changed(r2 + 9, 0x01), JournalState::torn, 2},
             Case{"third cut short", cut, JournalState::torn, 2},
             Case{"written for another image", journal(other, journal_file, records), JournalState::other_image, 0},
             Case{"the image file replaced under its journal", whole, JournalState::other_image, 0, 0, 0, replaced},
             // Both copied (a folder copied): the journal's file is new too.
             Case{"copied with its image", journal(image_file, {8, 300}, records), JournalState::whole, 3, 0, 0,
                  replaced},
             Case{"an older bench's journal", v1, JournalState::whole, 3},
             Case{"only a header", journal(image_file, journal_file, {}), JournalState::none, 0},
             Case{"a header cut short", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 30),
                  JournalState::none, 0},
             Case{"a damaged header", changed(20, 0x01), JournalState::bad_header, 0},
             Case{"empty", {}, JournalState::none, 0},
         }) {
        SCOPED_TRACE(c.what);
        DriveImage image = factory;
        const ImageFile& file = c.image.size ? c.image : image_file;
        const JournalFinding f = replay_journal(journal_in_memory(c.journal), file, journal_file, image);
        EXPECT_EQ(int(f.state), int(c.state));
        EXPECT_EQ(f.records, std::size_t(c.records_in));
        EXPECT_EQ(f.damage_at, c.damage_at);
        EXPECT_EQ(f.whole_at, c.whole_at);
        if (c.records_in > 0) {
            EXPECT_EQ(f.first_command + ", " + f.last_command, "WRITE RESERVED SECTORS, WRITE RESERVED SECTORS");
        }
        for (int i = 0; i < 3; ++i) {
            const std::uint8_t v = std::uint8_t(0x11 * (i + 1));
            const std::uint16_t at = std::uint16_t(0x0200 + v);
            EXPECT_EQ(image.eeprom.read(at), i < c.records_in ? v : factory.eeprom.read(at)) << i;
        }
        const std::uint8_t last = c.records_in == 0 ? 0 : std::uint8_t(0x11 * c.records_in);
        EXPECT_EQ(image.reserved_area.read(image.reserved_area.track_at(korva_geometry.tracks() - 1), 1)[0], last);
    }
}

// A journal longer than any the bench writes is not read at all.
TEST(DriveJournal, a_journal_past_its_limit_is_refused_unread)
{
    DriveImage image = factory_image({});
    bool read = false;
    const JournalBytes huge{std::uint64_t(8) << 30, [&](std::uint64_t, std::span<std::uint8_t>) {
                                read = true;
                                return false;
                            }};
    const JournalFinding f = replay_journal(huge, {}, {}, image);
    EXPECT_EQ(int(f.state), int(JournalState::too_long));
    EXPECT_FALSE(read);
}

TEST(DriveJournal, image_checksum_is_crc32_as_zlib_computes_it)
{
    Crc32 whole;
    const std::string check = "123456789";
    whole.add(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()));
    // The well-known check value of CRC-32 for the digits 1 to 9.
    EXPECT_EQ(whole.value(), 0xCBF43926u);
    // Cut anywhere, the eight-byte steps and the bytes after them agree.
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 37 + 11);
    Crc32 one;
    one.add(bytes);
    // The cuts lie just below, at and just above eight bytes, in the middle, and one byte before
    // the end, so both parts get lengths that are not multiples of eight.
    for (std::size_t at : {1u, 7u, 8u, 9u, 500u, 999u}) {
        Crc32 two;
        two.add(std::span(bytes).first(at));
        two.add(std::span(bytes).subspan(at));
        EXPECT_EQ(two.value(), one.value()) << at;
    }
}

TEST_F(DriveImageTest, one_holder_changes_an_image_and_readers_share_it)
{
    make();
    const std::vector<std::uint8_t> before = file_bytes(path);
    const std::string in_use = path + ": in use by process " + std::to_string(::getpid());
    std::string error;
    // Refused even to the process that already holds the image, and the message names the holder.
    EXPECT_FALSE(KorvaDrive::open(path, clock, bus, error));
    EXPECT_EQ(error, in_use);
    // A writer shuts out readers and snapshots as well, so they cannot see an image in the middle
    // of a change.
    for (ImageAccess access : {ImageAccess::read, ImageAccess::snapshot}) {
        error.clear();
        EXPECT_FALSE(ImageStore::hold(path, access, error));
        EXPECT_EQ(error, in_use);
    }
    EXPECT_EQ(file_bytes(path), before);
    drive.reset();
    // Without a writer the two kinds of reader hold the image side by side, and together they keep
    // a writer out.
    const auto reader = ImageStore::hold(path, ImageAccess::read, error);
    const auto snapshot = ImageStore::hold(path, ImageAccess::snapshot, error);
    EXPECT_TRUE(reader && snapshot) << error;
    EXPECT_FALSE(ImageStore::hold(path, ImageAccess::write, error));
    EXPECT_EQ(error, in_use);
}

TEST_F(DriveImageTest, a_clean_end_folds_the_journal_and_removes_it)
{
    make();
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    ASSERT_TRUE(write_eeprom(0x0100, 0x42).good());
    EXPECT_TRUE(std::filesystem::exists(path + ".journal"));
    drive.reset();
    // Nothing beside the image: no journal, no temporary.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(entry.path(), std::filesystem::path(path));
    DriveImage image;
    std::string why;
    // Decodes the file alone, without load_image, so the value must be in the image itself and
    // cannot come from a journal.
    ASSERT_TRUE(decode_image(file_bytes(path), image, why)) << why;
    EXPECT_EQ(image.eeprom.read(0x0100), 0x42);
}

TEST_F(DriveImageTest, a_journal_grown_past_its_bound_is_folded_at_once)
{
    make();
    drive.reset();
    std::string error;
    // Works on the store without a drive, so the test decides the size of each record.
    const auto store = ImageStore::hold(path, ImageAccess::write, error);
    ASSERT_TRUE(store) << error;
    DriveImage image;
    ASSERT_TRUE(store->load(image, true, error)) << error;
    const int sectors = korva_geometry.tracks() * korva_geometry.sectors_per_track;
    const std::string journal = path + ".journal";
    std::uint8_t v = 0;
    // Goes on while one more full set of sectors still fits within the bound, which leaves the
    // journal so full that the next record must pass it.
    while (std::filesystem::file_size(journal) + std::size_t(sectors) * sector_bytes <= ImageStore::journal_bound_bytes) {
        const std::vector<std::uint8_t> bytes(std::size_t(sectors) * sector_bytes, ++v);
        // The image is changed before the append, because append also gets the image and, when it
        // folds, that is what the file must hold.
        image.reserved_area.write({0, 0}, sectors, bytes);
        JournalRecord record;
        record.sectors(0, bytes);
        ASSERT_TRUE(store->append(record, image, error)) << error;
    }
    const std::vector<std::uint8_t> last(std::size_t(sectors) * sector_bytes, ++v);
    image.reserved_area.write({0, 0}, sectors, last);
    JournalRecord record;
    record.sectors(0, last);
    // The record that passes the bound. Folding happens within this call, so afterwards the
    // journal is back to its bare header.
    ASSERT_TRUE(store->append(record, image, error)) << error;
    EXPECT_EQ(std::filesystem::file_size(journal), journal_header_bytes);
    DriveImage on_disk;
    std::string why;
    ASSERT_TRUE(decode_image(file_bytes(path), on_disk, why)) << why;
    // The newest value is in the image file itself, so the record that set off the fold is not
    // lost with the emptied journal.
    EXPECT_EQ(on_disk.reserved_area.read({7, 3}, 1), std::vector<std::uint8_t>(512, v));
}

TEST_F(DriveImageTest, snapshot_changes_live_in_memory_and_the_file_stays_as_it_was)
{
    make();
    drive.reset();
    const std::vector<std::uint8_t> before = file_bytes(path);
    std::string error;
    // Opened directly, since reopen() would take the image for writing.
    drive = KorvaDrive::open(path, clock, bus, error, ImageAccess::snapshot);
    ASSERT_TRUE(drive) << error;
    bus.attach(0, drive.get());
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    ASSERT_TRUE(write_eeprom(0x0100, 0x42).good());
    ASSERT_TRUE(format_track({7, 0}).good());
    // The drive sees its own changes as usual; only the file does not get them.
    EXPECT_EQ(read_eeprom(0x0100).data, std::vector<std::uint8_t>{0x42});
    drive.reset();
    EXPECT_EQ(file_bytes(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".journal"));

    // A missing image is a factory-fresh drive in memory, and stays missing.
    std::filesystem::remove(path);
    drive = KorvaDrive::open(path, clock, bus, error, ImageAccess::snapshot);
    ASSERT_TRUE(drive) << error;
    EXPECT_TRUE(drive->made_fresh());
    drive.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DriveImageTest, symlinked_image_is_changed_where_it_lives)
{
    make();
    drive.reset();
    const std::string target = path + ".unit7";
    std::filesystem::rename(path, target);
    // The link holds just the file name, which is resolved from the link's own directory.
    std::filesystem::create_symlink(std::filesystem::path(target).filename(), path);
    reopen();
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    ASSERT_TRUE(write_eeprom(0x0100, 0x42).good());
    drive.reset();
    // Folding must not put a regular file in place of the link: the link stays and its target
    // changes.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    DriveImage image;
    std::string error;
    ASSERT_TRUE(load_image(target, image, error)) << error;
    EXPECT_EQ(image.eeprom.read(0x0100), 0x42);
    // The journal belongs beside the target, and a clean end removes it from there.
    EXPECT_FALSE(std::filesystem::exists(target + ".journal"));
}

TEST_F(DriveImageTest, only_a_regular_file_is_taken_as_an_image)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    std::string error;
    // A FIFO with no writer would block an open for reading.
    EXPECT_FALSE(KorvaDrive::open(path, clock, bus, error));
    EXPECT_EQ(error, path + ": not a regular file");
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_FALSE(KorvaDrive::open(path, clock, bus, error));
    EXPECT_EQ(error, path + ": not a regular file");
}

// A writer killed at any moment: the image opens and holds every command
// whose completion came back.
TEST_F(DriveImageTest, killed_writer_leaves_an_image_with_every_completed_command)
{
    make();
    drive.reset();
    const TrackAddress track{7, 2};
    for (int round = 0; round < 6; ++round) {
        int pipe_fd[2];
        ASSERT_EQ(::pipe(pipe_fd), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Child: writes the same track over and over, and reports each number through the pipe
        // once its command has completed.
        if (child == 0) {
            ::close(pipe_fd[0]);
            Scheduler clock_c(ClockMode::virtual_time);
            ScsiBus bus_c(clock_c);
            std::string error;
            auto d = KorvaDrive::open(path, clock_c, bus_c, error);
            // Every way out of the child is _exit, which skips the test's own clean-up, such as
            // removing the directory. The codes 3, 4 and 5 tell the failures apart in the status
            // printed below.
            if (!d)
                ::_exit(3);
            // A shorter exec: the clock is not stepped and the sense not fetched, so commands
            // follow each other as fast as possible.
            auto run = [&](std::initializer_list<std::uint8_t> cdb, std::vector<std::uint8_t> out) {
                ScsiCommand cmd;
                std::copy(cdb.begin(), cdb.end(), cmd.cdb.begin());
                cmd.cdb_length = std::uint8_t(cdb.size());
                d->begin(cmd);
                VectorPhase phase(std::move(out), 65536);
                return d->finish(cmd, phase);
            };
            // Uses up the unit attention, which would otherwise fail the next command.
            run({0, 0, 0, 0, 0, 0}, {});
            const AccessKey& key = factory_access_key;
            run({0xEC, 0, access_level_ram, 0, key[0], key[1], key[2], key[3], key[4], 0}, {});
            for (std::uint32_t k = 1;; ++k) {
                // Fills all four sectors with k, high byte first, in every four bytes, so the
                // track tells which command wrote it and whether it is all from one.
                std::vector<std::uint8_t> data(4 * 512);
                for (std::size_t i = 0; i < data.size(); i += 4)
                    data[i] = std::uint8_t(k >> 24), data[i + 1] = std::uint8_t(k >> 16),
                    data[i + 2] = std::uint8_t(k >> 8), data[i + 3] = std::uint8_t(k);
                const auto c = run({0xEA, 0, 0, track.cylinder, track.head, 0, 0, 0x4F, 4, 0}, data);
                if (!c || c->status != ScsiStatus::good)
                    ::_exit(4);
                // Sent only after the good completion: a number in the pipe is a promise that the
                // image holds that write.
                if (::write(pipe_fd[1], &k, sizeof k) != sizeof k)
                    ::_exit(5);
            }
        }
        ::close(pipe_fd[1]);
        std::uint32_t last = 0, k = 0;
        // Let a few commands complete, then kill at a moment that varies.
        while (last < 3 && ::read(pipe_fd[0], &k, sizeof k) == sizeof k)
            last = k;
        // From 150 microseconds in round 0 to 3650 in round 5, so the kill lands at different
        // points of the work.
        std::this_thread::sleep_for(std::chrono::microseconds(700 * round + 150));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child must have died from the signal; an exit code would mean that one of its own
        // steps failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
        // Reports sent before the kill are still in the pipe and count as completed. The loop ends
        // because no write end is open any more.
        while (::read(pipe_fd[0], &k, sizeof k) == sizeof k)
            last = k;
        ::close(pipe_fd[0]);

        DriveImage image;
        std::string error;
        // Loading has to cope with whatever the kill left, a record cut short at the end of the
        // journal included.
        ASSERT_TRUE(load_image(path, image, error)) << "round " << round << ": " << error;
        const std::vector<std::uint8_t> held = image.reserved_area.read(track, 4);
        // Puts the number together again from the first four bytes: 00 00 01 02 gives 258.
        const std::uint32_t value = (std::uint32_t(held[0]) << 24) | (held[1] << 16) | (held[2] << 8) | held[3];
        // The last reported command is in; one more may have been saved
        // before its report went out.
        EXPECT_GE(value, last) << "round " << round;
        EXPECT_LE(value, last + 1) << "round " << round;
        // Neighbouring numbers differ in their low byte, so a track mixed from two commands shows
        // up in one of these groups.
        for (std::size_t i = 0; i < held.size(); i += 4)
            ASSERT_EQ(held[i + 3], std::uint8_t(value)) << "a torn track in round " << round;
    }
}

}  // namespace
}  // namespace bench::testing
