// The drive image: created when missing, kept across runs, never left
// half-written, refused when damaged.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bench/drive/reserved_items.h"
#include "bench/drive_fixture.h"

namespace bench::testing {
namespace {

using DriveImageTest = DriveTest;

std::vector<std::uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST_F(DriveImageTest, missing_image_is_created_factory_fresh)
{
    ASSERT_FALSE(std::filesystem::exists(path));
    reopen();
    ASSERT_TRUE(std::filesystem::exists(path));
    const DriveImage image = stored();
    const DriveImage factory = factory_image({});
    EXPECT_EQ(image.eeprom.bytes, factory.eeprom.bytes);
    EXPECT_EQ(image.access_key, factory_access_key);
    EXPECT_TRUE(image.jumper_installed);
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
    ASSERT_TRUE(exec({0x04, 0x06, 0x03, 0, 0, 0}, {0, 0, 0, 8, 0, 0, 1, 2, 0x80, 0, 0, 3}).good());
    reopen();
    take_attention();
    EXPECT_TRUE(drive->status().ram_mode);
    EXPECT_EQ(read_eeprom(0x0041).data, std::vector<std::uint8_t>{0x04});
    EXPECT_EQ(read_defect_data().data, (std::vector<std::uint8_t>{0, 0x1E, 0, 8, 0, 0, 1, 2, 0x80, 0, 0, 3}));
}

TEST_F(DriveImageTest, damaged_images_are_refused_and_left_alone)
{
    make();
    drive.reset();
    const std::vector<std::uint8_t> good = file_bytes(path);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* error_part;
    };
    std::vector<std::uint8_t> flipped = good;
    flipped.at(3000) ^= 0x01;
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    std::vector<std::uint8_t> version = good;
    version.at(8) = 9;
    for (const Case& c : {Case{"a byte changed", flipped, "damaged"}, Case{"cut short", truncated, "damaged"},
                          Case{"another version", version, "version 9"},
                          Case{"not an image", {'h', 'e', 'l', 'l', 'o'}, "not a KORVA drive image"}}) {
        SCOPED_TRACE(c.what);
        put_file(path, c.bytes);
        std::string error;
        EXPECT_FALSE(KorvaDrive::open(path, clock, bus, error));
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        EXPECT_EQ(file_bytes(path), c.bytes);
    }
}

TEST_F(DriveImageTest, change_that_cannot_be_saved_fails_the_command_and_is_undone)
{
    make();
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    // The temporary file cannot be made: a directory is in its place.
    std::filesystem::create_directory(path + ".tmp");
    EXPECT_EQ(write_eeprom(0x0100, 0x42).sense, "4/44/00");
    EXPECT_NE(read_eeprom(0x0100).data, std::vector<std::uint8_t>{0x42});
    std::filesystem::remove(path + ".tmp");
    EXPECT_TRUE(write_eeprom(0x0100, 0x42).good());
    EXPECT_EQ(stored().eeprom.read(0x0100), 0x42);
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
        if (child == 0) {
            ::close(pipe_fd[0]);
            Scheduler clock_c(ClockMode::virtual_time);
            ScsiBus bus_c(clock_c);
            std::string error;
            auto d = KorvaDrive::open(path, clock_c, bus_c, error);
            if (!d)
                ::_exit(3);
            auto run = [&](std::initializer_list<std::uint8_t> cdb, std::vector<std::uint8_t> out) {
                ScsiCommand cmd;
                std::copy(cdb.begin(), cdb.end(), cmd.cdb.begin());
                cmd.cdb_length = std::uint8_t(cdb.size());
                d->begin(cmd);
                VectorPhase phase(std::move(out), 65536);
                return d->finish(cmd, phase);
            };
            run({0, 0, 0, 0, 0, 0}, {});
            const AccessKey& key = factory_access_key;
            run({0xEC, 0, access_level_ram, 0, key[0], key[1], key[2], key[3], key[4], 0}, {});
            for (std::uint32_t k = 1;; ++k) {
                std::vector<std::uint8_t> data(4 * 512);
                for (std::size_t i = 0; i < data.size(); i += 4)
                    data[i] = std::uint8_t(k >> 24), data[i + 1] = std::uint8_t(k >> 16),
                    data[i + 2] = std::uint8_t(k >> 8), data[i + 3] = std::uint8_t(k);
                const auto c = run({0xEA, 0, 0, track.cylinder, track.head, 0, 0, 0x4F, 4, 0}, data);
                if (!c || c->status != ScsiStatus::good)
                    ::_exit(4);
                if (::write(pipe_fd[1], &k, sizeof k) != sizeof k)
                    ::_exit(5);
            }
        }
        ::close(pipe_fd[1]);
        std::uint32_t last = 0, k = 0;
        // Let a few commands complete, then kill at a moment that varies.
        while (last < 3 && ::read(pipe_fd[0], &k, sizeof k) == sizeof k)
            last = k;
        std::this_thread::sleep_for(std::chrono::microseconds(700 * round + 150));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
        while (::read(pipe_fd[0], &k, sizeof k) == sizeof k)
            last = k;
        ::close(pipe_fd[0]);

        DriveImage image;
        std::string error;
        ASSERT_TRUE(load_image(path, image, error)) << "round " << round << ": " << error;
        const std::vector<std::uint8_t> held = image.reserved_area.read(track, 4);
        const std::uint32_t value = (std::uint32_t(held[0]) << 24) | (held[1] << 16) | (held[2] << 8) | held[3];
        // The last reported command is in; one more may have been saved
        // before its report went out.
        EXPECT_GE(value, last) << "round " << round;
        EXPECT_LE(value, last + 1) << "round " << round;
        for (std::size_t i = 0; i < held.size(); i += 4)
            ASSERT_EQ(held[i + 3], std::uint8_t(value)) << "a torn track in round " << round;
    }
}

}  // namespace
}  // namespace bench::testing
