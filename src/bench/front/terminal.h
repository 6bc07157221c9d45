// The interactive front end: the PC's visible text page drawn in the
// terminal with ncurses, the keyboard read from it, and one bench status
// line under the page.
//
//   open(error)        takes the terminal (stdin and stdout must be one);
//                      false with a reason otherwise
//   close()            gives it back (also on destruction)
//   attend(rig)        keys typed go into the PC's keyboard as BIOS keys;
//                      F12 cycles the drive's power, F10 ends the bench at
//                      once; the page and the status line are redrawn when
//                      they changed
//   key_wait(rig)      in virtual time, sleeps until the person types
//   idle_until(rig,t)  sleeps until t or the next key, whichever is first
// Ctrl-C and Ctrl-Break (typed as Ctrl-\) reach the program as keys.  A
// terminal smaller than 80 x 25 shows a notice instead of the page; a resize
// is followed.
#pragma once

#include <memory>
#include <string>

#include "bench/rig.h"

namespace bench {

class TerminalFrontEnd : public Operator {
public:
    TerminalFrontEnd();
    ~TerminalFrontEnd() override;
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

    bool open(std::string& error);
    void close();

    bool attend(Rig& rig) override;
    void key_wait(Rig& rig) override;
    void idle_until(Rig& rig, micros until_us) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bench
