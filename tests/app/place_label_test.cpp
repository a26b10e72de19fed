#include "app/place_label.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PlaceLabel, OneRuleForEveryAddress) {
    struct Case {
        std::string city, state, country, label;
    };
    const std::vector<Case> cases = {
        {"Boston              ", "MA", "US", "Boston MA, US"},
        {"Paris   ", "75", "FR", "Paris, FR"},          // the state of a non-US address is never part
        {"Haifa", "XX", "IL", "Haifa, IL"},
        {"Austin", "  ", "US", "Austin , US"},          // US with an empty state keeps its blank
        {"Austin", " X", "US", "Austin  X, US"},        // leading blanks stay
        {"", "NY", "US", " NY, US"},                    // empty city: begins with a blank
        {"  Lyon ", "", "FR", "  Lyon, FR"},
        {"Oslo", "", "  ", "Oslo, "},                   // empty country
        {"Lyon", "", "us", "Lyon, us"},                 // only exactly "US" is the United States
        {"Reno", "NV", "US ", "Reno, US"},              // a wider country field is never "US"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.label, corvant::place_label(c.city, c.state, c.country))
            << "[" << c.city << "|" << c.state << "|" << c.country << "]";
    }
}

}  // namespace
