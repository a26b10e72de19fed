// Number text and val around the edges of their short paths (whole numbers
// below 2^50 with at most 15 decimals; at most 15 digits read), and a
// randomized comparison with plain reference versions built on snprintf and
// strtod.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/table.h"
#include "runtime/value.h"

namespace {

// --- Reference versions ----------------------------------------------------------

// The number rounded by cc_round, printed by the C library.
std::string ref_number_text(double v, int dec) {
    dec = std::max(dec, 0);
    const double r = rt::cc_round(v, dec);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", dec, r);
    return buf;
}

std::string ref_str(double v, int width, int dec) {
    if (!std::isfinite(v)) return std::string(static_cast<size_t>(std::max(width, 0)), '*');
    const std::string text = ref_number_text(v, dec);
    if (width < 1) return text;
    if (static_cast<int>(text.size()) > width) return std::string(static_cast<size_t>(width), '*');
    return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

// Blanks, a sign, digits, a point, digits: that prefix read by strtod.
rt::Number ref_val(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t digits = 0, decimals = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++decimals;
    }
    if (digits + decimals == 0) return rt::Number(0, 0);
    const std::string prefix = s.substr(start, i - start);
    return rt::Number(std::strtod(prefix.c_str(), nullptr) + 0.0, static_cast<int>(decimals));
}

// Bits compared, so -0 and +0 differ.
bool same_double(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string bits(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// --- Tables of cases ---------------------------------------------------------------

TEST(NumberText, EdgesOfTheShortPath) {
    struct Case {
        double v;
        int dec;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {0.125, 2, "0.13"},
        {2.675, 2, "2.68"},
        {1.005, 2, "1.00"},    // scales to 100.49999999999999
        {-1.005, 2, "-1.00"},
        {0.145, 2, "0.14"},    // scales to 14.499999999999998
        {-2.675, 2, "-2.68"},
        {0.5, 0, "1"},
        {-0.5, 0, "-1"},
        {-0.0, 0, "0"},
        {-0.0, 2, "0.00"},
        {-0.004, 2, "0.00"},
        {-0.005, 2, "-0.01"},
        {0.05, 1, "0.1"},
        {9.995, 2, "9.99"},    // scales to 999.4999999999999
        {9.9951, 2, "10.00"},
        {0.000001, 6, "0.000001"},
        {0.1234567890123456, 15, "0.123456789012346"},
        {0.1234567890123456, 16, "0.1234567890123456"},
        {1.0, 20, "1.00000000000000000000"},
        {123456789.125, 2, "123456789.13"},
        {1125899906842623.0, 0, "1125899906842623"},  // 2^50 - 1: the last short one
        {1125899906842624.0, 0, "1125899906842624"},  // 2^50
        {-1125899906842625.0, 0, "-1125899906842625"},
        {4503599627370497.0, 0, "4503599627370497"},
        {9007199254740993.0, 0, "9007199254740992"},  // not a double: the nearest one
        {1e20, 2, "100000000000000000000.00"},
        {1e22, 0, "10000000000000000000000"},
        {-1e300, 0, nullptr},  // compared with the reference below
        {112589990684262.4, 1, "112589990684262.4"},
        {11258999068426.24, 2, "11258999068426.24"},
        {0.3, 17, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(bits(c.v) + " dec " + std::to_string(c.dec));
        const std::string expected = c.expected ? c.expected : ref_number_text(c.v, c.dec);
        EXPECT_EQ(rt::number_text(c.v, c.dec), expected);
    }
}

TEST(NumberText, StrAndFieldTextJudgeTheWidthOnTheRoundedText) {
    struct Case {
        double v;
        int width, dec;
        const char* str;    // str(v, width, dec)
        bool fits_field;    // number_field_text(v, width, dec)
    };
    const std::vector<Case> cases = {
        {-0.0, 5, 2, " 0.00", true},
        {-0.001, 4, 2, "0.00", true},
        {-0.005, 4, 2, "****", false},
        {-0.005, 5, 2, "-0.01", true},
        {9.995, 4, 2, "9.99", true},  // scales to 999.4999999999999: down
        {9.9951, 4, 2, "****", false},
        {9.9951, 5, 2, "10.00", true},
        {0.5, 1, 0, "1", true},
        {-0.4, 1, 0, "0", true},
        {99999.5, 5, 0, "*****", false},
        {1e300, 10, 2, "**********", false},
        {std::numeric_limits<double>::infinity(), 3, 0, "***", false},
        {std::nan(""), 3, 0, "***", false},
        {123.456, 0, 2, "123.46", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(bits(c.v) + " width " + std::to_string(c.width) + " dec " + std::to_string(c.dec));
        EXPECT_EQ(rt::str(c.v, c.width, c.dec), c.str);
        std::string out = "untouched";
        EXPECT_EQ(rt::number_field_text(c.v, c.width, c.dec, out), c.fits_field);
        EXPECT_EQ(out, c.fits_field ? std::string(c.str) : "untouched");
        // The value the field then reads: val of that very text.
        double stored = -7;
        EXPECT_EQ(rt::number_field_value(c.v, c.width, c.dec, stored), c.fits_field);
        EXPECT_EQ(bits(stored), bits(c.fits_field ? rt::val(c.str).v : -7.0));
    }
}

TEST(NumberText, ValAroundTheFifteenDigitEdge) {
    const std::vector<std::string> cases = {
        "123456789012345",   "1234567890123456",    "12345678901234567890", "0.12345678901234",
        "0.123456789012345", ".123456789012345",    ".1234567890123456",    "-.5",
        "+.5",               "-0",                  "-0.000000000000000000", "   -12345678901234567.",
        "9007199254740993",  "9007199254740993.5",  "999999999999999",      "999999999999999.9",
        "0.000000000000001", "0.0000000000000001",  "1.0000000000000001",   "4.35",
        "2.675",             "1.005",               "0.1",                  "1e5",
        "5.",                "-",                   "+3",                   "  +3.25x",
        "1.2.3",             "00000000000000000012", "-00000000000000000.5", "179769313486231570000000000000"
                                                                               "0000000000000000000000000000000"
                                                                               "0000000000000000000000000000000"
                                                                               "0000000000000000000000000000000"
                                                                               "0000000000000000000000000000000"
                                                                               "0000000000000000000000000000000"
                                                                               "000000000000000000000000000000",
    };
    for (const std::string& s : cases) {
        SCOPED_TRACE("\"" + s + "\"");
        const rt::Number got = rt::val(s);
        const rt::Number want = ref_val(s);
        EXPECT_TRUE(same_double(got.v, want.v)) << bits(got.v) << " vs " << bits(want.v);
        EXPECT_EQ(got.dec, want.dec);
    }
}

// --- Randomized comparisons -----------------------------------------------------------

// Values of the kinds the program meets: decimals read from fields, values a
// few units of the last place off a rounding half, results of arithmetic,
// large and tiny magnitudes, and either sign.
double random_value(std::mt19937_64& rng, int dec) {
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_int_distribution<int64_t> whole(0, 999999999999LL);
    std::uniform_int_distribution<int> digits(0, 15);
    std::uniform_int_distribution<int> ulps(-3, 3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double sign = (rng() & 1) ? -1.0 : 1.0;
    const double scale = std::pow(10.0, dec);
    switch (kind(rng)) {
        case 0: {  // a short decimal
            const int d = digits(rng) % 9;
            return sign * static_cast<double>(whole(rng) % 100000000) / std::pow(10.0, d);
        }
        case 1: {  // next to a half of the last wanted decimal
            double v = (static_cast<double>(whole(rng) % 10000000) + 0.5) / scale;
            for (int n = ulps(rng); n != 0; n += n > 0 ? -1 : 1) {
                v = std::nextafter(v, n > 0 ? HUGE_VAL : 0.0);
            }
            return sign * v;
        }
        case 2:  // arithmetic results with full 17-digit doubles
            return sign * unit(rng) * std::pow(10.0, digits(rng));
        case 3:  // around the short path's 2^50 limit
            return sign * std::ldexp(1.0 + unit(rng), 48 + static_cast<int>(rng() % 6)) / scale;
        default:  // any magnitude
            return sign * unit(rng) * std::pow(10.0, static_cast<int>(rng() % 40) - 12);
    }
}

TEST(NumberText, RandomValuesMatchTheReference) {
    std::mt19937_64 rng(20261212);
    std::uniform_int_distribution<int> decs(0, 17);
    std::uniform_int_distribution<int> widths(-1, 22);
    int failures = 0;
    for (int i = 0; i < 300000 && failures < 10; ++i) {
        const int dec = decs(rng);
        const double v = random_value(rng, std::min(dec, 15));
        const int width = widths(rng);
        const std::string want = ref_number_text(v, dec);
        const std::string got = rt::number_text(v, dec);
        const std::string want_str = ref_str(v, width, dec);
        const std::string got_str = rt::str(v, width, dec);
        if (got != want || got_str != want_str) {
            ++failures;
            ADD_FAILURE() << bits(v) << " dec " << dec << " width " << width << ": number_text \"" << got
                          << "\" str \"" << got_str << "\", reference \"" << want << "\" \"" << want_str << "\"";
        }
    }
}

// Texts made of the pieces val reads and the things that stop it.
std::string random_val_text(std::mt19937_64& rng) {
    static const char* const kSigns[] = {"", "", "-", "+"};
    static const char* const kTails[] = {"", "", " ", "x", "e5", ".", "-1", "..5", "  7"};
    std::uniform_int_distribution<int> count(0, 20);
    std::uniform_int_distribution<int> digit(0, 9);
    std::string s(static_cast<size_t>(rng() % 3), ' ');
    s += kSigns[rng() % 4];
    const int whole = rng() % 4 == 0 ? 0 : count(rng);
    for (int i = 0; i < whole; ++i) s += static_cast<char>('0' + digit(rng));
    if (rng() % 2) {
        s += '.';
        const int decimals = count(rng);
        for (int i = 0; i < decimals; ++i) s += static_cast<char>('0' + digit(rng));
    }
    s += kTails[rng() % 9];
    return s;
}

TEST(NumberText, RandomTextsReadAsTheReferenceReadsThem) {
    std::mt19937_64 rng(1212);
    int failures = 0;
    for (int i = 0; i < 300000 && failures < 10; ++i) {
        const std::string s = random_val_text(rng);
        const rt::Number got = rt::val(s);
        const rt::Number want = ref_val(s);
        if (!same_double(got.v, want.v) || got.dec != want.dec) {
            ++failures;
            ADD_FAILURE() << "\"" << s << "\": " << bits(got.v) << " dec " << got.dec << ", reference "
                          << bits(want.v) << " dec " << want.dec;
        }
    }
}

// Significant digits of a number text (leading zeros, sign and point left out).
int significant_digits(const std::string& text) {
    int n = 0;
    for (char c : text) {
        if (c >= '1' && c <= '9') ++n;
        else if (c == '0' && n > 0) ++n;
    }
    return n;
}

// What val reads back from a number's text is the number cc_round gives: the
// round trip a number field makes through its file. A double holds 15
// significant digits for sure; longer texts need not come back the same.
TEST(NumberText, FieldTextReadsBackAsTheRoundedNumber) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> decs(0, 6);
    int failures = 0;
    for (int i = 0; i < 200000 && failures < 10; ++i) {
        const int dec = decs(rng);
        const double v = random_value(rng, dec);
        std::string text;
        if (!rt::number_field_text(v, 20, dec, text) || significant_digits(text) > 15) continue;
        const rt::Number back = rt::val(text);
        const double want = rt::cc_round(v, dec);
        // Counting in memory keeps the value the field reads, without its padding.
        double stored = 0;
        if (!rt::number_field_value(v, 20, dec, stored) || !same_double(stored, back.v)) {
            ++failures;
            ADD_FAILURE() << bits(v) << " dec " << dec << ": number_field_value does not read " << bits(back.v);
        }
        if (!same_double(back.v, want) || back.dec != dec) {
            ++failures;
            ADD_FAILURE() << bits(v) << " dec " << dec << ": \"" << text << "\" reads " << bits(back.v)
                          << ", cc_round gives " << bits(want);
        }
    }
}

}  // namespace
