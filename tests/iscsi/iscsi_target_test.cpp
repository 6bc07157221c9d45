// The bench with a real SCSI target at the drive's ID: tgtd, started around
// this binary by with_tgtd.py, which names it in the environment.  The
// utility's own code runs on the PC, as in a run of the bench.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/drive/faults.h"
#include "bench/made_rig.h"
#include "bench/rig.h"
#include "bench/script/script.h"
#include "bench/script/script_runner.h"
#include "bench/scsi/iscsi_target.h"
#include "buffers/buffers.h"
#include "drive/completion.h"
#include "drive/security_access.h"
#include "hostadapter/commands.h"
#include "hostadapter/discovery.h"
#include "hostadapter/engine.h"
#include "hostadapter/status.h"
#include "run/drive_selection.h"
#include "utility/adapter_rig.h"

namespace bench {
namespace {

// An unset variable reads as empty text, since a std::string must not be built from a null
// pointer. Callers can then test empty(), or let atoi turn it into 0.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A file that cannot be opened reads as empty text, so a missing trace shows as a failed search in
// the test and not as an exception here.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process ID keeps parallel runs apart and the counter keeps calls apart, as in
// quorvex-iscsi-4242-1.lun and then quorvex-iscsi-4242-2.trace. This only picks the name and
// clears a leftover; creating and removing the file is up to the caller.
std::string scratch_path(const std::string& what)
{
    static int made = 0;
    const auto path = std::filesystem::temp_directory_path() /
                      ("quorvex-iscsi-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + what);
    std::filesystem::remove(path);
    return path.string();
}

// Returns the raw status of system(), where 0 means that tgtadm succeeded. Its output is
// discarded, so this value is the only sign of a failure.
int tgtadm(const std::string& args)
{
    return std::system(("tgtadm -C " + env("TGT_CONTROL_PORT") + " --lld iscsi " + args + " >/dev/null 2>&1").c_str());
}

// A target of the test's own, on the tgtd of the run, that the test may
// take away; gone again when the test ends.  `unit` adds to the LUN's making (a device type), `params` sets its
// parameters (tgtadm's --params).
struct OwnTarget {
    // The steps build on each other: the target, then its LUN on the backing file, then the LUN's
    // parameters. The bind comes last because it opens the target to initiators, which must not
    // find it half made. The checks are EXPECT because the ASSERT macros return from the function
    // and cannot be used in a constructor.
    explicit OwnTarget(int number, const std::string& unit = {}, const std::string& params = {})
        : tid(std::to_string(number)), iqn(env("TGT_IQN") + "-own" + this->tid), backing(scratch_path(".lun"))
    {
        std::ofstream(backing).close();
        // Sets the length to 64 MiB (64 << 20 bytes) without writing any data.
        std::filesystem::resize_file(backing, 64 << 20);
        EXPECT_EQ(tgtadm("--op new --mode target --tid " + this->tid + " -T " + iqn), 0);
        EXPECT_EQ(tgtadm("--op new --mode logicalunit --tid " + this->tid + " --lun 1 " + unit + " -b " + backing), 0);
        if (!params.empty()) {
            EXPECT_EQ(tgtadm("--op update --mode logicalunit --tid " + this->tid + " --lun 1 --params " + params), 0);
        }
        EXPECT_EQ(tgtadm("--op bind --mode target --tid " + this->tid + " -I ALL"), 0);
    }
    ~OwnTarget()
    {
        // A test may have taken the target away already; the second delete then fails without
        // effect, as take_away ignores the result. The target goes before the file that backs it.
        take_away();
        std::filesystem::remove(backing);
    }
    std::string url() const { return "iscsi://" + env("TGT_PORTAL") + "/" + iqn + "/1"; }
    // The force flag lets the target go while the bench is still logged in to it, which is the
    // case these tests are after.
    void take_away() { tgtadm("--op delete --mode target --force --tid " + tid); }

    // The order counts: members are initialised as declared, and iqn is built from tid.
    std::string tid, iqn, backing;
};

// A pdu_proxy.py of the test's own on the loopback, between the bench and
// the run's tgtd, changing the unit's answers as `mode` says.
struct Proxy {
    // Starts the proxy as a child process with its standard output on a pipe and takes the port
    // from the first line it prints. The read blocks until that line comes, so once the
    // constructor is done the port is known or the check has failed.
    explicit Proxy(const std::string& mode)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid = ::fork();
        // After a failed execl, _exit ends the child at once; otherwise it would go on as a second
        // copy of the test program.
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(TEST_PYTHON, TEST_PYTHON, PDU_PROXY, env("TGT_PORTAL").c_str(), mode.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its own copy of the write end, so a child that dies early gives
        // fgets an end of file and not an endless wait. The port then stays 0 and the check below
        // reports it.
        if (std::FILE* f = ::fdopen(out[0], "r")) {
            char line[32] = {};
            if (std::fgets(line, sizeof line, f))
                port = std::atoi(line);
            std::fclose(f);
        }
        EXPECT_GT(port, 0) << "the proxy did not start";
    }
    ~Proxy()
    {
        // The guard matters because kill with the initial -1 would signal every process it is
        // allowed to reach. The waitpid reaps the child, so that no zombie stays for the rest of
        // the run.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::string url() const { return "iscsi://127.0.0.1:" + std::to_string(port) + "/" + env("TGT_IQN") + "/1"; }

    pid_t pid = -1;
    int port = 0;
};

// A rig whose drive ID 0 holds the real target at `url`.
struct RealBench {
    explicit RealBench(const std::string& url = env("QUORVEX_TARGET"), bool share = false)
    {
        EXPECT_FALSE(url.empty()) << "run this under tests/iscsi/with_tgtd.py";
        RigOptions o;
        o.target_url = url;
        o.share = share;
        o.trace_path = trace_path;
        rig = Rig::make(o, rig_error);
    }
    ~RealBench() { std::filesystem::remove(trace_path); }
    // Runs body after start-up as the utility does it: adapter ready, target
    // 0, the 120-second time-out, the mode not yet known.
    // `script` (bench script steps) operates the bench meanwhile.
    ProgramEnd run(const std::function<void()>& body, const std::string& script = {})
    {
        std::vector<ScriptStep> steps;
        std::string error;
        EXPECT_TRUE(parse_script(script, steps, error)) << error;
        ScriptRunner runner(std::move(steps));
        if (!script.empty())
            rig->set_operator(&runner);
        const ProgramEnd end = rig->run([&] {
            reset_utility_globals();
            ROMRAMMODE = 0;
            busyflag = 0;
            EXPECT_EQ(initAHA(), 0);
            settargID(0);
            set_timeout(120);
            body();
        });
        rig->set_operator(nullptr);
        return end;
    }
    const std::string& transcript() { return rig->pc().video().transcript(); }
    // The trace as the run left it, renamed into place.
    std::string trace()
    {
        std::string error;
        EXPECT_TRUE(rig->close_trace(error)) << error;
        return read_file(trace_path);
    }

    std::string trace_path = scratch_path(".trace");
    std::string rig_error;  // why the rig could not be built
    std::unique_ptr<Rig> rig;
};

// The return value only tells whether the command could be issued. How the unit answered is read
// afterwards with get_host_status and get_targ_status.
int16_t test_unit_ready() { return exec6(0, 0, 0, 0, 0, 0); }

// The unit attentions a real unit has pending at the start (the new session's
// and the start-up bus reset's), taken as the utility's drive selection takes
// them: TEST UNIT READY until one is good, three at most.
void take_unit_attentions()
{
    // A unit with nothing pending ends this on the first command. If the third answer is still not
    // good, nothing is reported here, and the test's own checks have to show it.
    for (int i = 0; i < 3; ++i)
        if (test_unit_ready() == 0 && get_host_status(19) == 0 && get_targ_status(19) == 0)
            return;
}

// The repeat-once issue of the utility's drive operations, then its verdict.
int issue_and_judge(const std::vector<std::uint8_t>& c)
{
    // Gives -1 when a command cannot be issued, 0 when the first answer is good, and otherwise the
    // verdict of check_returncodes on the second answer. The first answer's sense is therefore
    // never judged. The command must hold at least ten bytes, since they are passed on by index.
    auto issue = [&] { return exec10(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]); };
    if (issue() != 0)
        return -1;
    if (get_host_status(19) == 0 && get_targ_status(19) == 0)
        return 0;
    if (issue() != 0)
        return -1;
    return check_returncodes(19);
}

std::size_t count(const std::string& text, const std::string& what)
{
    // The search moves on by one character after a match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Runs the utility's mode check and then each vendor command through issue_and_judge, keeping
// verdicts and sense for checks after the run. Each command is refused twice, but the message is
// expected once per command, because only the second answer is judged: nine commands, nine
// messages.
TEST(RealTarget, the_mode_check_finds_a_ready_disk_and_vendor_commands_are_refused_in_the_utilitys_words)
{
    RealBench b;
    uint8_t mode = 0;
    std::vector<int> verdicts;
    std::vector<std::array<uint8_t, 2>> senses;
    const std::vector<std::vector<std::uint8_t>> refused = {
        {0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0},                    // FORMAT RESERVED AREAS
        {0xE8, 0, 0, 2, 1, 0, 0, 0x4F, 4, 0},                 // READ RESERVED SECTORS
        {0xEA, 0, 0, 2, 1, 0, 0, 0x4F, 4, 0},                 // WRITE RESERVED SECTORS
        {0xEA, 0, 0, 2, 1, 0, 0, 0xCF, 0, 0},                 // the same, formatting a track
        {0xEC, 0, 0x11, 0, 0x5A, 0xA5, 0x3C, 0xC3, 0x69, 0},  // SECURITY ACCESS
        {0xED, 0x00, 0x00, 0x41, 0x01, 0, 0, 0, 0, 0},        // READ EEPROM
        {0xED, 0x01, 0x00, 0x41, 0x04, 0, 0, 0, 0, 0},        // WRITE EEPROM
        {0x37, 0, 0x1E, 0, 0, 0, 0, 0xFF, 0xFF, 0},           // READ DEFECT DATA
        {0x3B, 0x05, 0x15, 0, 0, 0, 0x00, 0x80, 0x00, 0},     // WRITE BUFFER
    };
    b.run([&] {
        // Pending unit attentions have to go first, or the mode check could meet one of them in
        // place of the disk's answer.
        take_unit_attentions();
        check_mode();
        mode = ROMRAMMODE;
        setbuffer('A');
        setbufferstart(0);
        for (const auto& c : refused) {
            verdicts.push_back(issue_and_judge(c));
            // Copied inside the loop because these variables are shared and the next command may
            // change them.
            senses.push_back({sensekey, sensecode});
        }
    });
    EXPECT_EQ(mode, RAM);
    // Has to stop the test when it fails: the loop below indexes verdicts and senses up to the
    // size of refused.
    ASSERT_EQ(verdicts.size(), refused.size());
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_EQ(verdicts[i], 1) << "opcode " << int(refused[i][0]);
        EXPECT_EQ(senses[i][0], 0x05) << "opcode " << int(refused[i][0]);
        EXPECT_EQ(senses[i][1], 0x20) << "opcode " << int(refused[i][0]);
    }
    EXPECT_EQ(count(b.transcript(), "\nSecurity Access violation ... Or Invalid Command\n"
                                    "or check that on older drives that the MFG jumper is removed.\n"),
              refused.size());
    // This refusal has a message of its own, so the general status lines, as in the next test,
    // must not appear.
    EXPECT_EQ(b.transcript().find("Host status"), std::string::npos);
    const std::string trace = b.trace();
    // Bytes 4 to 8 of SECURITY ACCESS are masked in the trace, one pair of asterisks for each. The
    // check after this one makes sure that the first two of them do not turn up anywhere else in
    // it.
    EXPECT_NE(trace.find("cdb=EC 00 11 00 ** ** ** ** ** 00 check condition sense=05/20/00"), std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("5A A5"), std::string::npos);
}

TEST(RealTarget, sense_comes_as_the_unit_sent_it)
{
    // tgt takes FORMAT UNIT but refuses a list without FmtData: 05/24/00.
    RealBench b;
    int verdict = -1;
    std::array<uint8_t, 3> sense{};
    b.run([&] {
        test_unit_ready();
        busyflag = 1;
        // Bytes 2 and 3 announce a list of 0x0008 bytes. With the 4-byte header itself that makes
        // 12, the count in the trace line below.
        bufb[0] = 0x00;
        bufb[1] = 0x06;
        bufb[2] = 0x00;
        bufb[3] = 0x08;
        setbuffer('B');
        setbufferstart(0);
        // Issued twice, like the utility's repeat-once issue. The TEST UNIT READY takes one unit
        // attention, and the first issue may still meet another, so only the second answer is
        // judged.
        exec6(0x04, 0x06, 0x03, 0, 0, 0);
        exec6(0x04, 0x06, 0x03, 0, 0, 0);
        verdict = check_returncodes(19);
        sense = {get_sensekey(19), get_sensecode(19), get_sensebyte14(19)};
    });
    EXPECT_EQ(verdict, 1);
    EXPECT_EQ(sense[0], 0x05);
    EXPECT_EQ(sense[1], 0x24);
    // Host status 00 beside target status 02 means that the transfer itself went well and the unit
    // refused the command.
    EXPECT_NE(b.transcript().find("\nHost status = 00, target status = 02"
                                  "\nSensekey = 05, sensecode = 24, sensebyte14 = 00\n"),
              std::string::npos)
        << b.transcript();
    // The header and the 8 bytes of the list it announces went out.
    EXPECT_NE(b.trace().find("FORMAT UNIT            cdb=04 06 03 00 00 00 check condition sense=05/24/00 "
                             "(ILLEGAL REQUEST: invalid field in cdb) bytes=12\n"),
              std::string::npos)
        << b.trace();
}

TEST(RealTarget, inquiry_data_lands_in_the_buffer_and_its_strings_in_the_trace)
{
    // Three INQUIRY commands differ only in their allocation length: 36, 255 and 0. No unit
    // attentions are taken first, because a SCSI unit answers INQUIRY even while one is pending.
    RealBench b;
    std::string vendor, product;
    uint8_t host = 0xFF, target = 0xFF;
    std::size_t full_length = 0;
    b.run([&] {
        // The fill makes old buffer contents unable to pass for the unit's strings.
        std::memset(bufa, 0xEE, 64);
        setbuffer('A');
        setbufferstart(0);
        exec6(0x12, 0, 0, 0, 36, 0);
        host = get_host_status(19);
        target = get_targ_status(19);
        // INQUIRY data hold the vendor in bytes 8 to 15 and the product in bytes 16 to 31, padded
        // with spaces. The checks compare the padding too, while the trace shows the strings
        // without it.
        vendor.assign(reinterpret_cast<const char*>(bufa + 8), 8);
        product.assign(reinterpret_cast<const char*>(bufa + 16), 16);
        // Room for 255: the unit sends what it has, and says so.
        exec6(0x12, 0, 0, 0, 0xFF, 0);
        // Byte 4 counts the bytes that follow it, so the five up to and including it are added: 31
        // there would mean 36 in all.
        full_length = std::size_t(bufa[4]) + 5;
        // Allocation 0: sent without a data phase, answered without data.
        exec6(0x12, 0, 0, 0, 0, 0);
    });
    EXPECT_EQ(host, 0);
    EXPECT_EQ(target, 0);
    EXPECT_EQ(vendor, "IET     ");
    EXPECT_EQ(product, "VIRTUAL-DISK    ");
    const std::string trace = b.trace();
    EXPECT_NE(trace.find("id=0 iSCSI target " + env("QUORVEX_TARGET") +
                         ": device type 00h (direct access) vendor \"IET\" product \"VIRTUAL-DISK\""),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("INQUIRY                cdb=12 00 00 00 24 00 good bytes=36 (vendor \"IET\" product "
                         "\"VIRTUAL-DISK\" revision \"0001\")\n"),
              std::string::npos)
        << trace;
    // A length strictly between 36 and 255 shows that the byte count in the trace is what the unit
    // sent, and neither the first command's length nor the room allowed.
    ASSERT_GT(full_length, 36u);
    ASSERT_LT(full_length, 255u);
    EXPECT_NE(trace.find("cdb=12 00 00 00 FF 00 good bytes=" + std::to_string(full_length) +
                         " (vendor \"IET\" product \"VIRTUAL-DISK\" revision \"0001\")\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("INQUIRY                cdb=12 00 00 00 00 00 good bytes=0\n"), std::string::npos) << trace;
}

TEST(RealTarget, a_command_whose_direction_is_not_known_is_answered_here_and_not_sent)
{
    // READ CAPACITY: tgt would answer it GOOD with 8 bytes.
    RealBench b;
    // Target status, sense key and code, as the utility reads them.
    std::array<uint8_t, 3> answer{};
    b.run([&] {
        test_unit_ready();
        setbuffer('A');
        setbufferstart(0);
        exec10(0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        answer = {get_targ_status(19), get_sensekey(19), get_sensecode(19)};
    });
    // This is CHECK CONDITION with ILLEGAL REQUEST and an invalid operation code, the same answer
    // as from a unit that does not know the command. Only the note in the trace tells that the
    // bench made it.
    EXPECT_EQ(answer, (std::array<uint8_t, 3>{0x02, 0x05, 0x20}));
    EXPECT_NE(b.trace().find("cdb=25 00 00 00 00 00 00 00 00 00 check condition sense=05/20/00 (ILLEGAL REQUEST: "
                             "invalid command operation code) bytes=0 (made here: not sent, the command's data "
                             "direction is not known)\n"),
              std::string::npos)
        << b.trace();
}

TEST(RealTarget, a_target_gone_before_drive_selection_is_a_selection_time_out_and_the_utility_asks_again)
{
    OwnTarget own(11);
    RealBench b(own.url());
    const ProgramEnd end = b.run(
        [&] {
            own.take_away();
            select_drive();
        },
        "expect \"or escape to exit \"\nsend 0\nexpect \"enter drive ID again \"\nsend <ESC>\n");
    EXPECT_TRUE(end.exited);
    EXPECT_NE(b.transcript().find("\n\aSelection timeout on third test unit ready with drive ID 0"
                                  "\nHit escape to exit; or enter drive ID again "),
              std::string::npos)
        << b.transcript();
    const std::string trace = b.trace();
    EXPECT_NE(trace.find("iSCSI connection to " + own.url() + " lost at "), std::string::npos) << trace;
    EXPECT_NE(
        trace.find("TEST UNIT READY        cdb=00 00 00 00 00 00 selection timeout bytes=0 (iSCSI: connection to " +
                   own.url() + " lost at "),
        std::string::npos)
        << trace;
    // The first of the three is answered with the unit attention the bench's
    // reservation met at start.
    EXPECT_NE(trace.find("(not sent: the unit attention the unit gave the bench's own command)"), std::string::npos)
        << trace;
    EXPECT_EQ(count(trace, "selection timeout"), 2u) << trace;
    EXPECT_NE(b.rig->real_target()->lost().find("connection to " + own.url() + " lost at "), std::string::npos);
}

TEST(RealTarget, a_target_gone_before_the_exit_reset_ends_in_the_utilitys_power_cycle_question)
{
    OwnTarget own(12);
    RealBench b(own.url());
    const ProgramEnd end = b.run(
        [&] {
            test_unit_ready();
            own.take_away();
            do_reset();
        },
        "expect \"when drive is ready\"\nsend <ESC>\n");
    EXPECT_TRUE(end.exited);
    EXPECT_NE(b.transcript().find("\nSelection timeout after reset; hit escape to exit, or"
                                  "\n power drive off, [possibly install J6,9-10], power drive on again,"
                                  "\n and hit a key when drive is ready"),
              std::string::npos)
        << b.transcript();
    const std::string trace = b.trace();
    EXPECT_NE(trace.find("bus reset (adapter)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("iSCSI connection to " + own.url() + " lost at "), std::string::npos) << trace;
    EXPECT_NE(trace.find(": LOGICAL UNIT RESET: "), std::string::npos) << trace;
    EXPECT_EQ(count(trace, "selection timeout"), 3u) << trace;
}

TEST(RealTarget, data_for_a_unit_that_went_away_is_a_selection_time_out_and_the_bench_lives_on)
{
    OwnTarget own(13);
    RealBench b(own.url());
    // Neither start value is the expected status, so a command that never ran cannot pass.
    std::array<uint8_t, 2> host{0xFF, 0xFF};
    b.run([&] {
        test_unit_ready();
        own.take_away();
        // Long enough for the unit's close to arrive before the data goes.
        ::usleep(200000);
        setbuffer('A');
        setbufferstart(0);
        // Bytes 6 to 8 give the length, 0x010000 or 65536 bytes. The first command may find the
        // loss while its data go out; the second starts on a connection known to be lost. Both
        // must give the same status.
        exec10(0x3B, 0x05, 0x10, 0, 0, 0, 0x01, 0x00, 0x00, 0);
        host[0] = get_host_status(19);
        exec10(0x3B, 0x05, 0x10, 0, 0, 0, 0x01, 0x00, 0x00, 0);
        host[1] = get_host_status(19);
    });
    // 0x11 is the host status of a selection time-out. Getting here is part of the test: writing
    // to a connection that the other end has closed can raise SIGPIPE, which by default ends the
    // process.
    EXPECT_EQ(host[0], 0x11);
    EXPECT_EQ(host[1], 0x11);
    EXPECT_NE(
        b.trace().find("WRITE BUFFER           cdb=3B 05 10 00 00 00 01 00 00 00 selection timeout bytes=0 (iSCSI: "),
        std::string::npos)
        << b.trace();
}

// tgtd stopped (SIGSTOP) from now until `ms` have passed, on a thread of its
// own while the program waits; continued at the latest when this ends.
struct StoppedTarget {
    explicit StoppedTarget(int ms) : pid(pid_t(std::atoi(env("TGTD_PID").c_str())))
    {
        EXPECT_GT(pid, 0) << "run this under tests/iscsi/with_tgtd.py";
        if (pid <= 0)
            return;
        ::kill(pid, SIGSTOP);
        waker = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ::kill(pid, SIGCONT);
        });
    }
    ~StoppedTarget()
    {
        if (waker.joinable())
            waker.join();
    }
    pid_t pid;
    std::thread waker;
};

TEST(RealTarget, a_slow_unit_is_waited_for_as_long_as_the_utilitys_time_out_and_only_outliving_it_is_a_time_out)
{
    // The back end's own bound (its resets, its own commands) is short; the
    // utility's time-out alone decides how long a command may take.
    RigOptions o;
    o.target_url = env("QUORVEX_TARGET");
    o.answer_wait = std::chrono::milliseconds(300);
    o.trace_path = scratch_path(".trace");
    const std::unique_ptr<Rig> made = made_rig(o);
    ASSERT_TRUE(made);
    Rig& rig = *made;
    std::array<uint8_t, 2> late{0xFF, 0xFF};
    rig.run([&] {
        reset_utility_globals();
        EXPECT_EQ(initAHA(), 0);
        settargID(0);
        set_timeout(120);
        take_unit_attentions();
        {
            StoppedTarget stopped(1000);
            test_unit_ready();
        }
        late = {get_host_status(19), get_targ_status(19)};
        // A time-out of about 2 s, and a unit stopped for longer: the
        // utility's time-out message, as the modelled drive's time-out gives it.
        set_timeout(1);
        StoppedTarget stopped(3000);
        set_security_access_rom();
    });
    EXPECT_EQ(late, (std::array<uint8_t, 2>{0x00, 0x00}));
    EXPECT_TRUE(rig.real_target()->lost().empty()) << rig.real_target()->lost();
    const std::string said = rig.pc().video().transcript();
    EXPECT_NE(said.find("Timeout issuing security access command: exiting QUORVEX\n"), std::string::npos) << said;
    std::string why;
    EXPECT_TRUE(rig.close_trace(why)) << why;
    const std::string trace = read_file(o.trace_path);
    EXPECT_NE(trace.find("cdb=EC 00 11 00 ** ** ** ** ** 00 timed out bytes=0\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("selection timeout"), std::string::npos) << trace;
    std::filesystem::remove(o.trace_path);

    // The modelled drive's own time-out, for the same command.
    const std::string image = scratch_path(".drive");
    RigOptions m;
    m.drive_image = image;
    std::string error;
    ASSERT_TRUE(parse_fault("op=ec,do=timeout", m.faults.emplace_back(), error)) << error;
    const std::unique_ptr<Rig> modelled_rig = made_rig(m);
    ASSERT_TRUE(modelled_rig);
    Rig& modelled = *modelled_rig;
    modelled.run([&] {
        reset_utility_globals();
        EXPECT_EQ(initAHA(), 0);
        settargID(0);
        set_timeout(1);
        set_security_access_rom();
    });
    EXPECT_NE(modelled.pc().video().transcript().find("Timeout issuing security access command: exiting QUORVEX\n"),
              std::string::npos);
    std::string ignored;
    modelled.close_drive(ignored);
    std::filesystem::remove(image);
    std::filesystem::remove(image + ".journal");
}

// Shared by the tests below. It has the ten bytes that issue_and_judge needs, and its bytes 4 to 8
// show as asterisks in a trace.
const std::vector<std::uint8_t> security_access = {0xEC, 0, 0x11, 0, 0x5A, 0xA5, 0x3C, 0xC3, 0x69, 0};

TEST(RealTarget, descriptor_sense_reaches_the_utility_in_the_fixed_format)
{
    // With this parameter the unit sends descriptor sense, response code 72h, which holds key,
    // code and qualifier in bytes 1 to 3. Fixed format has them in bytes 2, 12 and 13, so code
    // that reads those places would find the wrong values without a conversion.
    OwnTarget own(14, {}, "sense_format=1");
    RealBench b(own.url());
    int verdict = -1;
    std::array<uint8_t, 3> sense{};
    b.run([&] {
        take_unit_attentions();
        setbuffer('A');
        setbufferstart(0);
        verdict = issue_and_judge(security_access);
        sense = {get_sensekey(19), get_sensecode(19), get_sensebyte14(19)};
    });
    EXPECT_EQ(verdict, 1);
    EXPECT_EQ(sense, (std::array<uint8_t, 3>{0x05, 0x20, 0x00}));
    EXPECT_NE(b.transcript().find("\nSecurity Access violation ... Or Invalid Command\n"
                                  "or check that on older drives that the MFG jumper is removed.\n"),
              std::string::npos)
        << b.transcript();
    const std::string trace = b.trace();
    EXPECT_NE(trace.find("cdb=EC 00 11 00 ** ** ** ** ** 00 check condition sense=05/20/00 (ILLEGAL REQUEST: invalid "
                         "command operation code) bytes=0 (sense came in descriptor format, response code 72h, given "
                         "as fixed format, 70h)\n"),
              std::string::npos)
        << trace;
}

TEST(RealTarget, a_check_condition_without_sense_is_followed_by_request_sense_and_never_shows_stale_sense)
{
    // Shared: the bench's own reservation would meet the unit attention first.
    Proxy proxy("strip-sense");
    RealBench b(proxy.url(), true);
    // Each check condition's status and sense key, after a command answered
    // here with 05/20/00: the sense a CCB would still hold.
    std::array<std::array<uint8_t, 2>, 2> seen{};
    b.run([&] {
        setbuffer('A');
        setbufferstart(0);
        const auto after_made_here = [&](const std::function<void()>& command, std::array<uint8_t, 2>& into) {
            exec10(0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0);
            ASSERT_EQ(get_sensekey(19), 0x05);
            command();
            into = {get_targ_status(19), get_sensekey(19)};
        };
        // The start's unit attention: tgt answers REQUEST SENSE with it too,
        // and loses that sense on the way as well.
        after_made_here([] { test_unit_ready(); }, seen[0]);
        take_unit_attentions();
        // SECURITY ACCESS refused: REQUEST SENSE then brings tgt's NO SENSE.
        after_made_here([] { issue_and_judge(security_access); }, seen[1]);
    });
    EXPECT_EQ(seen[0], (std::array<uint8_t, 2>{0x02, 0x00}));
    EXPECT_EQ(seen[1], (std::array<uint8_t, 2>{0x02, 0x00}));
    const std::string trace = b.trace();
    EXPECT_NE(trace.find("TEST UNIT READY        cdb=00 00 00 00 00 00 check condition sense=00/00/00 (NO SENSE: no "
                         "additional sense information) bytes=0 (the CHECK CONDITION came without sense, nor did "
                         "REQUEST SENSE bring any: given as NO SENSE)\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("cdb=EC 00 11 00 ** ** ** ** ** 00 check condition sense=00/00/00 (NO SENSE: no additional "
                         "sense information) bytes=0 (the CHECK CONDITION came without sense: REQUEST SENSE brought "
                         "it)\n"),
              std::string::npos)
        << trace;
}

TEST(RealTarget, data_the_unit_did_not_take_are_an_underrun_with_the_residual)
{
    Proxy proxy("short-data-out");
    RealBench b(proxy.url());
    uint8_t host = 0xFF;
    uint32_t residual = 0;
    b.run([&] {
        take_unit_attentions();
        setbuffer('A');
        setbufferstart(0);
        // 64 KB out, the direction checked, the residual asked for.
        loadccb10(0, 0x3B, 0x05, 0x10, 0, 0, 0, 0x01, 0x00, 0x00, 0);
        // The command is loaded and executed step by step, not through exec10, because these two
        // fields have to change between the loading and the execution.
        ccb[0].opcode = 0x03;
        // Set with an OR, so that the bits loadccb10 put in this byte stay.
        ccb[0].byte1 = uint8_t(ccb[0].byte1 | 0x10);
        fill_commandstring(commandstring, 1, 0);
        execute_commandstring(commandstring, 1);
        host = ccb[0].host_status;
        // After the command the length field holds the residual in three bytes, highest first: 00
        // 02 00 is 512. The trace shows the other side of the sum, 65536 - 512 = 65024 bytes
        // taken.
        residual = uint32_t(ccb[0].data_length[0]) << 16 | uint32_t(ccb[0].data_length[1]) << 8 | ccb[0].data_length[2];
    });
    // The underrun is reported as host status although the unit also answered CHECK CONDITION; the
    // trace line names both.
    EXPECT_EQ(host, 0x12);
    EXPECT_EQ(residual, 512u);
    const std::string trace = b.trace();
    EXPECT_NE(trace.find("WRITE BUFFER           cdb=3B 05 10 00 00 00 01 00 00 00 check condition, data underrun "
                         "sense=05/20/00 (ILLEGAL REQUEST: invalid command operation code) bytes=65024\n"),
              std::string::npos)
        << trace;
}

// A command given right after an answer goes out without a look at the
// socket first: one into a connection the unit closed with that answer is
// found lost by the wait for its own, a selection time-out, and the next
// command logs in again.
TEST(RealTarget, a_command_right_after_the_answer_that_closed_the_connection_is_a_selection_time_out)
{
    Proxy proxy("hang-up");
    // Shared: the bench's own reservation sends data, which would hang up.
    RealBench b(proxy.url(), true);
    std::array<uint8_t, 3> host{0xFF, 0xFF, 0xFF};
    b.run([&] {
        take_unit_attentions();
        setbuffer('A');
        setbufferstart(0);
        exec10(0x3B, 0x05, 0x10, 0, 0, 0, 0x01, 0x00, 0x00, 0);
        host[0] = get_host_status(19);
        test_unit_ready();
        host[1] = get_host_status(19);
        take_unit_attentions();
        host[2] = get_host_status(19);
    });
    EXPECT_EQ(host, (std::array<uint8_t, 3>{0x00, 0x11, 0x00}));
    const std::string trace = b.trace();
    EXPECT_NE(trace.find("TEST UNIT READY        cdb=00 00 00 00 00 00 selection timeout bytes=0 (iSCSI: connection to "),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("iSCSI logged in again to "), std::string::npos) << trace;
}

TEST(RealTarget, a_unit_that_is_not_a_disk_is_refused_at_start)
{
    OwnTarget cd(15, "--device-type cd");
    const std::string controller = "iscsi://" + env("TGT_PORTAL") + "/" + env("TGT_IQN") + "/0";
    const std::vector<std::pair<std::string, std::string>> units = {
        {controller, controller + ": device type 0Ch (storage array controller)"},
        {cd.url(), cd.url() + ": device type 05h (CD/DVD)"},
    };
    for (const auto& [url, type] : units) {
        RigOptions o;
        o.target_url = url;
        std::string error;
        EXPECT_FALSE(Rig::make(o, error)) << url;
        EXPECT_EQ(error, type + ": the bench works on a direct-access device (a disk) only");
        // The launcher: that line, and exit status 2, before anything runs.
        const std::string err = scratch_path(".err");
        const int status = std::system(("\"" + env("QUORVEX") + "\" --script /dev/null --target " + url + " 2>" + err).c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << url;
        const std::string said = read_file(err);
        EXPECT_NE(said.find(type), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        std::filesystem::remove(err);
    }
}

// What the launcher said and whether it logged in (the trace names the unit).
struct LauncherRun {
    // Stays -1 in the result when the launcher did not end normally, for example when a signal
    // ended it.
    int status = -1;
    std::string said;
    bool logged_in = false;
};

LauncherRun run_launcher(const std::string& environment, const std::string& options)
{
    const std::string err = scratch_path(".err"), trace = scratch_path(".trace"), script = scratch_path(".script");
    // The only step waits for the utility's first pause, so a run that logs in gets that far and
    // needs no keys.
    std::ofstream(script) << "expect \"Hit a key to continue \"\n";
    LauncherRun r;
    // The environment text stands before the command, so the shell sets the variable for this one
    // run and not for the test program.
    const std::string command = environment + " \"" + env("QUORVEX") + "\" --script " + script + " --trace " + trace +
                                " " + options + " 2>" + err;
    const int status = std::system(command.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Error output and trace are joined, so that one search for the password covers both. The
    // login is looked for in the trace alone.
    r.said = read_file(err) + read_file(trace);
    r.logged_in = read_file(trace).find("iSCSI target ") != std::string::npos;
    for (const std::string& path : {err, trace, script})
        std::filesystem::remove(path);
    return r;
}

TEST(RealTarget, a_chap_password_comes_from_the_environment_or_a_file_a_missing_one_is_named_and_one_in_the_url_warned_of)
{
    OwnTarget own(16);
    ASSERT_EQ(tgtadm("--op new --mode account --user bench --password Sesame-4711"), 0);
    ASSERT_EQ(tgtadm("--op bind --mode account --tid 16 --user bench"), 0);
    const std::string password_file = scratch_path(".chap");
    std::ofstream(password_file) << "Sesame-4711\n";
    const std::string portal = env("TGT_PORTAL"), path = "/" + own.iqn + "/1";
    const std::string warning = "quorvex: warning: the --target URL carries a CHAP password";
    const std::string asks = "cannot log in to " + own.iqn + " at " + portal +
                             ": the target asks for CHAP; give QUORVEX_CHAP_PASSWORD or --chap-password-file";
    const std::string refused = "cannot log in to " + own.iqn + " at " + portal +
                                ": the target refused the CHAP user name or password";
    struct Case {
        const char* what;
        std::string environment, options;
        bool logs_in, warns;
        std::string says;
    };
    const Case cases[] = {
        {"from the environment", "QUORVEX_CHAP_PASSWORD=Sesame-4711", "--target iscsi://bench@" + portal + path, true,
         false, ""},
        {"from libiscsi's variable", "LIBISCSI_CHAP_PASSWORD=Sesame-4711", "--target iscsi://bench@" + portal + path,
         true, false, ""},
        {"from a file", "", "--target iscsi://bench@" + portal + path + " --chap-password-file " + password_file,
         true, false, ""},
        {"in the URL", "", "--target iscsi://bench%Sesame-4711@" + portal + path, true, true, ""},
        {"none", "", "--target iscsi://bench@" + portal + path, false, false, asks},
        {"none, nor a user", "", "--target iscsi://" + portal + path, false, false, asks},
        {"a wrong one", "QUORVEX_CHAP_PASSWORD=Sesame-0815", "--target iscsi://bench@" + portal + path, false, false,
         refused},
        {"a file without a user", "", "--target iscsi://" + portal + path + " --chap-password-file " + password_file,
         false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LauncherRun r = run_launcher(c.environment, c.options);
        EXPECT_EQ(r.logged_in, c.logs_in) << r.said;
        EXPECT_EQ(r.status == 2, !c.logs_in) << r.said;
        EXPECT_EQ(count(r.said, warning), c.warns ? 1u : 0u) << r.said;
        EXPECT_EQ(r.said.find("Sesame"), std::string::npos) << r.said;
        EXPECT_NE(r.said.find(c.says), std::string::npos) << r.said;
    }
    tgtadm("--op delete --mode account --user bench");
    std::filesystem::remove(password_file);
}

// The bench's own trace lines for its reservation, as a unit that has
// persistent reservations answers them.
const std::string registers = "iSCSI the bench's own command PERSISTENT RESERVE OUT, REGISTER AND IGNORE EXISTING KEY: ";
const std::string reserves = "iSCSI the bench's own command PERSISTENT RESERVE OUT, RESERVE (exclusive access): good\n";
const std::string releases = "iSCSI the bench's own command PERSISTENT RESERVE OUT, RELEASE: good\n";
const std::string unregisters = "iSCSI the bench's own command PERSISTENT RESERVE OUT, REGISTER AND IGNORE EXISTING KEY "
                                "(key 0: unregister): good\n";

TEST(RealTarget, one_bench_per_unit_a_second_ends_at_once_while_the_first_holds_it_and_share_works_beside_it)
{
    OwnTarget own(17);
    const std::string in_use = "unit " + own.url() + " in use by another initiator";
    auto first = std::make_unique<RealBench>(own.url());
    ASSERT_TRUE(first->rig) << first->rig_error;
    {
        RigOptions o;
        o.target_url = own.url();
        std::string error;
        EXPECT_FALSE(Rig::make(o, error));
        EXPECT_EQ(error, in_use);
    }
    // The launcher: that line, status 2, nothing run.
    const LauncherRun refused = run_launcher("", "--target " + own.url());
    EXPECT_EQ(refused.status, 2) << refused.said;
    EXPECT_EQ(refused.said.rfind("quorvex: " + in_use + "\n", 0), 0u) << refused.said;
    EXPECT_FALSE(refused.logged_in) << refused.said;
    // --share takes no reservation: the bench starts beside the holder.
    const LauncherRun shared = run_launcher("", "--share --target " + own.url());
    EXPECT_TRUE(shared.logged_in) << shared.said;
    EXPECT_NE(shared.status, 2) << shared.said;
    EXPECT_EQ(shared.said.find("PERSISTENT RESERVE"), std::string::npos) << shared.said;

    // The unit attention the reservation met reaches the utility's first
    // command, as the unit would have given it; the utility sees none of the
    // bench's own commands.
    std::array<uint8_t, 2> first_answer{};
    first->run([&] {
        test_unit_ready();
        first_answer = {get_targ_status(19), get_sensekey(19)};
        take_unit_attentions();
    });
    EXPECT_EQ(first_answer, (std::array<uint8_t, 2>{0x02, 0x06}));
    first->rig->close_target();
    const std::string trace = first->trace();
    EXPECT_NE(trace.find(registers), std::string::npos) << trace;
    EXPECT_NE(trace.find(reserves), std::string::npos) << trace;
    EXPECT_NE(trace.find(releases), std::string::npos) << trace;
    EXPECT_NE(trace.find(unregisters), std::string::npos) << trace;
    EXPECT_NE(trace.find("check condition sense=06/"), std::string::npos) << trace;
    EXPECT_NE(trace.find("(not sent: the unit attention the unit gave the bench's own command)"), std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("PERSISTENT RESERVE OUT    "), std::string::npos) << "a command line of the bus's";
    first.reset();
    // Let go: the next bench takes it.
    RealBench third(own.url());
    EXPECT_TRUE(third.rig) << third.rig_error;
}

TEST(RealTarget, a_headless_bench_ended_by_sigterm_lets_the_unit_go)
{
    OwnTarget own(18);
    const std::string script = scratch_path(".script"), err = scratch_path(".err"), trace = scratch_path(".trace");
    std::ofstream(script) << "wait 600\n";
    const pid_t bench = ::fork();
    if (bench == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::execl(env("QUORVEX").c_str(), "quorvex", "--script", script.c_str(), "--real-time", "--trace", trace.c_str(),
                "--target", own.url().c_str(), nullptr);
        ::_exit(127);
    }
    // Held once its trace, written as it goes, says so.
    const std::filesystem::path folder = std::filesystem::path(trace).parent_path();
    const std::string temporary_prefix = std::filesystem::path(trace).filename().string() + ".";
    bool held = false;
    for (int i = 0; i < 200 && !held; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind(temporary_prefix, 0) == 0 &&
                read_file(entry.path().string()).find(reserves) != std::string::npos)
                held = true;
        if (!held)
            ::usleep(25000);
    }
    EXPECT_TRUE(held);
    {
        RigOptions o;
        o.target_url = own.url();
        std::string error;
        EXPECT_FALSE(Rig::make(o, error));
        EXPECT_EQ(error, "unit " + own.url() + " in use by another initiator");
    }
    ::kill(bench, SIGTERM);
    int status = 0;
    ::waitpid(bench, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const std::string said = read_file(err);
    EXPECT_NE(said.find("quorvex: the bench ended by SIGTERM"), std::string::npos) << said;
    RealBench after(own.url());
    EXPECT_TRUE(after.rig) << after.rig_error;
    std::filesystem::remove(script);
    std::filesystem::remove(err);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(temporary_prefix, 0) == 0)
            std::filesystem::remove(entry.path());
}

TEST(RealTarget, a_target_that_cannot_be_reached_is_one_line_of_error)
{
    RigOptions o;
    for (const std::string& url : {std::string("iscsi://127.0.0.1:1/iqn.2026-12.quorvex.test:none/1"),
                                   "iscsi://" + env("TGT_PORTAL") + "/iqn.2026-12.quorvex.test:none/1",
                                   "iscsi://" + env("TGT_PORTAL") + "/" + env("TGT_IQN") + "/7",
                                   std::string("iscsi://user%secret@127.0.0.1"), std::string("scsi://x/y/1")}) {
        o.target_url = url;
        std::string error;
        EXPECT_FALSE(Rig::make(o, error)) << url;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
}

// tgtd killed as a crash would end it, or started again, by with_tgtd.py
// (the test's parent), which says so in TGTD_STATE.
void tgtd_to(int signal, bool up)
{
    ASSERT_EQ(::kill(::getppid(), signal), 0);
    for (int i = 0; i < 200; ++i) {
        const std::string state = read_file(env("TGTD_STATE"));
        if (up ? state != "down" && state != "failed" && !state.empty() && state != env("TGTD_PID") : state == "down")
            return;
        ::usleep(50000);
    }
    FAIL() << "tgtd did not " << (up ? "start again" : "go");
}

// The connection served as at the bench's poll points while the utility
// waits, until it is seen lost.
void serve_until_lost(Rig& rig)
{
    for (int i = 0; i < 200 && rig.real_target()->lost().empty(); ++i) {
        rig.serve_connection();
        ::usleep(10000);
    }
}

TEST(RestartedTarget, a_target_that_restarts_is_logged_in_again_reserved_again_and_its_unit_attention_reported)
{
    RealBench b;
    std::array<uint8_t, 3> down{}, back{};
    std::array<uint8_t, 2> then{};
    b.run([&] {
        take_unit_attentions();
        tgtd_to(SIGUSR1, false);
        serve_until_lost(*b.rig);
        // While it is down: the login fails, the command is a selection time-out.
        test_unit_ready();
        down = {get_host_status(19), get_targ_status(19), get_sensekey(19)};
        tgtd_to(SIGUSR2, true);
        // Back: logged in and reserved again, the unit's restart reported.
        test_unit_ready();
        back = {get_host_status(19), get_targ_status(19), get_sensekey(19)};
        take_unit_attentions();
        test_unit_ready();
        then = {get_host_status(19), get_targ_status(19)};
    });
    EXPECT_EQ(down[0], 0x11);
    EXPECT_EQ(back, (std::array<uint8_t, 3>{0x00, 0x02, 0x06}));
    EXPECT_EQ(then, (std::array<uint8_t, 2>{0x00, 0x00}));
    IscsiTarget* target = b.rig->real_target();
    EXPECT_TRUE(target->lost().empty()) << target->lost();
    ASSERT_EQ(target->drops().size(), 1u);
    const std::string& drop = target->drops()[0];
    EXPECT_EQ(drop.rfind("connection to " + target->name() + " lost at ", 0), 0u) << drop;
    EXPECT_NE(drop.find(": the target closed the connection; logging in again failed at "), std::string::npos) << drop;
    EXPECT_NE(drop.find(": the target cannot be reached: Connection refused; logged in again at "), std::string::npos)
        << drop;
    EXPECT_NE(drop.find(", the unit reserved again"), std::string::npos) << drop;
    // libiscsi's own words only in the trace, as a detail.
    EXPECT_EQ(drop.find("libiscsi"), std::string::npos) << drop;
    const std::string trace = b.trace();
    EXPECT_NE(trace.find("iSCSI connection to " + target->name() + " lost at "), std::string::npos) << trace;
    EXPECT_NE(trace.find("(libiscsi: "), std::string::npos) << trace;
    EXPECT_NE(trace.find("iSCSI logging in again to " + target->name() + " for the next command"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("iSCSI logged in again to " + target->name() + "\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(reserves, trace.find("iSCSI logged in again")), std::string::npos) << trace;
}

}  // namespace
}  // namespace bench
