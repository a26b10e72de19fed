#include "runtime/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/error.h"
#include "runtime/settings.h"

namespace rt {

// --- Arithmetic and carried decimals -----------------------------------------

Number operator+(const Number& a, const Number& b) {
    return Number(a.v + b.v, std::max(a.dec, b.dec));
}

Number operator-(const Number& a, const Number& b) {
    return Number(a.v - b.v, std::max(a.dec, b.dec));
}

Number operator*(const Number& a, const Number& b) {
    return Number(a.v * b.v, a.dec + b.dec);
}

Number operator/(const Number& a, const Number& b) {
    // Division by zero is silent and gives 0.
    if (b.v == 0) return Number(0, settings().decimals);
    return Number(a.v / b.v, settings().decimals);
}

Number operator-(const Number& a) { return Number(0.0 - a.v, a.dec); }

Number log(const Number& n) {
    return Number(n.v > 0 ? std::log(n.v) : 0.0, settings().decimals);
}

Number sqrt(const Number& n) {
    return Number(n.v > 0 ? std::sqrt(n.v) : 0.0, settings().decimals);
}

Number round(const Number& n, int d) { return Number(cc_round(n.v, d), std::max(d, 0)); }

// abs is no arithmetic: the number keeps its width and decimals.
Number abs(const Number& n) { return Number(std::fabs(n.v), n.dec, n.width); }

// --- cc_round ----------------------------------------------------------------

namespace {

constexpr double kAwayAbove = 0.4999999999999999;

// Powers of ten up to 10^22 are exact doubles: a table gives them without a
// call to pow.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double pow10(int n) { return n >= 0 && n <= 22 ? kExactPow10[n] : std::pow(10.0, n); }

// The magnitude a >= 0 scaled by 10^dec in double arithmetic (divided by
// 10^-dec for negative dec); the fraction of that scaled double alone decides:
// above 0.4999999999999999 away from zero, otherwise toward zero. The scaled
// double is what counts, not the decimal the value was read from: 1.005 scales
// to 100.49999999999999 and stays 1.00, 2.675 scales to 267.5 and goes to 2.68.
double round_magnitude(double a, int dec) {
    const double scaled = dec >= 0 ? a * pow10(dec) : a / pow10(-dec);
    if (!std::isfinite(scaled)) return a;
    double whole = std::floor(scaled);
    // Exact: below 2^52 floor keeps every bit above the point, and from 2^52 on
    // a double has no fraction (whole == scaled).
    const double fraction = scaled - whole;
    if (fraction > kAwayAbove) whole += 1;
    return dec >= 0 ? whole / pow10(dec) : whole * pow10(-dec);
}

}  // namespace

double cc_round(double v, int dec) {
    if (v == 0 || !std::isfinite(v)) return v == 0 ? 0.0 : v;
    const double r = round_magnitude(std::fabs(v), dec);
    if (r == 0) return 0.0;  // a rounded zero carries no sign
    return v < 0 ? -r : r;
}

// --- Number text -------------------------------------------------------------

namespace {

constexpr int kDefaultWidth = 10;

std::string right_aligned(std::string text, int width) {
    if (static_cast<int>(text.size()) >= width) return text;
    std::string out;
    out.reserve(static_cast<size_t>(width));
    out.append(static_cast<size_t>(width) - text.size(), ' ');
    out.append(text);
    return out;
}

// A number too large for a double (an overflow in arithmetic) has no text.
std::string stars(int width) { return std::string(static_cast<size_t>(std::max(width, 0)), '*'); }

}  // namespace

// The text of r (already rounded to dec decimals) when it is the nearest
// double to whole / 10^dec for a whole number below 2^50: the digits of that
// whole number with the point set in. "%.*f" prints the same, since r then
// lies closer to that decimal than half its last digit. False when r is no
// such number.
bool short_number_text(double r, int dec, std::string& text) {
    constexpr double kExactBelow = 1125899906842624.0;  // 2^50
    if (dec > 15) return false;
    const double scale = kExactPow10[dec];
    const double scaled = std::fabs(r) * scale;
    if (!(scaled < kExactBelow)) return false;
    const double whole = std::nearbyint(scaled);
    if (whole / scale != std::fabs(r)) return false;
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(whole));
    if (ec != std::errc()) return false;
    std::string_view d(digits, static_cast<size_t>(end - digits));
    const size_t whole_digits = d.size() > static_cast<size_t>(dec) ? d.size() - static_cast<size_t>(dec) : 0;
    text.clear();
    if (r < 0) text.push_back('-');
    if (whole_digits == 0) {
        text.push_back('0');
    } else {
        text.append(d.substr(0, whole_digits));
    }
    if (dec > 0) {
        text.push_back('.');
        text.append(static_cast<size_t>(dec) - (d.size() - whole_digits), '0');
        text.append(d.substr(whole_digits));
    }
    return true;
}

std::string number_text(double v, int dec) {
    dec = std::max(dec, 0);
    const double r = cc_round(v, dec);
    if (std::string text; short_number_text(r, dec, text)) return text;
    const int size = std::snprintf(nullptr, 0, "%.*f", dec, r);
    std::string text(static_cast<size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", dec, r);
    return text;
}

std::string str(const Number& n) {
    const int width = n.width > 0 ? n.width : kDefaultWidth;
    if (!std::isfinite(n.v)) return stars(width);
    return right_aligned(number_text(n.v, n.dec), width);  // a longer text stays whole
}

std::string str(double v, int width) { return str(v, width, 0); }

std::string str(double v, int width, int dec) {
    if (!std::isfinite(v)) return stars(width);
    std::string text = number_text(v, dec);
    if (width < 1) return text;
    if (static_cast<int>(text.size()) > width) return stars(width);
    return right_aligned(std::move(text), width);
}

// --- val -----------------------------------------------------------------------

namespace {

// val of a number of at most 15 digits: its digits as a whole number, divided
// by the power of ten of its decimals. Both are exact doubles and the division
// rounds once, so the result is the double nearest to the decimal, as reading
// the text gives it. False for longer numbers.
bool short_val(std::string_view s, size_t i, Number& out) {
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int64_t digits = 0;
    int count = 0, decimals = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            if (++count > 15) return false;
            digits = digits * 10 + (c - '0');
            if (point) ++decimals;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (count == 0) {
        out = Number(0, 0);
        return true;
    }
    double v = static_cast<double>(digits);
    if (decimals > 0) v /= kExactPow10[decimals];
    out = Number((negative ? -v : v) + 0.0, decimals);  // + 0.0: "-0" reads as 0
    return true;
}

}  // namespace

Number val(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (Number n; short_val(s, i, n)) return n;
    std::string number;
    number.reserve(s.size() - i + 1);
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        if (s[i] == '-') number.push_back('-');
        ++i;
    }
    auto take_digits = [&] {
        size_t n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            number.push_back(s[i++]);
            ++n;
        }
        return n;
    };
    const size_t whole_digits = take_digits();
    size_t decimals = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        number.push_back('.');
        decimals = take_digits();
    }
    if (whole_digits + decimals == 0) return Number(0, 0);
    double v = 0;
    std::from_chars(number.data(), number.data() + number.size(), v);
    return Number(v + 0.0, static_cast<int>(decimals));  // + 0.0: "-0" reads as 0
}

// --- Value ---------------------------------------------------------------------

Value::Kind Value::kind() const {
    switch (v_.index()) {
        case 1: return Kind::Text;
        case 2: return Kind::Number;
        case 3: return Kind::Integer;
        case 4: return Kind::Logical;
        default: return Kind::Nil;
    }
}

namespace {

const char* kind_name(Value::Kind k) {
    switch (k) {
        case Value::Kind::Text: return "a text";
        case Value::Kind::Number: return "a number";
        case Value::Kind::Integer: return "an integer";
        case Value::Kind::Logical: return "a logical";
        case Value::Kind::Nil: break;
    }
    return "no value (NIL)";
}

// The value is shown too: a text where a number was wanted is most often a
// field of the wrong type in a table.
[[noreturn]] void type_mismatch(const char* wanted, const Value& v) {
    std::string detail = std::string(wanted) + " was wanted, the value is " + kind_name(v.kind());
    if (v.kind() != Value::Kind::Text) fail(kTypeMismatch, "type mismatch", detail);
    fail(kTypeMismatch, "type mismatch", detail + ": a field that holds numbers must be a number field (type N)", {},
         {}, {}, v.text());
}

}  // namespace

const std::string& Value::text() const {
    if (const auto* s = std::get_if<std::string>(&v_)) return *s;
    type_mismatch("a text", *this);
}

Number Value::number() const {
    if (const auto* n = std::get_if<Number>(&v_)) return *n;
    if (const auto* i = std::get_if<int64_t>(&v_)) return integer(*i);
    type_mismatch("a number", *this);
}

bool Value::logical() const {
    if (const auto* b = std::get_if<bool>(&v_)) return *b;
    type_mismatch("a logical", *this);
}

std::string to_text(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Text: return v.text();
        // An integer is a number of 0 decimals and width 10: never asterisks.
        case Value::Kind::Number:
        case Value::Kind::Integer: return str(v.number());
        case Value::Kind::Logical: return v.logical() ? ".T." : ".F.";
        case Value::Kind::Nil: break;
    }
    return "NIL";
}

// --- Text functions ----------------------------------------------------------

std::string ltrim(std::string_view s) {
    const size_t first = s.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(s.substr(first));
}

std::string_view trim_view(std::string_view s) {
    const size_t last = s.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

std::string_view alltrim_view(std::string_view s) {
    const size_t first = s.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : trim_view(s.substr(first));
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::string alltrim(std::string_view s) { return std::string(alltrim_view(s)); }

std::string substr(std::string_view s, int64_t start, int64_t len) {
    const auto size = static_cast<int64_t>(s.size());
    int64_t from = 0;  // 0-based
    if (start > 0) {
        from = start - 1;
    } else if (start < 0) {
        from = std::max<int64_t>(size + start, 0);
    }
    if (from >= size) return {};
    if (len == kToEnd) return std::string(s.substr(static_cast<size_t>(from)));
    if (len < 0) return {};
    return std::string(s.substr(static_cast<size_t>(from), static_cast<size_t>(std::min(len, size - from))));
}

int64_t len(std::string_view s) { return static_cast<int64_t>(s.size()); }

std::string space(int64_t n) { return n < 1 ? std::string() : std::string(static_cast<size_t>(n), ' '); }

std::string chr(int n) { return std::string(1, static_cast<char>(static_cast<unsigned char>(n & 0xFF))); }

int asc(std::string_view s) { return s.empty() ? 0 : static_cast<unsigned char>(s[0]); }

namespace {

// Tables hold bytes, not UTF-8: only A-Z and a-z change case.
char lower_byte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper_byte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

template <class F>
std::string map_bytes(std::string_view s, F f) {
    std::string out(s);
    for (char& c : out) c = f(c);
    return out;
}

}  // namespace

std::string lower(std::string_view s) { return map_bytes(s, lower_byte); }
std::string upper(std::string_view s) { return map_bytes(s, upper_byte); }

int64_t at(std::string_view needle, std::string_view haystack) {
    if (needle.empty()) return 0;
    const size_t pos = haystack.find(needle);
    return pos == std::string_view::npos ? 0 : static_cast<int64_t>(pos) + 1;
}

std::string strtran(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (size_t hit = s.find(from); hit != std::string_view::npos; hit = s.find(from, pos)) {
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

std::string padr(std::string_view s, size_t width) {
    std::string out(s.substr(0, width));
    out.resize(width, ' ');
    return out;
}

// --- Comparisons ---------------------------------------------------------------

bool exact_eq(std::string_view a, std::string_view b) { return a == b; }

namespace {

int byte_order(unsigned char a, unsigned char b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Whole texts, byte by byte; a text that begins the other is less.
int compare_whole(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (int d = byte_order(static_cast<unsigned char>(a[i]), static_cast<unsigned char>(b[i]))) return d;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

int compare(std::string_view left, std::string_view right) {
    if (settings().exact) return compare_whole(trim_view(left), trim_view(right));
    // Only as much of the left text as the right one has counts; so an empty
    // right text equals everything.
    if (left.size() > right.size()) left = left.substr(0, right.size());
    return compare_whole(left, right);
}

bool contains(std::string_view a, std::string_view b) { return !a.empty() && b.find(a) != std::string_view::npos; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper_byte(a[i]) != upper_byte(b[i])) return false;
    }
    return true;
}

}  // namespace rt
