// Values: number text, rounding, val, substr, comparisons, carried decimals,
// text functions and the settings they read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/settings.h"
#include "runtime/value.h"

namespace rt {
namespace {

// Settings are process-wide: every test starts from the defaults and leaves them.
class ValueTest : public ::testing::Test {
protected:
    // Settings are reset before and after each test, so one that fails midway still hands the
    // defaults to the next.
    void SetUp() override { reset_settings(); }
    void TearDown() override { reset_settings(); }
};

// Shortest text that tells doubles apart, "-0" included.
std::string g17(double v) {
    // %.17g writes enough digits to tell any two doubles apart, so the rounding cases compare
    // exact values: cc_round(1.005, 2) must give the very double 1.00, not a neighbour.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}
// The value as read (15 digits) and its decimals.
std::string with_dec(const Number& n) {
    char buf[40];
    // %.15g writes the value as read, so val("-3.25abc") shows as -3.25 dec 2 and binary noise
    // beyond 15 digits stays out.
    std::snprintf(buf, sizeof buf, "%.15g dec %d", n.v, n.dec);
    return buf;
}
// Turns the sign of a compare result into <, = or > so a case can state the expected order as
// text.
std::string order(int c) { return c < 0 ? "<" : (c > 0 ? ">" : "="); }
// Writes a truth value as T or F for the same reason.
std::string tf(bool b) { return b ? "T" : "F"; }

// A case computes its text when the table is built; a failure names it.
struct Case {
    const char* what;
    // Computed while the case table is built, so every call has run before the first check.
    std::string got;
    std::string want;
};

// ROUND(count * 25 / 100, 0): the cut of the top-cited patents.
std::string top_cut(int64_t count) { return g17(round(integer(count) * integer(25) / integer(100), 0).v); }

// str with one argument uses the Number's width, or 10 places when it has none, and its carried
// decimals; a wider text is written whole. Traced: log(2) is 0.693..., carries the default 2
// decimals and is written 0.69 right-aligned in 10. With a width, and with decimals, str rounds
// first and writes asterisks when the text does not fit: 999.95 to (5,1) rounds to 1000.0, six
// characters, so five asterisks; with two arguments the decimals are 0.
TEST_F(ValueTest, NumberTextRoundingValSubstrAndComparisons) {
    // cc_round scales by 10 to the d in double arithmetic and rounds the fraction half away from
    // zero, so 2.675 becomes 267.5 and goes up to 2.68. The cut-off cases show that a fraction of
    // 0.49999999999999994 already rounds up while 0.4999999999999999 stays down. A negative d
    // rounds to tens or hundreds: 1250 to -2 gives 1300. top_cut keeps full precision through the
    // division and then rounds: 10 patents give 2.5, rounded to 3; 14 give 3.5, rounded to 4.
    const Case cases[] = {
        // str with one argument: the number's own width and decimals, never asterisks.
        {"latitude N(8,4)", str(Number(42.3584, 4, 8)), " 42.3584"},
        {"longitude N(8,4)", str(Number(-71.0598, 4, 8)), "-71.0598"},
        {"latitude 0 N(8,4)", str(Number(0, 4, 8)), "  0.0000"},
        {"year N(4,0)", str(Number(1990, 0, 4)), "1990"},
        {"year 0 gives vyear 0", ltrim(str(Number(0, 0, 4))), "0"},
        {"coocc cell N(6,0)", str(Number(3, 0, 6)), "     3"},
        {"log(2): width 10, 2 decimals", str(log(Number(2))), "      0.69"},
        {"log(3)", ltrim(str(log(Number(3)))), "1.10"},
        {"log(4)", ltrim(str(log(Number(4)))), "1.39"},
        {"log(5)", ltrim(str(log(Number(5)))), "1.61"},
        {"log(13)", ltrim(str(log(Number(13)))), "2.56"},
        {"log(31)", ltrim(str(log(Number(31)))), "3.43"},
        {"whole literal 25", str(integer(25)), "        25"},
        {"record number, ltrim", ltrim(str(integer(12))), "12"},
        {"wider than its width: whole", str(Number(123456.789, 3, 6)), "123456.789"},
        {"no width: 10 counts the decimals", str(Number(1234567.5, 2)), "1234567.50"},
        {"no width, 11 characters: whole", str(Number(12345678.5, 2)), "12345678.50"},
        {"rounded zero has no minus", str(Number(-0.004, 2)), "      0.00"},
        {"negative half rounds away", str(Number(-2.5, 0, 4)), "  -3"},
        // str with a width, and with width and decimals: asterisks when wider.
        {"observed 6.5 as (5,1)", str(6.5, 5, 1), "  6.5"},
        {"observed 16 as (5,1)", str(16, 5, 1), " 16.0"},
        {"999.94 as (5,1)", str(999.94, 5, 1), "999.9"},
        {"999.95 as (5,1) rounds to 1000.0", str(999.95, 5, 1), "*****"},
        {"0 as (5,1)", str(0, 5, 1), "  0.0"},
        {"x of longitude -71.06", ltrim(str((180 + -71.06) / 360, 8, 5)), "0.30261"},
        {"y of latitude 42.36", ltrim(str((90 - 42.36) / 180, 8, 5)), "0.26467"},
        {"100 as (8,5)", str(100, 8, 5), "********"},
        {"-10 as (8,5)", str(-10, 8, 5), "********"},
        {"-9.99999 fits (8,5)", str(-9.99999, 8, 5), "-9.99999"},
        {"0.5 as (3,2): the leading zero counts", str(0.5, 3, 2), "***"},
        {"0.5 as (4,2)", str(0.5, 4, 2), "0.50"},
        {"-0.001 as (5,2): no minus", str(-0.001, 5, 2), " 0.00"},
        {"two arguments: 0 decimals", str(2.5, 3), "  3"},
        {"two arguments: too wide", str(1234, 3), "***"},
        {"two arguments: -0.4 is 0", str(-0.4, 2), " 0"},
        {"number_text", number_text(-71.05984, 4), "-71.0598"},
        // cc_round: half away from zero on the fraction of the value scaled in
        // double arithmetic; what the decimal text of the value reads does not count.
        {"1.005 to 2: scales to 100.49999999999999", g17(cc_round(1.005, 2)), g17(1.00)},
        {"0.145 to 2: scales to 14.499999999999998", g17(cc_round(0.145, 2)), g17(0.14)},
        {"2.675 to 2: scales to 267.5", g17(cc_round(2.675, 2)), g17(2.68)},
        {"0.125 to 2: scales to 12.5", g17(cc_round(0.125, 2)), g17(0.13)},
        {"-1.005 to 2: scales to -100.49999999999999", g17(cc_round(-1.005, 2)), g17(-1.00)},
        {"0.285 to 2: scales to 28.499999999999996", g17(cc_round(0.285, 2)), g17(0.28)},
        {"0.58 * 25 / 100 to 2 (expected of a place)", g17(cc_round(0.58 * 25 / 100, 2)), g17(0.14)},
        {"1.005 written with 2 decimals", str(1.005, 5, 2), " 1.00"},
        {"0.145 as number text", number_text(0.145, 2), "0.14"},
        {"2.675 as number text", number_text(2.675, 2), "2.68"},
        {"-1.005 as number text", number_text(-1.005, 2), "-1.00"},
        {"x of longitude -177.0822", ltrim(str((180 + -177.0822) / 360, 8, 5)), "0.00810"},
        {"y of latitude -27.9621", ltrim(str((90 - -27.9621) / 180, 8, 5)), "0.65534"},
        {"-2.5 to 0", g17(cc_round(-2.5, 0)), "-3"},
        {"0.5 to 0", g17(cc_round(0.5, 0)), "1"},
        {"1.5 to 0", g17(cc_round(1.5, 0)), "2"},
        {"1.4999999999999998 to 0: fraction below the bound", g17(cc_round(1.4999999999999998, 0)), "1"},
        {"0.49999999999999994 to 0: fraction above the bound", g17(cc_round(0.49999999999999994, 0)), "1"},
        {"0.4999999999999999 to 0: the bound itself", g17(cc_round(0.4999999999999999, 0)), "0"},
        {"-0.004 to 2 is +0", g17(cc_round(-0.004, 2)), "0"},
        {"1/3 to 2", g17(cc_round(1.0 / 3, 2)), g17(0.33)},
        {"2/3 to 4", g17(cc_round(2.0 / 3, 4)), g17(0.6667)},
        {"999.95 to 1", g17(cc_round(999.95, 1)), "1000"},
        {"1250 to -2", g17(cc_round(1250, -2)), "1300"},
        {"1234.5678 to -2", g17(cc_round(1234.5678, -2)), "1200"},
        {"1e20 keeps", g17(cc_round(1e20, 2)), g17(1e20)},
        {"top cut of 1 patent", top_cut(1), "0"},
        {"top cut of 2 patents (0.5 up)", top_cut(2), "1"},
        {"top cut of 5 patents", top_cut(5), "1"},
        {"top cut of 6 patents", top_cut(6), "2"},
        {"top cut of 10 patents", top_cut(10), "3"},
        {"top cut of 14 patents", top_cut(14), "4"},
        // val: blanks, sign, digits, point, digits; the rest ignored.
        {"val of a digit", with_dec(val("5")), "5 dec 0"},
        {"val of a blank", with_dec(val(" ")), "0 dec 0"},
        {"val of a letter", with_dec(val("x")), "0 dec 0"},
        {"val of empty", with_dec(val("")), "0 dec 0"},
        {"matrix row 0012", with_dec(val("0012")), "12 dec 0"},
        {"leading blanks, sign, rest ignored", with_dec(val("  -3.25abc")), "-3.25 dec 2"},
        {"plus sign", with_dec(val("+7")), "7 dec 0"},
        {"no exponent", with_dec(val("1e5")), "1 dec 0"},
        {"point first", with_dec(val(".5")), "0.5 dec 1"},
        {"point without digits", with_dec(val("5.")), "5 dec 0"},
        {"sign alone", with_dec(val("-")), "0 dec 0"},
        {"blank after the sign", with_dec(val("- 5")), "0 dec 0"},
        {"minus zero reads 0", with_dec(val("-0.00")), "0 dec 2"},
        {"a second point ends it", with_dec(val("12.3.4")), "12.3 dec 1"},
        {"trailing zeros count as decimals", with_dec(val("42.3584000")), "42.3584 dec 7"},
        {"place number after the v", with_dec(val(ltrim(substr("v12", 2)))), "12 dec 0"},
        // substr, and the filing year: four characters from L - 3 of the untrimmed text.
        {"start and length", substr("abcdef", 2, 3), "bcd"},
        {"start 0 counts as 1", substr("abcdef", 0, 2), "ab"},
        {"negative start counts from the end", substr("abcdef", -2), "ef"},
        {"negative start with length", substr("abcdef", -3, 2), "de"},
        {"negative start before the first", substr("abc", -5, 2), "ab"},
        {"start beyond the end", substr("abc", 4), ""},
        {"negative length", substr("abc", 1, -1), ""},
        {"length -2 is no 'to the end'", substr("abc", 1, -2), ""},
        {"length beyond the end", substr("abc", 2, 10), "bc"},
        {"year of 12/03/1995", with_dec(val(substr("12/03/1995  ", 7, 4))), "1995 dec 0"},
        {"year of 995: start 0", with_dec(val(substr("995       ", 0, 4))), "995 dec 0"},
        {"year of 95: start -1, last character", with_dec(val(substr("95  ", -1, 4))), "0 dec 0"},
        {"year of blank", with_dec(val(substr("      ", -3, 4))), "0 dec 0"},
        {"matrix row: nr after its first character", substr("P0012 ", 2), "0012 "},
        {"name part", substr("Boston MA, US", 1, at(", ", "Boston MA, US") - 1), "Boston MA"},
        {"name part without \", \"", substr("Paris", 1, at(", ", "Paris") - 1), ""},
        // Non-exact comparison: bytes up to the right text's length.
        {"inv begins with inv", order(compare("inv", "inv")), "="},
        {"left begins with right", order(compare("abc", "ab")), "="},
        {"empty right equals everything", order(compare("abc", "")), "="},
        {"shorter left that begins the right", order(compare("ab", "abc")), "<"},
        {"empty city below a blank", order(compare("", " ")), "<"},
        {"control byte below a blank", order(compare("\x1f" "ab", " ")), "<"},
        {"state above a blank", order(compare("MA", " ")), ">"},
        {"blank first equals a blank", order(compare(" x", " ")), "="},
        {"UK against US", order(compare("UK", "US")), "<"},
        {"bytes compare unsigned", order(compare("\xe9", "z")), ">"},
        {"first byte decides", order(compare("b", "abc")), ">"},
        {"!= is the non-exact =", tf(ne("USA", "US")), "F"},
        {"<= with a prefix", tf(le("abc", "ab")), "T"},
        {">= shorter left", tf(ge("ab", "abc")), "F"},
        // Exact ==: equal length and equal bytes.
        {"== equal", tf(exact_eq("abc", "abc")), "T"},
        {"== trailing blank", tf(exact_eq("abc", "abc ")), "F"},
        {"== prefix", tf(exact_eq("ab", "abc")), "F"},
    };
    // val reads blanks, one sign, digits, a point and digits, and stops at any other byte; its
    // decimals are the digits after the point, trailing zeros included, so 42.3584000 has 7.
    // substr counts from 1, reads start 0 as 1 and a negative start from the end, clamped to the
    // first character, so substr("95  ", -1, 4) is the last byte, a blank, which val reads as 0.
    // Non-exact compare looks at unsigned bytes only up to the right text's length, so an empty
    // right text equals anything.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(ValueTest, ExactSettingComparesWholeTextsWithoutTrailingBlanks) {
    set(1, "ON");
    // With setting 1 on, whole texts are compared after trailing blanks are dropped from both, so
    // abc is above ab instead of equal to it, and an empty text equals three blanks.
    EXPECT_GT(compare("abc", "ab"), 0);
    EXPECT_LT(compare("ab", "abc"), 0);
    EXPECT_TRUE(eq("abc  ", "abc"));
    EXPECT_TRUE(eq("abc", "abc "));
    EXPECT_TRUE(eq("", "   "));
    EXPECT_FALSE(eq("abc", ""));
    EXPECT_TRUE(ne(" abc", "abc"));  // leading blanks still count
    EXPECT_FALSE(exact_eq("abc ", "abc"));  // == is not touched by the setting
    set(1, "off");
    // Off again, only as many bytes as the right text has are compared, so abc equals ab.
    EXPECT_TRUE(eq("abc", "ab"));
}

// + and - take the larger of the two decimals, * their sum, and /, log and sqrt the decimals
// setting, 2 by default; abs is the only one here whose result keeps a width. Traced: 1.5 with 1
// decimal times 2.25 with 2 gives 3.375 with 3.
TEST_F(ValueTest, ArithmeticCarriesDecimalsAndDropsTheWidth) {
    struct Case {
        const char* what;
        Number got;
        double v;
        int dec;
        int width;
    };
    // Division by 0, log of 0 or of a negative and sqrt of a negative give 0 rather than an
    // infinity or NaN, still with 2 decimals; round takes d decimals, 0 when d is negative.
    const Case cases[] = {
        {"+ the larger", Number(1.5, 1, 5) + Number(2.25, 2, 8), 3.75, 2, 0},
        {"- the larger", Number(5, 0, 4) - Number(0.125, 3), 4.875, 3, 0},
        {"* the sum", Number(1.5, 1) * Number(2.25, 2), 3.375, 3, 0},
        {"whole * whole is whole", integer(3) * integer(4), 12, 0, 0},
        {"/ the default 2", Number(1, 0) / Number(3, 0), 1.0 / 3, 2, 0},
        {"/ 0 gives 0", Number(7, 2, 6) / Number(0, 0), 0, 2, 0},
        {"log", log(Number(std::exp(1.0))), 1, 2, 0},
        {"log of 0", log(Number(0)), 0, 2, 0},
        {"log of a negative", log(Number(-1)), 0, 2, 0},
        {"sqrt", sqrt(Number(16, 0, 4)), 4, 2, 0},
        {"sqrt of a negative", sqrt(Number(-4)), 0, 2, 0},
        {"round to d", round(Number(2.345, 3, 8), 2), 2.35, 2, 0},
        {"round to a negative d", round(Number(250, 0), -2), 300, 0, 0},
        {"abs keeps width and decimals", abs(Number(-3.5, 1, 5)), 3.5, 1, 5},
        {"unary minus", -Number(2.5, 1, 6), -2.5, 1, 0},
    };
    for (const Case& c : cases) {
        // EXPECT_DOUBLE_EQ allows a few units in the last place, as 1.0 / 3 and log(e) are not
        // exact.
        EXPECT_DOUBLE_EQ(c.got.v, c.v) << c.what;
        EXPECT_EQ(c.got.dec, c.dec) << c.what;
        EXPECT_EQ(c.got.width, c.width) << c.what;
    }
    // -0 equals 0 under ==, so signbit is what shows that negating zero gives +0, which str then
    // writes without a minus.
    EXPECT_FALSE(std::signbit((-Number(0)).v)) << "a negated zero prints without minus";
}

// Intermediate results keep every digit: only str and field writes round.
TEST_F(ValueTest, ZStatisticKeepsFullPrecision) {
    // Three Numbers with 1, 2 and 3 decimals feed every step; rounding any intermediate result to
    // its carried decimals would move the results below.
    auto z = [](double d, double o, double e) {
        const Number desc(d, 1), observed(o, 2), expected(e, 3);
        const Number phat1 = observed / desc, phat2 = expected / desc;
        const Number phat = (desc * phat1 + desc * phat2) / (integer(2) * desc);
        return (phat1 - phat2) / sqrt(phat * (integer(1) - phat) * (integer(2) / desc));
    };
    // Traced: 3 / 4 = 0.75 and 1 / 4 = 0.25, pooled 0.5, so 0.5 / sqrt(0.5 * 0.5 * 0.5) =
    // 1.4142135623730951, the square root of 2.
    EXPECT_DOUBLE_EQ(z(4, 3, 1).v, 1.4142135623730951);
    // 0 / 2.5 = 0 and 0.625 / 2.5 = 0.25, pooled 0.125, so -0.25 / sqrt(0.125 * 0.875 * 0.8) =
    // -0.8451542547285166.
    EXPECT_DOUBLE_EQ(z(2.5, 0, 0.625).v, -0.8451542547285166);
}

// Setting 3 is the decimals count: at 4, division, log and sqrt carry 4 decimals and str writes 1
// / 3 as 0.3333.
TEST_F(ValueTest, DecimalsSettingDrivesDivisionLogAndSqrt) {
    set(3, integer(4));
    EXPECT_EQ((Number(1) / Number(3)).dec, 4);
    EXPECT_EQ(log(Number(2)).dec, 4);
    EXPECT_EQ(sqrt(Number(2)).dec, 4);
    EXPECT_EQ(ltrim(str(Number(1) / Number(3))), "0.3333");
    EXPECT_EQ((Number(1) + Number(2)).dec, 0) << "+ and - are not touched";
}

// strtran replaces each match from left to right and never rescans what it put in: in aab, ab
// becomes a once, giving aa. at gives a 1-based position, 0 when absent or for an empty needle.
// lower, upper, ltrim and trim touch only A to Z, a to z and blanks, so 0xC9, 0xE9 and tabs stay.
TEST_F(ValueTest, TextFunctions) {
    const Case cases[] = {
        {"strtran every comma", strtran("Boston MA, US, x", ",", ";"), "Boston MA; US; x"},
        {"strtran longer replacement", strtran("aaa", "a", "bb"), "bbbbbb"},
        {"strtran no rescan", strtran("aab", "ab", "a"), "aa"},
        {"strtran empty from", strtran("abc", "", "x"), "abc"},
        {"strtran to empty", strtran("a,b,", ",", ""), "ab"},
        {"at", std::to_string(at(", ", "Boston MA, US")), "10"},
        {"at absent", std::to_string(at("zz", "abc")), "0"},
        {"at empty needle", std::to_string(at("", "abc")), "0"},
        {"at first of several", std::to_string(at("a", "banana")), "2"},
        {"lower", lower("INV Ass"), "inv ass"},
        {"lower A-Z only", lower("\xC9" "A@[`"), "\xC9" "a@[`"},
        {"upper a-z only", upper("nr\xE9z{"), "NR\xE9Z{"},
        {"ltrim blanks only", ltrim("  \tab "), "\tab "},
        {"trim blanks only", trim(" ab \t  "), " ab \t"},
        {"trim all blanks", trim("   "), ""},
        {"alltrim", alltrim("  a b  "), "a b"},
        {"space", space(3), "   "},
        {"space 0", space(0), ""},
        {"space negative", space(-2), ""},
        {"chr", chr(65), "A"},
        {"chr 0 is one byte", chr(0), std::string(1, '\0')},
        {"chr 255", chr(255), "\xFF"},
        {"asc", std::to_string(asc("A")), "65"},
        {"asc unsigned", std::to_string(asc("\xFF")), "255"},
        {"asc empty", std::to_string(asc("")), "0"},
        {"len", std::to_string(len("abc ")), "4"},
        {"padr pads", padr("ab", 4), "ab  "},
        {"padr cuts", padr("abcdef", 3), "abc"},
        {"$ contained", tf(contains("MA", "Boston MA")), "T"},
        {"$ absent", tf(contains("CA", "Boston MA")), "F"},
        {"$ empty is never contained", tf(contains("", "abc")), "F"},
        {"same_name any case", tf(same_name("nrInv", "NRINV")), "T"},
        {"same_name length", tf(same_name("nr", "nr ")), "F"},
        {"same_name A-Z only", tf(same_name("\xE9", "\xC9")), "F"},
    };
    // $ is false for an empty left text; same_name ignores case for A to Z only and wants equal
    // lengths.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(ValueTest, ValueKindsAndLineText) {
    EXPECT_EQ(Value().kind(), Value::Kind::Nil);
    EXPECT_EQ(Value("a").kind(), Value::Kind::Text);
    EXPECT_EQ(Value(Number(1.5, 1)).kind(), Value::Kind::Number);
    // Both an int and an int64_t make an Integer.
    EXPECT_EQ(Value(7).kind(), Value::Kind::Integer);
    EXPECT_EQ(Value(int64_t{7}).kind(), Value::Kind::Integer);
    EXPECT_EQ(Value(false).kind(), Value::Kind::Logical);
    EXPECT_TRUE(Value(7).is_numeric());
    EXPECT_FALSE(Value("7").is_numeric());

    // An Integer read as a Number has 0 decimals; a Number keeps its own width through Value.
    const Number n = Value(7).number();
    EXPECT_EQ(n.v, 7);
    EXPECT_EQ(n.dec, 0);
    EXPECT_EQ(Value(Number(1.5, 2, 6)).number().width, 6);

    // A Number without width and an Integer are written in 10 places; a rounded negative zero
    // loses its minus; a logical is written .T. or .F. and nil as NIL.
    EXPECT_EQ(to_text(Value(Number(1.5, 2))), "      1.50");
    EXPECT_EQ(to_text(Value(Number(-0.001, 2, 5))), " 0.00");
    EXPECT_EQ(to_text(Value(25)), "        25");
    EXPECT_EQ(to_text(Value(int64_t{12345678901})), "12345678901");  // never asterisks
    EXPECT_EQ(to_text(Value("  a ")), "  a ");
    EXPECT_EQ(to_text(Value(true)), ".T.");
    EXPECT_EQ(to_text(Value(false)), ".F.");
    EXPECT_EQ(to_text(Value()), "NIL");
}

// Records every error and answers go on: the wrong kind must abort all the same.
class RecordErrors {
public:
    // The handler lives as long as the object: it keeps a copy of each error and answers go on.
    RecordErrors() : scope_([this](const ErrorInfo& e) {
          seen.push_back(e);
          return Answer::GoOn;
      }) {}
    // Declared before scope_, so seen is built before the handler that fills it is installed and
    // outlives scope_ on destruction.
    std::vector<ErrorInfo> seen;

private:
    ScopedErrorHandler scope_;
};

TEST_F(ValueTest, WrongKindIsATypeMismatchThatCannotGoOn) {
    RecordErrors errors;
    // Text of an Integer, number of a Text, num of nil and logical of a Number each throw even
    // though the handler answered go on.
    EXPECT_THROW(Value(5).text(), AbortRun);
    EXPECT_THROW(Value("5").number(), AbortRun);
    EXPECT_THROW(Value().num(), AbortRun);
    EXPECT_THROW(Value(Number(1)).logical(), AbortRun);
    ASSERT_EQ(errors.seen.size(), 4u);
    for (const ErrorInfo& e : errors.seen) {
        EXPECT_EQ(e.code, kTypeMismatch);
        EXPECT_FALSE(e.can_go_on);
    }
    // The first error's detail names the kind that was wanted.
    EXPECT_NE(errors.seen[0].detail.find("a text was wanted"), std::string::npos) << errors.seen[0].detail;
}

TEST_F(ValueTest, SettingsTakeOnOffAndNumbers) {
    // A default-constructed Settings shows the defaults that reset_settings restores below.
    const Settings defaults;
    EXPECT_FALSE(defaults.exact);
    EXPECT_EQ(defaults.decimals, 2);
    EXPECT_FALSE(defaults.softseek);
    EXPECT_FALSE(defaults.unique);
    EXPECT_FALSE(defaults.hide_deleted);
    EXPECT_TRUE(defaults.console);

    set(9, "on");
    set(10, true);
    set(11, " On ");
    set(17, "OFF");
    set(3, Number(4.7, 1));
    // on and off are read in any case and with surrounding blanks, or as a logical.
    EXPECT_TRUE(settings().softseek);
    EXPECT_TRUE(settings().unique);
    EXPECT_TRUE(settings().hide_deleted);
    EXPECT_FALSE(settings().console);
    // 4.7 gives 4: the fraction is dropped, not rounded.
    EXPECT_EQ(settings().decimals, 4);
    reset_settings();
    EXPECT_FALSE(settings().unique);
    EXPECT_TRUE(settings().console);
    EXPECT_EQ(settings().decimals, 2);

    RecordErrors errors;
    // A word that is neither on nor off, a text for the decimals, and the unknown settings 42 and
    // 19 each abort under go on; the first is reported as kProgram, and exact stays off
    // afterwards.
    EXPECT_THROW(set(1, "maybe"), AbortRun);
    EXPECT_THROW(set(3, "4"), AbortRun);
    EXPECT_THROW(set(42, true), AbortRun);
    EXPECT_THROW(set(19, integer(1)), AbortRun);
    ASSERT_EQ(errors.seen.size(), 4u);
    EXPECT_EQ(errors.seen[0].code, kProgram);
    EXPECT_FALSE(settings().exact);
}

}  // namespace
}  // namespace rt
