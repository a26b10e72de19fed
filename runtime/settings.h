// The runtime's settings, numbered as the program sets them.
//
//   1  exact comparison of texts with = and !=     off
//   3  decimals carried by division, log, sqrt      2
//   9  soft seek                                    off
//  10  one index entry per distinct key             off
//  11  records with a deletion flag hidden          off
//  17  console output                               on
//  18  alternate output (echo to the alternate file) off
//  19  alternate file name                          none
//
// Settings 17 to 19 are carried out by line output (lineout.h).
#pragma once

#include "runtime/value.h"

namespace rt {

struct Settings {
    bool exact = false;         // 1
    int decimals = 2;           // 3
    bool softseek = false;      // 9
    bool unique = false;        // 10
    bool hide_deleted = false;  // 11
    bool console = true;        // 17
};

Settings& settings();

// set n to a value ("on"/"off" in any letter case, a logical, a number, or a
// file name for 19). A number unknown here, or a value that is not an on/off
// for an on/off setting, is a program error (kProgram, cannot go on).
void set(int n, const Value& v);

// Switches an on/off setting held here (1, 9, 10, 11 or 17) for the life of
// the object, then puts back the value it had, also when an error unwinds.
class ScopedSwitch {
public:
    ScopedSwitch(int n, bool on);
    ~ScopedSwitch() { *flag_ = previous_; }
    ScopedSwitch(const ScopedSwitch&) = delete;
    ScopedSwitch& operator=(const ScopedSwitch&) = delete;

private:
    bool* flag_;
    bool previous_;
};

// Back to the defaults (tests, and the start of a run). Only the values above:
// the alternate file belongs to line output (close_alternate).
void reset_settings();

}  // namespace rt
