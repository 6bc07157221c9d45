// The modelled PC's devices, each driven through its ports.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "bench/made_rig.h"
#include "bench/pc/interval_timer.h"
#include "bench/pc/keyboard.h"
#include "bench/pc/pc.h"
#include "bench/pc/pic.h"
#include "bench/pc/video.h"
#include "bench/rig.h"
#include "platform/platform.h"

namespace bench {
namespace {

TEST(IntervalTimer, tick_spans_follow_the_programmed_count)
{
    Scheduler clock(ClockMode::virtual_time);
    IoBus bus;
    IntervalTimer pit(bus, clock);
    int reprogrammed = 0;
    pit.on_reprogram([&] { ++reprogrammed; });
    // Count 0 = 65,536: 54,925.4 us a tick, not rounded tick by tick.
    EXPECT_EQ(pit.span_us(1), 54925);
    // Multiplying the rounded 54,925 us by 2178 would give 119,626,650, which is 873 us short. The
    // span has to be computed from the total count and rounded once.
    EXPECT_EQ(pit.span_us(2178), 119627523);  // 121 counts of 18 ticks
    // 0x34 selects counter 0 with its count sent low byte first, so the two writes to port 0x40
    // combine to 0x8000.
    bus.write(0x43, 0x34);
    bus.write(0x40, 0x00);
    bus.write(0x40, 0x80);  // 32,768: twice the rate
    // Three port writes make one notification: a half-written count must not be announced.
    EXPECT_EQ(reprogrammed, 1);
    EXPECT_EQ(pit.span_us(2), 54925);
}

// A real-time clock read late (the host busy, a sleep that overslept) gets
// every tick that came due meanwhile, and the next one stays on the grid
// counted from the start.
TEST(Pc, real_time_ticks_keep_to_their_grid_after_a_late_wake_up)
{
    Pc pc(ClockMode::real_time, {});
    Scheduler& clock = pc.scheduler();
    ASSERT_TRUE(clock.next_event_us());
    // The first event due is tick 1, so taking one span off its time gives the origin from which
    // the later ticks are measured.
    const micros start = *clock.next_event_us() - pc.timer().span_us(1);
    // Sleeps until 20 ms past the third tick without running the clock, so that at least three
    // ticks are overdue together.
    while (clock.now_us() < start + pc.timer().span_us(3) + 20 * us_per_ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The overdue events are run first and their interrupts taken next; the delivered count is
    // read only after both.
    clock.run_due();
    pc.take_interrupts();
    const std::uint64_t ticks = pc.ticks_delivered();
    // A busy host may sleep through more than three ticks, so the checks below use the number
    // actually delivered.
    EXPECT_GE(ticks, 3u);
    ASSERT_TRUE(clock.next_event_us());
    // Rescheduling from the late wake-up would push this tick at least 20 ms off the grid.
    EXPECT_EQ(*clock.next_event_us(), start + pc.timer().span_us(ticks + 1));
    EXPECT_EQ(pc.bios_ticks(), ticks);
}

// Events run by time, those due together in the order they were scheduled,
// and one that a running event schedules for now runs in the same pass; a
// cancelled one, or one cancelled by an event before it, never runs.
TEST(Scheduler, due_events_run_in_time_then_scheduling_order_and_cancelled_ones_never)
{
    Scheduler clock(ClockMode::virtual_time);
    std::string ran;
    clock.at(30, [&] { ran += 'd'; });
    const Scheduler::EventId doomed = clock.at(20, [&] { ran += 'x'; });
    clock.at(10, [&] {
        ran += 'a';
        clock.after(0, [&] { ran += 'c'; });
    });
    clock.at(10, [&] { ran += 'b'; });
    const Scheduler::EventId later = clock.at(40, [&] { ran += 'y'; });
    clock.at(30, [&] { clock.cancel(later); });
    clock.cancel(doomed);
    EXPECT_FALSE(clock.pending(doomed));
    EXPECT_TRUE(clock.pending(later));
    clock.advance_to(10);
    EXPECT_EQ(clock.run_due(), 3);
    EXPECT_EQ(ran, "abc");
    clock.advance_to(40);
    EXPECT_EQ(clock.run_due(), 2);
    EXPECT_EQ(ran, "abcd");
    EXPECT_FALSE(clock.next_event_us());
}

// A port answers for the device that claimed it last, FFh once it is let go;
// a device mapped after another was let go never answers for its ports.
TEST(IoBus, ports_answer_for_their_device_until_it_is_let_go)
{
    struct Port : IoDevice {
        explicit Port(std::uint8_t v) : value(v) {}
        std::uint8_t io_read(std::uint16_t) override { return value; }
        void io_write(std::uint16_t, std::uint8_t v) override { value = v; }
        std::uint8_t value;
    };
    IoBus bus;
    Port a(0x11), b(0x22), c(0x33);
    bus.map(0x330, 4, &a);
    bus.map(0x332, 1, &b);
    EXPECT_EQ(bus.read(0x331), 0x11);
    EXPECT_EQ(bus.read(0x332), 0x22);
    EXPECT_EQ(bus.read(0x334), 0xFF);
    bus.write(0x333, 0x44);
    EXPECT_EQ(a.value, 0x44);
    bus.unmap(&a);
    bus.map(0xFFFF, 1, &c);
    EXPECT_EQ(bus.read(0x330), 0xFF);
    EXPECT_EQ(bus.read(0x332), 0x22);
    EXPECT_EQ(bus.read(0xFFFF), 0x33);
    bus.write(0x331, 0x55);
    EXPECT_EQ(c.value, 0x33);
}

TEST(IntervalTimer, latched_count_runs_down_from_the_reload)
{
    Scheduler clock(ClockMode::virtual_time);
    IoBus bus;
    IntervalTimer pit(bus, clock);
    clock.advance_to(10000);  // 10 ms of a 54.9 ms cycle
    // 0x00 on the control port latches counter 0 without reprogramming it.
    bus.write(0x43, 0x00);
    clock.advance_to(20000);  // the latch holds the value of its moment
    const int count = bus.read(0x40) | (bus.read(0x40) << 8);
    // At 1,193,182 Hz, 10 ms is about 11,932 counts. A count taken at the time of the read, 20 ms
    // in, would be near 41,672 instead.
    EXPECT_NEAR(count, 65536 - 11932, 2);
}

TEST(InterruptControllers, secondary_line_reaches_its_vector_only_while_unmasked)
{
    IoBus bus;
    InterruptControllers pic(bus);
    pic.set_line(11, true);
    EXPECT_FALSE(pic.next_vector());  // masked at start: the request waits
    bus.write(0xA1, std::uint8_t(bus.read(0xA1) & ~0x08));
    ASSERT_TRUE(pic.next_vector());
    // The secondary's vectors start at 0x70, and input 3 makes 0x73. Asking for the vector does
    // not use it up; acknowledge() does.
    EXPECT_EQ(*pic.next_vector(), 0x73);
    pic.acknowledge();
    EXPECT_FALSE(pic.next_vector());
    // Bit 11 is the line itself and bit 2 the primary's input to which the secondary is wired.
    // Both are in service, so each controller needs its own end-of-interrupt below.
    EXPECT_EQ(pic.in_service(), 0x0804);
    bus.write(0x20, 0x20);
    bus.write(0xA0, 0x20);
    EXPECT_EQ(pic.in_service(), 0);
    pic.set_line(11, true);  // still high: no new edge, no new request
    EXPECT_FALSE(pic.next_vector());
}

TEST(Video, teletype_handles_control_characters_and_scrolls)
{
    Video v;
    for (char c : std::string("ab\bX\rZ\a"))
        v.teletype(0, std::uint8_t(c));
    // The backspace puts X over b, the carriage return puts Z over a, and the bell takes up no
    // cell.
    EXPECT_EQ(v.row_text(0, 0), "ZX");
    EXPECT_EQ(v.bells(), 1);
    // Starts on the bottom row, so that the line feed has to scroll: q moves up to row 23 while
    // the cursor stays on row 24.
    v.set_cursor(0, 24, 0);
    v.teletype(0, 'q');
    v.teletype(0, '\n');  // line feed alone keeps the column
    EXPECT_EQ(v.row_text(0, 23), "q");
    EXPECT_EQ(v.cursor(0).row, 24);
    EXPECT_EQ(v.cursor(0).col, 1);
    // The transcript keeps the characters as sent, including those overwritten on screen.
    EXPECT_EQ(v.transcript(), "ab\bX\rZ\aq\n");
}

TEST(Video, console_output_expands_tabs_and_ends_lines_with_cr_lf)
{
    Video v;
    for (char c : std::string("1.2 \t C\nx"))
        v.console_write(std::uint8_t(c));
    // The tab at column 4 runs to column 8; the blank after it puts C in column 9.
    EXPECT_EQ(v.row_text(0, 0), "1.2      C");
    // Here a line feed also returns to column 0, unlike in teletype().
    EXPECT_EQ(v.row_text(0, 1), "x");
    EXPECT_EQ(v.transcript(), "1.2 \t C\nx");
}

TEST(Video, pages_keep_their_own_text_and_cursor)
{
    Video v;
    v.set_cursor(1, 5, 5);
    v.teletype(1, 'h');
    v.teletype(0, 'm');
    EXPECT_EQ(v.row_text(1, 5), "     h");
    EXPECT_EQ(v.row_text(0, 0), "m");
    v.set_active_page(1);
    // Five empty rows, five blanks, the h and its newline make up the 12 characters compared.
    EXPECT_EQ(v.screen_text().substr(0, 12), "\n\n\n\n\n     h\n");
}

TEST(Keyboard, buffer_holds_fifteen_keys_and_the_rest_wait_their_turn)
{
    Keyboard k;
    for (int i = 0; i < 20; ++i)
        k.type(std::uint16_t(0x1E61 + i));
    // Moves typed keys into the buffer until it is full. waiting() looks at the buffer alone, so
    // the loop ends after 15 of the 20, and another feed() brings in the sixteenth.
    EXPECT_TRUE(k.feed());
    int taken = 0;
    while (k.waiting()) {
        EXPECT_EQ(k.take(), 0x1E61 + taken);
        ++taken;
    }
    EXPECT_EQ(taken, 15);
    EXPECT_TRUE(k.feed());
    EXPECT_EQ(k.take(), 0x1E61 + 15);
}

TEST(Rig, virtual_time_jumps_while_a_program_only_waits)
{
    RigOptions o;
    o.adapter.reset();
    const std::unique_ptr<Rig> made = made_rig(o);
    ASSERT_TRUE(made);
    Rig& rig = *made;
    const ProgramEnd end = rig.run([] {
        const std::uint32_t start = bios_tick_count();
        while (bios_tick_count() - start < 182)  // ten seconds of ticks
            platform_poll();
        dos_exit(3);
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 3);
    EXPECT_GE(rig.pc().scheduler().now_us(), 9990 * us_per_ms);
    EXPECT_LT(rig.pc().scheduler().now_us(), 11 * us_per_s);
}

TEST(Rig, program_waiting_for_a_key_after_the_last_typed_one_stops_the_run)
{
    RigOptions o;
    o.adapter.reset();
    const std::unique_ptr<Rig> made = made_rig(o);
    ASSERT_TRUE(made);
    Rig& rig = *made;
    std::vector<int> keys;
    const ProgramEnd end = rig.run(
        [&] {
            for (;;)
                keys.push_back(dos_read_char());
        },
        "a<PGUP>");
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.bench_code, BenchExit::key_after_last_step);
    EXPECT_EQ(keys, (std::vector<int>{'a', 0, 0x49}));
}

// Counts the entries in Linux's per-process task directory, which has one for each live thread.
std::size_t threads_of_this_process()
{
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return std::size_t(std::distance(begin(tasks), end(tasks)));
}

TEST(Rig, runs_programs_one_after_another_each_on_a_thread_that_ends_with_it)
{
    RigOptions o;
    o.adapter.reset();
    o.args = {"-F"};
    const std::unique_ptr<Rig> made = made_rig(o);
    ASSERT_TRUE(made);
    Rig& rig = *made;
    const std::size_t threads_before = threads_of_this_process();

    // Ended from inside DOS's Ctrl-C handler, deep in an interrupt.
    const ProgramEnd by_ctrl_c = rig.run(
        [] {
            for (;;)
                dos_read_char();
        },
        "<CTRL-C>");
    EXPECT_TRUE(by_ctrl_c.exited);
    EXPECT_EQ(by_ctrl_c.status, 1);  // a run broken off

    // The next program has its own PSP, gets ticks again and reads its key.
    int tail_length = -1, key = -1;
    const ProgramEnd second = rig.run(
        [&] {
            tail_length = psp_command_tail()[0];
            const std::uint32_t start = bios_tick_count();
            while (bios_tick_count() - start < 18)
                platform_poll();
            key = dos_read_char();
            dos_exit(7);
        },
        "b");
    EXPECT_TRUE(second.exited);
    EXPECT_EQ(second.status, 7);
    EXPECT_EQ(tail_length, 3);
    EXPECT_EQ(key, 'b');

    const ProgramEnd stopped = rig.run([] { dos_read_char(); });
    EXPECT_FALSE(stopped.exited);
    EXPECT_EQ(stopped.bench_code, BenchExit::key_after_last_step);
    EXPECT_EQ(rig.pc().video().transcript(), "^C\n");
    EXPECT_EQ(threads_of_this_process(), threads_before);
}

}  // namespace
}  // namespace bench
