// Values, number text and text comparisons.
//
// A Value is text, a number, an integer or a logical. Numbers carry a display
// width (0 means "none") and a count of decimals; the decimals travel through
// arithmetic (+ and - take the larger, * the sum, / the default 2, log and sqrt
// 2, round its argument) and decide how `str` writes the number. Results of
// arithmetic have no width. Division by zero gives 0, log of 0 or less gives 0.
//
// Texts are byte strings, never UTF-8 aware: lower() and the case-insensitive
// name matching touch A-Z only.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

namespace rt {

// A number with the width and decimals it carries.
struct Number {
    double v = 0;
    int width = 0;  // 0: no width of its own
    int dec = 0;

    Number() = default;
    Number(double value, int decimals = 0, int w = 0) : v(value), width(w), dec(decimals) {}
};

Number operator+(const Number& a, const Number& b);
Number operator-(const Number& a, const Number& b);
Number operator*(const Number& a, const Number& b);
Number operator/(const Number& a, const Number& b);  // x / 0 gives 0
Number operator-(const Number& a);

Number log(const Number& n);                // natural log; 0 for n <= 0; 2 decimals
Number sqrt(const Number& n);               // 0 for n < 0; 2 decimals
Number round(const Number& n, int d);       // cc_round to d decimals, carries d
Number abs(const Number& n);

// An integer literal or counter (recno, lastrec, len, at, asc): 0 decimals.
inline Number integer(int64_t n) { return Number(static_cast<double>(n), 0); }

// Half away from zero; a fraction above 0.4999999999999999 rounds away. The
// fraction is that of v scaled by 10^dec in double arithmetic, so 1.005 (which
// scales to 100.49999999999999) gives 1.00 and 2.675 (267.5) gives 2.68.
// dec may be negative (tens, hundreds).
// A rounded zero is +0 (never -0).
double cc_round(double v, int dec);

// Number text. One argument: the number's width (10 when none) and decimals,
// right-aligned; a longer text is returned whole. With a width: that width,
// asterisks when the text is wider (a width below 1: the text unpadded).
// Zero never gets a minus sign.
std::string str(const Number& n);
std::string str(double v, int width);             // 0 decimals
std::string str(double v, int width, int dec);

// The number rounded by cc_round to dec decimals, without padding: "0.50",
// "-71.0598", "0" (never "-0"). Whether a number fits a width is judged on this text.
std::string number_text(double v, int dec);

// The number a text begins with: leading blanks, an optional sign, digits, an
// optional point and digits; no exponent; 0 when it does not begin with one.
// The result carries the count of digits after the point as its decimals.
Number val(std::string_view s);

class Value {
public:
    enum class Kind { Nil, Text, Number, Integer, Logical };

    Value() = default;
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Number n) : v_(n) {}
    Value(int64_t i) : v_(i) {}
    Value(int i) : v_(static_cast<int64_t>(i)) {}
    Value(bool b) : v_(b) {}

    Kind kind() const;
    bool is_text() const { return kind() == Kind::Text; }
    bool is_numeric() const { return kind() == Kind::Number || kind() == Kind::Integer; }

    const std::string& text() const;    // the text; error when not text
    Number number() const;              // numbers and integers; error otherwise
    double num() const { return number().v; }
    bool logical() const;

private:
    std::variant<std::monostate, std::string, Number, int64_t, bool> v_;
};

// One-argument str for numbers, the text itself for texts, .T./.F. for logicals:
// what line output writes for a value.
std::string to_text(const Value& v);

// --- Text functions -------------------------------------------------------
std::string ltrim(std::string_view s);  // removes leading blanks (byte 32) only
std::string trim(std::string_view s);   // removes trailing blanks only
std::string alltrim(std::string_view s);
// The same without a copy: views into s.
std::string_view trim_view(std::string_view s);     // trailing blanks removed
std::string_view alltrim_view(std::string_view s);  // leading and trailing blanks removed
// substr: start is 1-based; 0 counts as 1; a negative start -k begins k
// characters before the end (from the first one when k exceeds the length); a
// start beyond the end gives the empty text. len < 0 gives the empty text;
// kToEnd (the default) means "to the end".
inline constexpr int64_t kToEnd = std::numeric_limits<int64_t>::min();
std::string substr(std::string_view s, int64_t start, int64_t len = kToEnd);
int64_t len(std::string_view s);
std::string space(int64_t n);  // n below 1: empty
std::string chr(int n);
int asc(std::string_view s);  // first byte 0..255; 0 for empty
std::string lower(std::string_view s);
std::string upper(std::string_view s);
// 1-based; 0 when absent. An empty needle is never found (0), and never
// contained ($ below), so the two agree.
int64_t at(std::string_view needle, std::string_view haystack);
// Every occurrence of from, left to right, without rescanning what was put in;
// an empty from changes nothing.
std::string strtran(std::string_view s, std::string_view from, std::string_view to);
std::string padr(std::string_view s, size_t width);  // pad with blanks or cut

// --- Comparisons ------------------------------------------------------------
// Exact (==): equal length and equal bytes.
bool exact_eq(std::string_view a, std::string_view b);
// Non-exact rule: bytes are compared up to the length of the right text; a left
// text that begins with the right one is equal; a shorter left text that begins
// the right one is less. Returns <0, 0, >0. Bytes compare unsigned.
// With exact comparison on (setting 1) both texts lose their trailing blanks
// and are then compared whole: equal only when the remaining bytes are equal.
int compare(std::string_view left, std::string_view right);
inline bool eq(std::string_view a, std::string_view b) { return compare(a, b) == 0; }   // =
inline bool ne(std::string_view a, std::string_view b) { return compare(a, b) != 0; }   // !=
inline bool lt(std::string_view a, std::string_view b) { return compare(a, b) < 0; }
inline bool le(std::string_view a, std::string_view b) { return compare(a, b) <= 0; }
inline bool gt(std::string_view a, std::string_view b) { return compare(a, b) > 0; }
inline bool ge(std::string_view a, std::string_view b) { return compare(a, b) >= 0; }
// $: a is contained in b.
bool contains(std::string_view a, std::string_view b);

// Case-insensitive (A-Z only) equality of names.
bool same_name(std::string_view a, std::string_view b);

}  // namespace rt
