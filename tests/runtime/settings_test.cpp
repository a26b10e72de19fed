// Settings switched for a scope: on or off while the scope lasts, the value
// before it afterwards, also when an error unwinds the scope.
#include "runtime/settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "runtime/error.h"

namespace {

// Pairs a setting number with the Settings member it switches, so one loop can drive every switch
// through a pointer to member.
struct Switch {
    int n;
    bool rt::Settings::*flag;
};

const std::vector<Switch> kSwitches = {{1, &rt::Settings::exact},   {9, &rt::Settings::softseek},
                                       {10, &rt::Settings::unique}, {11, &rt::Settings::hide_deleted},
                                       {17, &rt::Settings::console}};

TEST(ScopedSwitch, HoldsForTheScopeAndPutsTheValueBack) {
    for (const Switch& s : kSwitches) {
        for (const bool before : {false, true}) {
            // Names the setting and its starting value in any failure, as the loops run the same
            // checks ten times.
            SCOPED_TRACE("setting " + std::to_string(s.n) + (before ? " on before" : " off before"));
            rt::reset_settings();
            rt::settings().*s.flag = before;
            {
                const rt::ScopedSwitch on(s.n, !before);
                EXPECT_EQ(!before, rt::settings().*s.flag);
            }
            EXPECT_EQ(before, rt::settings().*s.flag);
            // The second scope ends by an exception, so the flag must come back during unwinding
            // too.
            try {
                const rt::ScopedSwitch on(s.n, !before);
                throw std::runtime_error("unwinding");
            } catch (const std::runtime_error&) {
            }
            EXPECT_EQ(before, rt::settings().*s.flag);
        }
    }
    rt::reset_settings();
}

TEST(ScopedSwitch, ASettingThatIsNoSwitchIsAProgramError) {
    // The handler answers go on, yet ScopedSwitch throws AbortRun for each of these numbers, none
    // of which is in kSwitches.
    rt::ScopedErrorHandler go_on([](const rt::ErrorInfo&) { return rt::Answer::GoOn; });
    for (const int n : {3, 18, 19, 2}) {
        EXPECT_THROW(rt::ScopedSwitch(n, true), rt::AbortRun) << n;
    }
    // The failed switches left the settings as they were.
    EXPECT_FALSE(rt::settings().unique);
}

}  // namespace
