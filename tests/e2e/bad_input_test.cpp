// Whole runs of corvant on bad input: missing tables and fields, damaged table
// files, an answer that names no count field, output files that cannot be
// created or written. Every case ends in one clear report on standard error
// (what is wrong, where, and what to do), exit status 1 on abort, the input
// tables byte for byte as they were, and no file in the folder but those a
// run writes (no half-written temporary file).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/inputs.h"
#include "runtime/value.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// The sound inputs of every case: two intervals of one year (1990, 1991), all
// places located, so that every stage runs and reads every field.
struct Inputs : e2e::Inputs {
    Inputs() {
        ti.rows = {{"P1", "01/02/1990", "2", "1", "5"},
                   {"P2", "03/04/1990", "1", "1", "3"},
                   {"P3", "05/06/1991", "1", "2", "8"},
                   {"P4", "07/08/1991", "2", "1", "1"}};
        inv.rows = {{"P1", "Oslo", "", "NO"},   {"P1", "Boston", "MA", "US"}, {"P2", "Oslo", "", "NO"},
                    {"P3", "Bergen", "", "NO"}, {"P4", "Boston", "MA", "US"}, {"P4", "Oslo", "", "NO"}};
        ass.rows = {{"P1", "Oslo", "", "NO"},
                    {"P2", "Boston", "MA", "US"},
                    {"P3", "Bergen", "", "NO"},
                    {"P3", "Oslo", "", "NO"},
                    {"P4", "Oslo", "", "NO"}};
        geo.rows = {{"Bergen, NO", "60.3913", "5.3221"},
                    {"Boston MA, US", "42.3584", "-71.0598"},
                    {"Oslo, NO", "59.9139", "10.7522"}};
    }
};

// The fixture without one of its fields (and that column of every row).
void drop_field(e2e::Fixture& f, const std::string& name) {
    for (size_t c = 0; c < f.fields.size(); ++c) {
        if (!rt::same_name(f.fields[c].name, name)) continue;
        f.fields.erase(f.fields.begin() + static_cast<std::ptrdiff_t>(c));
        for (auto& row : f.rows) {
            if (c < row.size()) row.erase(row.begin() + static_cast<std::ptrdiff_t>(c));
        }
        return;
    }
    throw std::runtime_error("fixture has no field " + name);
}

e2e::Fixture& table_of(Inputs& in, const std::string& table) {
    if (table == "ti") return in.ti;
    if (table == "inv") return in.inv;
    if (table == "ass") return in.ass;
    if (table == "words") return in.words;
    return in.geo;
}

const std::vector<std::string> kInputTables = {"ti.dbf", "inv.dbf", "ass.dbf", "words.dbf", "geo.dbf"};

bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The files a run writes in its folder: working and word tables, index files
// (nr2.idx beside the address table and word1.idx beside geo among them) and
// the text files. A temporary file of the runtime's writer is none of them.
bool written_by_a_run(const std::string& name) {
    if (name.find(".tmp") != std::string::npos) return false;
    static const std::vector<std::string> tables = {"ti2.dbf",   "temp.dbf",   "temp2.dbf", "temp3.dbf",
                                                    "matrix.dbf", "coocc.dbf", "geotemp.dbf"};
    if (std::find(tables.begin(), tables.end(), name) != tables.end()) return true;
    if (name.rfind("wrd", 0) == 0 && ends_with(name, ".dbf")) return true;
    if (ends_with(name, ".idx")) return true;
    return ends_with(name, ".txt") &&
           (name == "temp.txt" || name.rfind("pat", 0) == 0 || name.rfind("z", 0) == 0 || name.rfind("paj", 0) == 0);
}

// Inputs byte for byte as before; every new file one a run writes.
void expect_inputs_untouched(const Files& before, const Files& after, const std::string& what) {
    for (const std::string& name : kInputTables) {
        const auto b = before.find(name);
        const auto a = after.find(name);
        if (b == before.end()) {
            EXPECT_TRUE(a == after.end()) << what << ": " << name << " appeared";
            continue;
        }
        ASSERT_TRUE(a != after.end()) << what << ": " << name << " is gone";
        EXPECT_TRUE(a->second == b->second) << what << ": " << name << " changed";
    }
    for (const auto& [name, bytes] : after) {
        if (before.count(name) == 0) {
            EXPECT_TRUE(written_by_a_run(name)) << what << ": unexpected file " << name;
        }
    }
}

std::string lower_text(const std::string& s) { return rt::lower(s); }

// The reports on standard error: lines that begin with "error ".
std::vector<std::string> reports(const std::string& err) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < err.size()) {
        size_t nl = err.find('\n', start);
        if (nl == std::string::npos) nl = err.size();
        const std::string line = err.substr(start, nl - start);
        if (line.rfind("error ", 0) == 0) out.push_back(line);
        start = nl + 1;
    }
    return out;
}

// --- The runs ------------------------------------------------------------------------

using Change = std::function<void(Inputs&)>;
using Damage = std::function<void(const e2e::Folder&)>;
using Check = std::function<void(const e2e::Folder&, const e2e::RunResult&)>;

// One bad input and what the run must do with it. By default: one report, no
// answer to it (end of input aborts), exit status 1.
struct Case {
    Case(std::string name_, Change change_, Damage damage_, std::string who_, std::vector<std::string> says_,
         std::string more_ = "", int status_ = 1, size_t reports_ = 1, Check check_ = nullptr)
        : name(std::move(name_)), change(std::move(change_)), damage(std::move(damage_)), who(std::move(who_)),
          says(std::move(says_)), more(std::move(more_)), status(status_), reports(reports_),
          check(std::move(check_)) {}
    std::string name;
    Change change;                  // on the fixtures, before they are written
    Damage damage;                  // on the folder, after
    std::string who;                // the second answer
    std::vector<std::string> says;  // fragments of every report, any letter case
    std::string more;               // answers to the reports
    int status;
    size_t reports;
    Check check;                    // what going on gave
    uint64_t fsize_limit = 0;       // a file-size limit for the run, if any
};

void run_case(const Case& c) {
    SCOPED_TRACE(c.name);
    e2e::Folder dir;
    Inputs in;
    if (c.change) c.change(in);
    in.write(dir);
    if (c.damage) c.damage(dir);
    const Files before = e2e::snapshot(dir.path());
    const std::string answers = e2e::answers("1", c.who, c.more);
    const e2e::RunResult r = c.fsize_limit ? e2e::run_corvant_limited(dir.path(), answers, c.fsize_limit)
                                           : e2e::run_corvant(dir.path(), answers);
    const Files after = e2e::snapshot(dir.path());

    EXPECT_EQ(c.status, r.status) << r.err;
    const std::vector<std::string> found = reports(r.err);
    EXPECT_EQ(c.reports, found.size()) << r.err;
    for (const std::string& report : found) {
        for (const std::string& s : c.says) {
            EXPECT_NE(std::string::npos, lower_text(report).find(lower_text(s))) << "[" << s << "] in " << report;
        }
    }
    expect_inputs_untouched(before, after, c.name);
    if (c.check) c.check(dir, r);
}

// Rewrites a file of the folder with an edit of its bytes.
Damage edit_file(const std::string& file, std::function<void(std::string&)> edit) {
    return [file, edit](const e2e::Folder& dir) {
        std::string bytes = e2e::read_file(dir.file(file));
        edit(bytes);
        std::ofstream out(dir.file(file), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
}

Damage folder_in_the_way(const std::string& name) {
    return [name](const e2e::Folder& dir) {
        fs::remove(dir.file(name));
        fs::create_directory(dir.file(name));
    };
}

void set16(std::string& b, size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

unsigned get16(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// --- Missing tables and fields ----------------------------------------------------------

TEST(BadInput, MissingTablesNameTheFileAndTheFolder) {
    std::vector<Case> cases;
    for (const std::string table : {"ti", "inv", "words", "geo"}) {
        cases.push_back({"no " + table, nullptr, [table](const e2e::Folder& d) { fs::remove(d.file(table + ".dbf")); },
                         "inv", {"error 2001", "no file " + table + ".dbf in the folder", "put it there"}});
    }
    cases.push_back({"no ass", nullptr, [](const e2e::Folder& d) { fs::remove(d.file("ass.dbf")); }, "ass",
                     {"no file ass.dbf in the folder"}});
    cases.push_back({"a folder named ti.dbf", nullptr, folder_in_the_way("ti.dbf"), "inv",
                     {"a folder named ti.dbf is in the way"}});
    for (const Case& c : cases) run_case(c);
}

// The report names the input table the user has to mend (never a working copy
// such as ti2, temp2, the word table or geotemp), the field, and lists the
// fields the table has.
TEST(BadInput, MissingFieldsNameTheInputTableTheFieldAndListTheFieldsThere) {
    struct Missing {
        std::string table, field, who;
    };
    std::vector<Missing> missing = {
        {"ti", "nr", "inv"},           {"ti", "filed", "inv"},           {"ti", "nrinv", "inv"},
        {"ti", "nrass", "ass"},        {"ti", "tc", "inv"},              {"inv", "nr", "inv"},
        {"inv", "city", "inv"},        {"inv", "state", "inv"},          {"inv", "country", "inv"},
        {"ass", "city", "ass"},        {"words", "word", "inv"},         {"words", "varname", "inv"},
        {"words", "wordcount", "inv"}, {"words", "fwordcount", "inv"},   {"words", "patcount", "inv"},
    };
    for (const std::string field : {"word", "latit", "longit", "wordcount", "patcount", "iwordc", "percentile", "iperc",
                                    "tc", "observed", "expected", "zscore"}) {
        missing.push_back({"geo", field, "inv"});
    }
    for (const Missing& m : missing) {
        run_case({m.table + " without " + m.field, [m](Inputs& in) { drop_field(table_of(in, m.table), m.field); },
                  nullptr, m.who,
                  {"error 2005", "(table " + m.table + ", field " + m.field + ", file " + m.table + ".dbf)",
                   "table " + m.table + " has no field " + m.field + " (its fields: ", "add the field"}});
    }
}

// ti's field of that name stored as text.
Change text_field_of_ti(const std::string& name) {
    return [name](Inputs& in) {
        for (auto& f : in.ti.fields) {
            if (f.name == name) f.type = 'C';
        }
    };
}

TEST(BadInput, AnswerWithoutItsCountFieldAndNumberFieldsOfText) {
    const std::string text = "is read as a number but holds text: make it a number field (type n)";
    const std::vector<Case> cases = {
        // Every answer but "inv" reads ass, and "nr" + the answer names the count field.
        {"answer xyz", nullptr, nullptr, "xyz",
         {"error 2005", "(table ti, field nrxyz, file ti.dbf)",
          "the answer xyz to \"inventors or assignees?\" names the count field nrxyz (\"nr\" + the answer)",
          "table ti has no field nrxyz: answer inv or ass"}},
        {"count field of text", text_field_of_ti("NRINV"), nullptr, "inv",
         {"error 2007", "type mismatch (table ti, field nrinv, file ti.dbf)", "field nrinv of table ti " + text}},
        {"tc of text", text_field_of_ti("TC"), nullptr, "inv",
         {"error 2007", "type mismatch (table ti, field tc, file ti.dbf)", "field tc of table ti " + text}},
    };
    for (const Case& c : cases) run_case(c);
}

// The count field is looked up at the first address: a run whose intervals
// hold no address never reads it, whatever the answer.
TEST(BadInput, NoAddressesNoCountField) {
    auto no_addresses = [](Inputs& in) {
        drop_field(in.ti, "nrinv");
        drop_field(in.ti, "nrass");
        for (auto& row : in.inv.rows) row[0] = "Q" + row[0];
        for (auto& row : in.ass.rows) row[0] = "Q" + row[0];
    };
    for (const std::string who : {"inv", "xyz"}) {
        run_case({"no addresses, answer " + who, no_addresses, nullptr, who, {}, "", 0, 0,
                  [](const e2e::Folder& dir, const e2e::RunResult&) {
                      EXPECT_EQ(0u, e2e::table_rows(dir.file("wrd1991.dbf")).size());
                  }});
    }
}

// An answer other than "inv" whose count field exists is no error: "xyz" with
// ti holding nrxyz reads the assignees with that count.
TEST(BadInput, AnswerWithItsCountFieldRuns) {
    run_case({"answer xyz with nrxyz",
              [](Inputs& in) {
                  for (auto& f : in.ti.fields) {
                      if (f.name == "NRASS") f.name = "NRXYZ";
                  }
              },
              nullptr, "xyz", {}, "", 0, 0,
              [](const e2e::Folder& dir, const e2e::RunResult&) {
                  // 1991: P3 has two assignees (Bergen, Oslo), P4 one (Oslo).
                  EXPECT_EQ((std::vector<std::string>{"0.50", "1.50"}),
                            e2e::column(dir.file("wrd1991.dbf"), "fwordcount"));
              }});
}

// --- Damaged table files ----------------------------------------------------------------

TEST(BadInput, DamagedTablesAreReportedNotRead) {
    // ti: 5 fields, a header of 32 + 5 * 32 + 1 = 193 bytes.
    const size_t header = 193;
    const std::string damaged = "the file is damaged or is no table";
    const std::vector<Case> cases = {
        {"ti cut in its records", nullptr, edit_file("ti.dbf", [](std::string& b) { b.resize(b.size() - 12); }), "inv",
         {"error 2004", "ti.dbf", "announces 4 records but the file holds only 3", damaged}},
        {"ti cut in its header", nullptr, edit_file("ti.dbf", [](std::string& b) { b.resize(100); }), "inv",
         {"ti.dbf", "shorter than its header", damaged}},
        {"ti empty", nullptr, edit_file("ti.dbf", [](std::string& b) { b.clear(); }), "inv",
         {"ti.dbf", "shorter than a table header", damaged}},
        {"ti header length", nullptr, edit_file("ti.dbf", [&](std::string& b) { set16(b, 8, header + 32); }), "inv",
         {"ti.dbf", "header length 225", damaged}},
        {"ti record length", nullptr, edit_file("ti.dbf", [](std::string& b) { set16(b, 10, get16(b, 10) + 1); }),
         "inv", {"ti.dbf", "record length 31", damaged}},
        {"ti announces more records", nullptr, edit_file("ti.dbf", [](std::string& b) { b[4] = 9; }), "inv",
         {"ti.dbf", "announces 9 records", damaged}},
        {"ti garbage descriptors", nullptr,
         edit_file("ti.dbf",
                   [](std::string& b) {
                       for (size_t i = 32; i < 96; ++i) b[i] = static_cast<char>(0x80 + i);
                   }),
         "inv", {"ti.dbf", "field descriptor 1 holds no field name", damaged}},
        {"ti type byte no letter", nullptr, edit_file("ti.dbf", [](std::string& b) { b[32 + 11] = 0x01; }), "inv",
         {"ti.dbf", "descriptor 1 (nr) holds no field type", damaged}},
        {"ti not a table", nullptr, edit_file("ti.dbf", [](std::string& b) { b = "nr;filed;nrinv\nP1;1990;1\n" + b; }),
         "inv", {"ti.dbf", "not a dbf table", damaged}},
        {"ti memo field", nullptr, edit_file("ti.dbf", [](std::string& b) { b[32 + 32 + 11] = 'M'; }), "inv",
         {"error 2006", "ti.dbf", "field filed", "memo", "store it as a text field"}},
        {"inv header length", nullptr, edit_file("inv.dbf", [](std::string& b) { set16(b, 8, 40); }), "inv",
         {"inv.dbf", "header length 40", damaged}},
        {"words field of length 0", nullptr, edit_file("words.dbf", [](std::string& b) { b[32 + 16] = 0; }), "inv",
         {"words.dbf", "field word has length 0", damaged}},
        {"geo announces more records", nullptr, edit_file("geo.dbf", [](std::string& b) { b[4] = 99; }), "inv",
         {"geo.dbf", "announces 99 records", damaged}},
        // A table of no fields is sound; the run then misses the first field it reads.
        {"ti of no fields", [](Inputs& in) { in.ti = {{}, {{}, {}}, {}}; }, nullptr, "inv",
         {"(table ti, field filed, file ti.dbf)", "table ti has no field filed (it has no fields)"}},
        {"words of no fields", [](Inputs& in) { in.words = {{}, {}, {}}; }, nullptr, "inv",
         {"no field word", "it has no fields"}},
    };
    for (const Case& c : cases) run_case(c);
}

// --- Errors the run can go on from --------------------------------------------------------

// A percentile too wide for geo's field: error 205, and going on leaves the
// field blank (it reads 0); the run ends normally.
TEST(BadInput, ANumberTooWideForItsFieldIsLeftBlankOnGoingOn) {
    auto narrow_percentile = [](Inputs& in) {
        for (auto& f : in.geo.fields) {
            if (f.name == "PERCENTILE") f = {"PERCENTILE", 'N', 3, 1, 0};
        }
    };
    // 1990: Boston 0.0, Oslo 50.0 (too wide); 1991: Bergen 66.7 (too wide), Boston and Oslo 0.0.
    run_case({"percentile too wide, go on", narrow_percentile, nullptr, "inv",
              {"error 205", "geotemp", "percentile", "left blank"}, "g\ng\n", 0, 2,
              [](const e2e::Folder& dir, const e2e::RunResult&) {
                  EXPECT_EQ((std::vector<std::string>{"", "0.0", "0.0"}), e2e::column(dir.file("geotemp.dbf"), "percentile"));
                  EXPECT_TRUE(e2e::file_exists(dir.file("paj1991.txt")));
              }});
    run_case({"percentile too wide, abort", narrow_percentile, nullptr, "inv", {"error 205"}, "a\n", 1, 1,
              [](const e2e::Folder& dir, const e2e::RunResult&) { EXPECT_FALSE(e2e::file_exists(dir.file("pat1990.txt"))); }});
}

// A patent number beyond the records of ti2 reaches no row of matrix: error
// 334 for its address, and going on counts nothing for it.
TEST(BadInput, APatentWithoutAMatrixRowCountsNothingOnGoingOn) {
    auto add_p9 = [](Inputs& in) {
        in.ti.rows.push_back({"P9", "09/10/1990", "1", "1", "2"});
        in.inv.rows.push_back({"P9", "Bergen", "", "NO"});
    };
    run_case({"row 9 of 5, go on", add_p9, nullptr, "inv", {"error 334", "p9", "outside 1 to 5"}, "g\n", 0, 1,
              [](const e2e::Folder& dir, const e2e::RunResult&) {
                  // 1990: Bergen (P9 only), Boston, Oslo; Bergen's column stays 0.
                  EXPECT_EQ((std::vector<std::string>{"Bergen, NO", "Boston MA, US", "Oslo, NO"}),
                            e2e::column(dir.file("wrd1990.dbf"), "word"));
                  EXPECT_EQ((std::vector<std::string>{"1", "1", "2"}), e2e::column(dir.file("wrd1990.dbf"), "wordcount"));
                  EXPECT_TRUE(e2e::file_exists(dir.file("z1991.txt")));
              }});
    run_case({"row 9 of 5, abort", add_p9, nullptr, "inv", {"error 334"}, "", 1, 1, nullptr});
}

// A field name given twice, written over the descriptor of the last field.
void name_last_field(const std::string& path, const char* name) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t d = 32;
    while (bytes[d + 32] != 0x0D) d += 32;
    std::memset(&bytes[d], 0, 11);
    std::memcpy(&bytes[d], name, std::strlen(name));
    f.seekp(0);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fields of the wrong type, names given twice or in another letter case, a
// FIFO in place of a table: each report names the input table to fix.
TEST(BadInput, WrongInputsAreReportedNamingTheTableToFix) {
    const std::vector<Case> cases = {
        {"filed stored as a date",
         [](Inputs& in) {
             in.ti.fields[1] = {"FILED", 'D', 8, 0, 0};
             for (auto& row : in.ti.rows) row[1] = row[1].substr(6, 4) + row[1].substr(3, 2) + row[1].substr(0, 2);
         },
         nullptr, "inv",
         {"table ti", "FILED", "text field", "four-digit filing year"}},
        {"filed stored as a number",
         [](Inputs& in) {
             in.ti.fields[1] = {"FILED", 'N', 4, 0, 0};
             for (auto& row : in.ti.rows) row[1] = row[1].substr(6, 4);
         },
         nullptr, "inv",
         {"table ti", "FILED", "text field"}},
        {"nr stored as a number",
         [](Inputs& in) {
             in.ti.fields[0] = {"NR", 'N', 8, 0, 0};
             for (auto& row : in.ti.rows) row[0] = row[0].substr(1);
         },
         nullptr, "inv",
         {"table ti", "field NR", "text field"}},
        {"a field name given twice",
         [](Inputs& in) {
             in.ti.fields.push_back({"SPARE", 'C', 2, 0, 0});
         },
         [](const e2e::Folder& dir) { name_last_field(dir.file("ti.dbf"), "nr"); }, "inv",
         {"table ti", "two fields named NR"}},
        {"ti.dbf only in capitals", nullptr,
         [](const e2e::Folder& dir) { fs::rename(dir.file("ti.dbf"), dir.file("TI.DBF")); }, "inv",
         {"there is no file ti.dbf", "TI.DBF", "case-sensitive"}},
        {"ti.dbf a FIFO", nullptr,
         [](const e2e::Folder& dir) {
             fs::remove(dir.file("ti.dbf"));
             ASSERT_EQ(0, ::mkfifo(dir.file("ti.dbf").c_str(), 0644));
         },
         "inv", {"ti.dbf is a FIFO", "not a file"}},
    };
    for (const Case& c : cases) run_case(c);
}

// --- Files that cannot be created or written ---------------------------------------------------

TEST(BadInput, AFolderInTheWayOfAnOutputFile) {
    const std::string in_the_way = "is in the way: remove or rename it";
    const std::vector<Case> cases = {
        {"matrix.dbf", nullptr, folder_in_the_way("matrix.dbf"), "inv", {"error 2003", "a folder named matrix.dbf " + in_the_way}},
        {"nr2.idx", nullptr, folder_in_the_way("nr2.idx"), "inv", {"a folder named nr2.idx " + in_the_way}},
        {"wrd1991.dbf", nullptr, folder_in_the_way("wrd1991.dbf"), "inv", {"a folder named wrd1991.dbf " + in_the_way}},
        // The alternate file can be gone on from: its lines are then shown on
        // the screen only, and the copy step finds no temp.txt to copy.
        {"temp.txt, abort", nullptr, folder_in_the_way("temp.txt"), "inv", {"error 2002", "a folder named temp.txt " + in_the_way}},
        {"temp.txt, go on", nullptr, folder_in_the_way("temp.txt"), "inv", {"a folder named temp.txt " + in_the_way, "on the screen only"},
         repeat("g\n", 4), 0, 4,
         [](const e2e::Folder& dir, const e2e::RunResult& r) {
             EXPECT_NE(std::string::npos, r.out.find("type,latitude,longitude,name,desc,color,n,width,end_track"));
             EXPECT_EQ("", e2e::read_file(dir.file("pat1990.txt")));
             EXPECT_EQ("", e2e::read_file(dir.file("z1991.txt")));
             EXPECT_NE("", e2e::read_file(dir.file("paj1991.txt")));
         }},
        {"paj1990.txt, go on", nullptr, folder_in_the_way("paj1990.txt"), "inv", {"a folder named paj1990.txt " + in_the_way},
         "g\n", 0, 1,
         [](const e2e::Folder& dir, const e2e::RunResult& r) {
             EXPECT_NE(std::string::npos, r.out.find("*Vertices 2"));
             EXPECT_TRUE(fs::is_directory(dir.file("paj1990.txt")));
             EXPECT_EQ(0u, e2e::read_file(dir.file("paj1991.txt")).find("\n*Vertices 3"));
         }},
    };
    for (const Case& c : cases) run_case(c);
}

// An overlay whose target cannot be created is reported like any other output
// file, never lost in silence.
TEST(BadInput, AFolderInTheWayOfAnOverlay) {
    for (const std::string name : {"pat1990.txt", "z1990.txt"}) {
        run_case({name, nullptr, folder_in_the_way(name), "inv", {"a folder named " + name + " is in the way"}});
    }
}

// chattr +i makes a folder or file unchangeable even for root, who may write
// anywhere else; undone before the folder is removed.
class Immutable {
public:
    explicit Immutable(std::string path) : path_(std::move(path)) {
        ok_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
    }
    ~Immutable() {
        if (ok_) (void)std::system(("chattr -i '" + path_ + "' 2>/dev/null").c_str());
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool ok_ = false;
};

TEST(BadInput, AReadOnlyFolder) {
    e2e::Folder dir;
    Inputs().write(dir);
    // The answers file exists before the folder is closed: the harness writes
    // into it, and the run cannot remove it.
    std::ofstream(dir.file(".stdin")).put('\n');
    std::unique_ptr<Immutable> lock;
    if (geteuid() == 0) {
        lock = std::make_unique<Immutable>(dir.path());
        if (!lock->ok()) GTEST_SKIP() << "running as root without chattr +i on " << dir.path() << ": a folder cannot be made read-only";
    } else {
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    const Files before = e2e::snapshot(dir.path());
    const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
    const Files after = e2e::snapshot(dir.path());
    EXPECT_EQ(1, r.status);
    const std::vector<std::string> found = reports(r.err);
    ASSERT_EQ(1u, found.size()) << r.err;
    EXPECT_NE(std::string::npos, found[0].find("error 2002: cannot create file (table temp, file temp.dbf)")) << found[0];
    EXPECT_NE(std::string::npos, found[0].find("must be writable")) << found[0];
    expect_inputs_untouched(before, after, "read-only folder");
    EXPECT_EQ(before.size(), after.size());
}

TEST(BadInput, AnUnchangeableWorkingTable) {
    e2e::Folder dir;
    Inputs().write(dir);
    std::ofstream(dir.file("ti2.dbf")).put('x');
    Immutable lock(dir.file("ti2.dbf"));
    if (!lock.ok()) GTEST_SKIP() << "chattr +i is not available here: a file cannot be made unchangeable";
    const Files before = e2e::snapshot(dir.path());
    const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
    EXPECT_EQ(1, r.status);
    const std::vector<std::string> found = reports(r.err);
    ASSERT_EQ(1u, found.size()) << r.err;
    EXPECT_NE(std::string::npos, found[0].find("ti2.dbf")) << found[0];
    EXPECT_NE(std::string::npos, found[0].find("must be writable")) << found[0];
    expect_inputs_untouched(before, e2e::snapshot(dir.path()), "unchangeable ti2.dbf");
}

// A file-size limit (EFBIG) while a table is written, and a full disk (ENOSPC)
// while an overlay is copied: one report, no half-written file left.
TEST(BadInput, AFullDiskOrAFileSizeLimitWhileWriting) {
    // 100 patents, 1991 over 32 places: matrix (100 records of 1 + 32 x 6
    // bytes) is the only file to pass 10000 bytes, while it is streamed.
    auto wide_matrix = [](Inputs& in) {
        for (int k = 5; k <= 100; ++k) {
            const std::string nr = "P" + std::to_string(k);
            in.ti.rows.push_back({nr, "1991", "1", "1", "1"});
            in.inv.rows.push_back({nr, "City" + std::to_string(k % 30), "", "NO"});
        }
    };
    std::vector<Case> cases = {
        {"file-size limit", nullptr, nullptr, "inv", {"error 2003", "file too large", "ulimit -f"}},
        {"file-size limit on matrix", wide_matrix, nullptr, "inv", {"error 2003", "matrix.dbf", "ulimit -f"}},
    };
    cases[0].fsize_limit = 512;
    cases[1].fsize_limit = 10000;
    if (fs::exists("/dev/full")) {
        cases.push_back({"full disk", nullptr,
                         [](const e2e::Folder& dir) { fs::create_symlink("/dev/full", dir.file("pat1990.txt")); }, "inv",
                         {"error 2003", "pat1990.txt", "the disk is full"}});
    } else {
        std::cout << "no /dev/full here: the full-disk case is left out\n";
    }
    for (const Case& c : cases) run_case(c);
}

}  // namespace
