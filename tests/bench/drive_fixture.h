// The KORVA drive behind a fake initiator: commands go in through begin and
// finish with a data phase over a vector; the bench clock is stepped by hand.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/drive/factory.h"
#include "bench/drive/image.h"
#include "bench/drive/korva_drive.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

namespace bench::testing {

// The initiator's buffer: what the drive sends lands in `in`; what it takes
// comes from `out`; at most `limit` bytes move in all.
class VectorPhase : public DataPhase {
public:
    // The limit covers both directions together, not each one.
    VectorPhase(std::vector<std::uint8_t> out, std::size_t limit) : out_(std::move(out)), limit_(limit) {}

    // The whole limit, whatever has moved already; the two transfer methods apply what is left.
    std::size_t capacity() const override { return limit_; }
    std::size_t to_initiator(const std::uint8_t* src, std::size_t n) override
    {
        // With a limit of 4, 3 bytes moved and 5 offered, 1 is taken. moved_ cannot pass limit_,
        // so the subtraction does not wrap below zero.
        const std::size_t m = std::min(n, limit_ - moved_);
        in.insert(in.end(), src, src + m);
        moved_ += m;
        return m;
    }
    std::size_t from_initiator(std::uint8_t* dst, std::size_t n) override
    {
        // Stops at the request, the limit or the end of the supplied data, whichever comes first.
        // A test may thus announce 65536 bytes and supply 32768; once out_ is used up, the drive
        // gets 0.
        const std::size_t m = std::min({n, limit_ - moved_, out_.size() - taken_});
        std::copy_n(out_.begin() + std::ptrdiff_t(taken_), m, dst);
        taken_ += m;
        moved_ += m;
        return m;
    }

    std::vector<std::uint8_t> in;

private:
    std::vector<std::uint8_t> out_;
    std::size_t limit_;
    // Bytes moved in either direction, counted against limit_.
    std::size_t moved_ = 0;
    // Read position in out_; kept apart from moved_, which also grows when the drive sends.
    std::size_t taken_ = 0;
};

// Gives the form the tests compare with: the key without padding, the two codes as two upper-case
// hex digits, so {6, 0x29, 0} becomes 6/29/00.
inline std::string sense_text(const Sense& s)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X/%02X/%02X", s.key, s.asc, s.ascq);
    return buf;
}

// What one command led to. A command that never completed keeps the defaults, good status and
// sense 0/00/00 included, so status and sense mean something only when completed is true; good()
// checks both.
struct Answer {
    bool completed = false;  // false: the command never completed, or was lost
    ScsiStatus status = ScsiStatus::good;
    std::size_t bytes_moved = 0;
    std::string sense = "0/00/00";
    std::vector<std::uint8_t> data;
    // The duration begin announced; it stays 0 when begin gave none.
    micros took_us = 0;

    bool good() const { return completed && status == ScsiStatus::good; }
};

class DriveTest : public ::testing::Test {
protected:
    // One folder of the test's own, made afresh: a parameterised test's
    // names ("Cases/PowerUpTest.name/0") hold '/', which would make folders
    // within folders.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "korva-" + std::string(info->test_suite_name()) + "-" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
        dir_ = pattern;
        path = (dir_ / "korva.drive").string();
    }
    void TearDown() override
    {
        drive.reset();
        std::filesystem::remove_all(dir_);
    }

    // A factory-fresh drive with those options, powered up.
    void make(const FactoryOptions& options = {})
    {
        drive.reset();  // it holds the image
        std::string error;
        ASSERT_TRUE(save_image(path, factory_image(options), error)) << error;
        reopen();
    }
    void reopen()
    {
        // The old drive must be gone before open, since an image already held for writing is
        // refused as in use, even within the same process.
        drive.reset();
        std::string error;
        drive = KorvaDrive::open(path, clock, bus, error);
        ASSERT_TRUE(drive) << error;
        // The bus is given a plain pointer, so each new drive has to be attached again.
        bus.attach(0, drive.get());
    }
    // Reads the image from disk and not from the drive's memory, so a check on it also proves that
    // the change was saved. It works while the drive is open.
    DriveImage stored() const
    {
        DriveImage image;
        std::string error;
        EXPECT_TRUE(load_image(path, image, error)) << error;
        return image;
    }

    // Issues one command, lets its time pass and takes its end; the sense
    // is fetched as the adapter's automatic request sense would.
    Answer exec(std::initializer_list<std::uint8_t> cdb, std::vector<std::uint8_t> out = {}, std::size_t limit = 65536)
    {
        ScsiCommand cmd;
        std::copy(cdb.begin(), cdb.end(), cmd.cdb.begin());
        cmd.cdb_length = std::uint8_t(cdb.size());
        Answer a;
        const std::optional<micros> d = drive->begin(cmd);
        if (!d) {
            // No duration means the command will not complete. The bench lets 200 s pass, runs
            // what falls due and returns the untouched Answer.
            clock.advance_to(clock.now_us() + 200 * us_per_s);
            clock.run_due();
            return a;
        }
        a.took_us = *d;
        // The command's time passes before finish, so events due in between, such as a fault's,
        // take effect first.
        clock.advance_to(clock.now_us() + *d);
        clock.run_due();
        VectorPhase phase(std::move(out), limit);
        // The data move here, not in begin. No completion means the command was lost on the way.
        const std::optional<Completion> c = drive->finish(cmd, phase);
        if (!c)
            return a;
        a.completed = true;
        a.status = c->status;
        a.bytes_moved = c->bytes_moved;
        a.data = std::move(phase.in);
        if (a.status == ScsiStatus::check_condition) {
            // Fetched at once, before another command can replace it. In fixed-format sense data
            // the key is the low half of byte 2 and the two codes are bytes 12 and 13.
            const std::vector<std::uint8_t> s = drive->request_sense(18);
            a.sense = sense_text({std::uint8_t(s[2] & 0x0F), s[12], s[13]});
        }
        return a;
    }

    // The first command after power-up meets the unit attention.
    void take_attention()
    {
        const Answer a = exec({0, 0, 0, 0, 0, 0});
        ASSERT_EQ(a.sense, "6/29/00");
    }
    // The level goes in byte 2 and the five key bytes in bytes 4 to 8; another key can be passed
    // in to try a wrong one.
    Answer security(std::uint8_t level, AccessKey key = factory_access_key)
    {
        return exec({0xEC, 0, level, 0, key[0], key[1], key[2], key[3], key[4], 0});
    }
    // Byte 1 selects the direction, 0 here and 1 in write_eeprom. The address goes high byte
    // first, so 0x0141 is sent as 01 41.
    Answer read_eeprom(std::uint16_t address)
    {
        return exec({0xED, 0, std::uint8_t(address >> 8), std::uint8_t(address), 1, 0, 0, 0, 0, 0});
    }
    Answer write_eeprom(std::uint16_t address, std::uint8_t value)
    {
        return exec({0xED, 1, std::uint8_t(address >> 8), std::uint8_t(address), value, 0, 0, 0, 0, 0});
    }
    // count is in sectors of 512 bytes: the 64 some tests ask for make 32768 bytes, within exec's
    // default limit of 65536.
    Answer read_sectors(TrackAddress t, std::uint8_t count)
    {
        return exec({0xE8, 0, 0, t.cylinder, t.head, 0, 0, 0x4F, count, 0});
    }
    Answer write_sectors(TrackAddress t, std::uint8_t count, std::vector<std::uint8_t> data)
    {
        return exec({0xEA, 0, 0, t.cylinder, t.head, 0, 0, 0x4F, count, 0}, std::move(data));
    }
    // Same opcode as write_sectors; CFh in byte 7 and a count of 0 make the difference, and no
    // data are sent.
    Answer format_track(TrackAddress t) { return exec({0xEA, 0, 0, t.cylinder, t.head, 0, 0, 0xCF, 0, 0}); }
    // length is what the command announces, in three bytes, high one first: 65536 goes out as 01
    // 00 00. It is independent of how much code is supplied.
    Answer download(std::uint8_t mode, std::uint8_t id, std::vector<std::uint8_t> code, std::uint32_t length)
    {
        return exec(
            {0x3B, mode, id, 0, 0, 0, std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length), 0},
            std::move(code));
    }
    // The allocation length fills bytes 7 and 8; the default is the largest they can hold.
    Answer read_defect_data(std::uint8_t byte2 = 0x1E, std::uint16_t allocation = 0xFFFF)
    {
        return exec({0x37, 0, byte2, 0, 0, 0, 0, std::uint8_t(allocation >> 8), std::uint8_t(allocation), 0});
    }
    // Runs code sent with WRITE BUFFER mode 04h and takes its unit attention.
    void run_code()
    {
        ASSERT_TRUE(download(0x04, 0x10, std::vector<std::uint8_t>(4096, 0xC3), 65536).good());
        ASSERT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "6/3F/01");
    }

    Scheduler clock{ClockMode::virtual_time};
    ScsiBus bus{clock};
    std::unique_ptr<KorvaDrive> drive;
    std::string path;
    const std::filesystem::path& folder() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace bench::testing
