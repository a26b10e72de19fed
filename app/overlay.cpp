// The percentile overlay pat<year>.txt: one W line per located place with at
// least one patent, in place-number order, coloured by the percentile class of
// its fractional count, then the co-occurrence tracks; and the copy step that
// turns the scratch file temp.txt into an overlay file.
//
// Opens geotemp in work area 3 (record order); leaves the areas as the track
// pass leaves them, alternate output off and temp.txt closed.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "app/geotemp_fields.h"
#include "app/overlay_text.h"
#include "app/program.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/lineout.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace corvant {

namespace {

struct PercentileClass {
    double lower;  // the class holds percentiles from here up to the next class
    const char* colour;
    const char* suffix;
};

// Tested in order; each bound belongs to the higher class.
constexpr PercentileClass kClasses[] = {
    {99, "red", " top-1%"},     {95, "fuchsia", " top-5%"}, {90, "pink", " top-10%"},
    {75, "orange", " top-25%"}, {50, "cyan", " top-50%"},
};
constexpr PercentileClass kBottomClass = {0, "blue", " bottom-50%"};

// The class of a percentile as stored in geotemp (already rounded to the
// field's decimals, so 98.7 in a field of 0 decimals is 99 and "red").
const PercentileClass& percentile_class(double percentile) {
    for (const PercentileClass& c : kClasses) {
        if (percentile >= c.lower) return c;
    }
    return kBottomClass;
}

// The W line of the current place. Its label keeps leading blanks in the
// description but loses them in the name.
std::string w_line(const rt::WorkArea& a, const GeotempFields& f) {
    const std::string vword = rt::strtran(a.text(f.word), ",", ";");  // full width
    const PercentileClass& c = percentile_class(a.num(f.percentile));
    const std::string vword2 = rt::trim(vword) + c.suffix;
    const std::string width = log_text(a.num(f.patcount));
    const std::string latit = field_text(a, f.latit);
    const std::string longit = field_text(a, f.longit);
    const std::string name = rt::alltrim(vword);
    const std::string patcount = field_text(a, f.patcount);

    std::string vstring;
    vstring.reserve(32 + latit.size() + longit.size() + name.size() + patcount.size() + vword2.size() + width.size());
    vstring.append("W,").append(latit).append(",").append(longit).append(",").append(name);
    vstring.append(",N = ").append(patcount).append(";").append(vword2);
    vstring.append(",").append(c.colour).append(",").append(width).append(",,");
    return vstring;
}

// W lines of the visible places, in record order; unlocated places are left out.
void write_w_lines() {
    rt::WorkArea& a = rt::current();
    const GeotempFields f(a.table());
    while (!a.eof()) {
        if (located(a.num(f.latit), a.num(f.longit))) rt::qout(w_line(a, f));
        a.skip();
    }
}

// The length of a block without its trailing blanks.
int64_t length_without_trailing_blanks(const std::string& buffer) { return rt::len(rt::trim(buffer)); }

constexpr int64_t kHeadBytes = 10;    // the first read
constexpr int64_t kBlockBytes = 512;  // every later read

// Every byte of an open file, read in large pieces.
std::string read_whole(int handle) {
    constexpr int64_t kPiece = 1 << 20;
    std::string all, piece(kPiece, ' ');
    for (;;) {
        const int64_t got = rt::fread(handle, piece, kPiece);
        all.append(piece, 0, static_cast<size_t>(got));
        if (got < kPiece) return all;
    }
}

// The bytes of the read at `from`: up to n of the source, and blanks where
// the source ends, as a read into a buffer of blanks leaves them.
std::string block_at(const std::string& source, int64_t from, int64_t n, int64_t& v1) {
    std::string buffer(static_cast<size_t>(n), ' ');
    const int64_t size = static_cast<int64_t>(source.size());
    v1 = from < size ? std::min(n, size - from) : 0;
    if (v1 > 0) source.copy(buffer.data(), static_cast<size_t>(v1), static_cast<size_t>(from));
    return buffer;
}

// The target's bytes: the source read as 10 bytes and then blocks of 512.
std::string copied_text(const std::string& source) {
    std::string target;
    target.reserve(source.size());
    int64_t v1 = 0;
    std::string buffer = block_at(source, 0, kHeadBytes, v1);
    buffer = rt::strtran(rt::strtran(buffer, "\r\n", ""), "\n", "");
    target.append(buffer, 0, static_cast<size_t>(length_without_trailing_blanks(buffer)));

    const std::string ctrl_z = rt::chr(26);
    for (int64_t from = kHeadBytes;; from += kBlockBytes) {
        buffer = rt::strtran(block_at(source, from, kBlockBytes, v1), ctrl_z, "");
        if (v1 < kBlockBytes) {
            target.append(buffer, 0, static_cast<size_t>(length_without_trailing_blanks(buffer)));
            return target;
        }
        target.append(buffer);
    }
}

}  // namespace

void percentile_overlay(const Interval& interval, const CooccCells& coocc) {
    open_overlay(interval, 3);
    {
        rt::LineBatch batch;
        if (!rt::eof()) write_w_lines();
        rt::qout();
    }
    rt::dbcloseall();  // the alternate file stays open and on
    track_pass(interval, coocc);
    finish_overlay("pat" + interval.vyear + ".txt");
}

// The first 10 bytes lose their line ends, every later block its Ctrl-Z bytes;
// the first 10 bytes and the last block lose their trailing blanks, which are
// the blanks of an unfilled buffer but also any real blanks the data end with.
// The source is read whole and the blocks are cut from it in memory, so the
// target gets in one write what reads of 10 and 512 bytes would give.
void copy_step(const std::string& source, const std::string& target) {
    const std::string vinp = source;
    const std::string vout = target;
    const int infile = rt::fopen(vinp);
    const int outfile = rt::fcreate(vout);
    if (outfile < 0) {
        // An overlay that cannot be written is reported, never lost in silence.
        const int err = errno;
        rt::fclose(infile);
        rt::report(rt::kCreateError, "cannot create file",
                   "the overlay " + vout + " is not written: " + rt::file_failure(err, vout, true), {}, {}, vout);
        return;
    }
    rt::fwrite(outfile, copied_text(read_whole(infile)));
    rt::fclose(infile);
    if (!rt::fclose(outfile)) {
        // Written but not put in place (a file the user may not write): the
        // file of that name stays as it was, and the user is told.
        rt::report(rt::kWriteError, "cannot write file",
                   "the overlay " + vout + " is not written: " + rt::file_failure(errno, vout, true), {}, {}, vout);
    }
}

}  // namespace corvant
