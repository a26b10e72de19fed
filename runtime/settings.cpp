/*
 * Stores the numbered settings in the run context's Settings part and carries out set: on/off
 * numbers reach their flag through switch_of, 3 sets decimals, and 18 and 19 go to line output.
 * Every unknown number or unfitting value ends in bad_setting, which reports a program error
 * through fail.
 */
#include "runtime/settings.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/error.h"
#include "runtime/lineout.h"
#include "runtime/run_context.h"

namespace rt {

Settings& settings() { return context().part<Settings>(); }

void reset_settings() { settings() = Settings{}; }

namespace {

[[noreturn]] void bad_setting(int n, const std::string& why) {
    fail(kProgram, "illegal setting", "set " + std::to_string(n) + ": " + why);
}

// "on"/"off" in any letter case and with blanks around, or a logical.
bool on_off(int n, const Value& v) {
    if (v.kind() == Value::Kind::Logical) return v.logical();
    if (v.is_text()) {
        const std::string word = alltrim(v.text());
        if (same_name(word, "ON")) return true;
        if (same_name(word, "OFF")) return false;
    }
    bad_setting(n, "\"on\" or \"off\" was wanted, the value is \"" + to_text(v) + "\"");
}

int whole_number(int n, const Value& v) {
    if (!v.is_numeric()) bad_setting(n, "a number was wanted, the value is \"" + to_text(v) + "\"");
    // Truncates toward zero: 2.9 gives 2 and -1.5 gives -1, which set 3 then raises to 0.
    return static_cast<int>(std::trunc(v.num()));
}

// The flag of an on/off setting held here.
bool& switch_of(int n) {
    Settings& s = settings();
    switch (n) {
        case 1: return s.exact;
        case 9: return s.softseek;
        case 10: return s.unique;
        case 11: return s.hide_deleted;
        case 17: return s.console;
        default: bad_setting(n, "no on/off setting of this number is held by the settings");
    }
}

}  // namespace

// previous_ is declared after flag_, so it is initialized from the flag before the body switches
// it.
ScopedSwitch::ScopedSwitch(int n, bool on) : flag_(&switch_of(n)), previous_(*flag_) { *flag_ = on; }

void set(int n, const Value& v) {
    switch (n) {
        case 1:
        case 9:
        case 10:
        case 11:
        // These numbers must match the cases of switch_of; a number held there but missing here is
        // reported as no such setting.
        case 17: switch_of(n) = on_off(n, v); return;
        case 3: settings().decimals = std::max(0, whole_number(n, v)); return;
        case 18: set_alternate(on_off(n, v)); return;
        case 19:
            // A name of blanks alone is no name: it closes the alternate file.
            if (v.kind() == Value::Kind::Nil) return set_alternate_file("");
            if (!v.is_text()) bad_setting(n, "a file name was wanted, the value is \"" + to_text(v) + "\"");
            // Blanks around the name are trimmed before it reaches line output.
            return set_alternate_file(alltrim(v.text()));
        default: bad_setting(n, "no such setting");
    }
}

}  // namespace rt
