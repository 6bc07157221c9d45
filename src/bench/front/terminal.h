// The interactive front end: the PC's visible text page drawn in the
// terminal with ncurses, the keyboard read from it, and one bench status
// line under the page.
//
//   open(error)        takes the terminal (stdin and stdout must be one);
//                      false with a reason otherwise
//   TerminalFrontEnd::at_hand(error)   whether open can take one: asked
//                      before anything is made for the run
//   close()            gives it back (also on destruction)
//   finish(rig, end)   gives it back, then prints the page's used lines
//                      (trailing blank rows left out) and a line saying why
//                      the bench ended, as a DOS screen keeps its text
//   notice(text)       shows `text` on the status line for a few seconds, in
//                      place of the drive's state
//   attend(rig)        keys typed go into the PC's keyboard as BIOS keys;
//                      F12 cycles the drive's power, F10 ends the bench at
//                      once; the page and the status line are redrawn when
//                      they changed
//   key_wait(rig)      in virtual time, sleeps until the person types
//   idle_until(rig,t)  sleeps until t or the next key, whichever is first
// Ctrl-C and Ctrl-Break (typed as Ctrl-\) reach the program as keys.  A
// terminal smaller than 80 x 25 shows a notice instead of the page; a resize
// is followed.  Keys typed while the notice hides the page (F10 aside) wait
// until the page shows again.  After F12 the status line shows the drive
// coming up for a few seconds.  A signal that ends the bench restores the
// terminal and prints the page as last drawn and the signal's name.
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

    static bool at_hand(std::string& error);
    bool open(std::string& error);
    void close();
    void finish(Rig& rig, const ProgramEnd& end);
    void notice(const std::string& text);

    bool attend(Rig& rig) override;
    void key_wait(Rig& rig) override;
    void idle_until(Rig& rig, micros until_us) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bench
