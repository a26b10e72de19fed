// The recipes of README.md, run exactly as written there: the example CSV
// files are written from the README's blocks, the tables made with its GDAL
// commands, the program run with its command line, an overlay turned into
// GeoJSON and a network file read by igraph. The results are checked against
// the same tables written by our own writer, against coocc and geotemp, and
// against the files the README shows, so the README cannot drift from the
// program. A recipe whose package is missing is skipped, naming the package.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "runtime/dbf.h"
#include "runtime/value.h"
#include "support/command.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::vector<std::string> kTables = {"ti", "inv", "ass", "words", "geo"};

using e2e::lines_of;

// The fenced blocks of the README that a marker line just before them names:
// "<!-- file: ti.csv -->", "<!-- run: tables -->", "<!-- output: pat1990.txt -->".
class Readme {
public:
    Readme() {
        const std::string text = e2e::read_file(std::string(CORVANT_SOURCE_DIR) + "/README.md");
        std::string pending, body;
        bool inside = false;
        for (const std::string& line : lines_of(text)) {
            if (inside) {
                if (line.rfind("```", 0) == 0) {
                    blocks_[pending] = body;
                    names_.push_back(pending);
                    pending.clear();
                    inside = false;
                } else {
                    body += line + "\n";
                }
            } else if (line.rfind("<!-- ", 0) == 0 && line.size() > 9 && line.substr(line.size() - 4) == " -->") {
                pending = line.substr(5, line.size() - 9);  // "file: ti.csv"
            } else if (!pending.empty() && line.rfind("```", 0) == 0) {
                inside = true;
                body.clear();
            }
        }
    }

    // The block of "kind: name"; a missing block fails the test that needs it.
    std::string block(const std::string& kind, const std::string& name) const {
        const auto it = blocks_.find(kind + ": " + name);
        if (it == blocks_.end()) throw std::runtime_error("README.md has no block marked <!-- " + kind + ": " + name + " -->");
        return it->second;
    }

    // The names of every block of one kind, in README order.
    std::vector<std::string> names(const std::string& kind) const {
        std::vector<std::string> out;
        for (const std::string& key : names_) {
            if (key.rfind(kind + ": ", 0) == 0) out.push_back(key.substr(kind.size() + 2));
        }
        return out;
    }

private:
    std::map<std::string, std::string> blocks_;
    std::vector<std::string> names_;
};

const Readme& readme() {
    static const Readme r;
    return r;
}

// The recipes find corvant and the Debian tools (python3 of /usr/bin, with its
// Debian packages) on the search path.
std::string recipe_path() {
    const std::string bin = CORVANT_BIN;
    return bin.substr(0, bin.rfind('/')) + ":/usr/bin:/bin";
}

// Runs a shell recipe in `dir`; its output and errors together.
testsupport::CommandRun run_recipe(const std::string& dir, const std::string& script) {
    {
        std::ofstream out(dir + "/.recipe.sh", std::ios::binary);
        out << script;
    }
    return testsupport::run_command("cd '" + dir + "' && PATH='" + recipe_path() + "' sh .recipe.sh 2>&1");
}

bool has_ogr2ogr() {
    return testsupport::run_command("PATH='" + recipe_path() + "' command -v ogr2ogr >/dev/null 2>&1").status == 0;
}

bool has_igraph() {
    return testsupport::run_command("/usr/bin/python3 -c 'import igraph' >/dev/null 2>&1").status == 0;
}

// The CSV files of the README, and their .csvt files from its recipe.
void write_csv_files(const std::string& dir) {
    ASSERT_EQ(5u, readme().names("file").size());
    for (const std::string& name : readme().names("file")) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << readme().block("file", name);
    }
    const testsupport::CommandRun csvt = run_recipe(dir, readme().block("run", "csvt"));
    ASSERT_EQ(0, csvt.status) << csvt.out;
}

// The five tables as the README makes them, with GDAL.
void make_gdal_tables(const std::string& dir) {
    ASSERT_NO_FATAL_FAILURE(write_csv_files(dir));
    const testsupport::CommandRun made = run_recipe(dir, readme().block("run", "tables"));
    ASSERT_EQ(0, made.status) << made.out;
}

// One CSV line split at the commas outside double quotes, quotes removed.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

// A .csvt type: String(w), Integer(w) or Real(w.d).
rt::FieldDesc field_of(const std::string& name, const std::string& type) {
    rt::FieldDesc fd;
    fd.name = name;
    const size_t open = type.find('(');
    const std::string kind = type.substr(0, open);
    const std::string size = type.substr(open + 1, type.size() - open - 2);
    fd.type = kind == "String" ? 'C' : 'N';
    fd.len = std::stoi(size);
    fd.dec = kind == "Real" ? std::stoi(size.substr(size.find('.') + 1)) : 0;
    if (kind != "String" && kind != "Integer" && kind != "Real") throw std::runtime_error("unknown .csvt type " + type);
    return fd;
}

// A table as its CSV and .csvt files describe it: the fields, then the rows.
e2e::Fixture fixture_of(const std::string& dir, const std::string& table) {
    const std::vector<std::string> csv = lines_of(e2e::read_file(dir + "/" + table + ".csv"));
    const std::vector<std::string> names = csv_fields(csv.at(0));
    const std::vector<std::string> types = csv_fields(lines_of(e2e::read_file(dir + "/" + table + ".csvt")).at(0));
    if (names.size() != types.size()) throw std::runtime_error(table + ".csvt does not give a type per column");
    e2e::Fixture f;
    for (size_t i = 0; i < names.size(); ++i) f.fields.push_back(field_of(names[i], types[i]));
    for (size_t r = 1; r < csv.size(); ++r) f.rows.push_back(csv_fields(csv[r]));
    return f;
}

// The same five tables, written by the test's own writer from the same files.
void make_own_tables(const std::string& dir) {
    ASSERT_NO_FATAL_FAILURE(write_csv_files(dir));
    for (const std::string& t : kTables) e2e::write_table(dir + "/" + t, fixture_of(dir, t));
}

void run_readme_command(const std::string& dir) {
    const testsupport::CommandRun run = run_recipe(dir, readme().block("run", "corvant"));
    ASSERT_EQ(0, run.status) << run.out;
}

bool is_input(const std::string& name) {
    for (const std::string& t : kTables) {
        if (name == t + ".dbf" || name == t + ".csv" || name == t + ".csvt" || name == t + ".cpg") return true;
    }
    return name.front() == '.';
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> upper_names(const std::string& path) {
    std::vector<std::string> names = e2e::field_names(path);
    for (std::string& n : names) n = rt::upper(n);
    return names;
}

// Every file the run wrote in `theirs` is in `ours` with the same content:
// texts byte for byte, tables field by field (GDAL writes the names in lower
// case and its own header bytes).
void expect_same_outputs(const std::string& ours, const std::string& theirs) {
    std::map<std::string, std::string> a = e2e::snapshot(ours), b = e2e::snapshot(theirs);
    std::vector<std::string> names_a, names_b;
    for (const auto& [name, bytes] : a) {
        if (!is_input(name)) names_a.push_back(name);
    }
    for (const auto& [name, bytes] : b) {
        if (!is_input(name)) names_b.push_back(name);
    }
    ASSERT_EQ(names_a, names_b);
    for (const std::string& name : names_a) {
        SCOPED_TRACE(name);
        if (ends_with(name, ".dbf")) {
            EXPECT_EQ(upper_names(ours + "/" + name), upper_names(theirs + "/" + name));
            EXPECT_EQ(e2e::table_rows(ours + "/" + name, true), e2e::table_rows(theirs + "/" + name, true));
        } else {
            EXPECT_EQ("", e2e::first_difference(a[name], b[name]));
        }
    }
}

// Lines without their trailing blanks, and no empty last line.
std::string without_trailing_blanks(const std::string& text) {
    std::string out;
    for (const std::string& line : lines_of(text)) out += rt::trim(line) + "\n";
    return out;
}

TEST(Recipes, GdalMakesTablesThatRunLikeOurOwn) {
    if (!has_ogr2ogr()) GTEST_SKIP() << "ogr2ogr is missing: install the Debian package gdal-bin";
    // The README's command line, and the same with the other answers it names.
    const std::string preset = readme().block("run", "corvant");
    std::string other = preset;
    const size_t at = other.find("printf '\\n\\n'");
    ASSERT_NE(std::string::npos, at) << preset;
    other.replace(at, 13, "printf '1\\nass\\n'");
    struct Case {
        const char* what;
        std::string script;
    };
    const Case cases[] = {{"presets: five years, inventors", preset}, {"single years, assignees", other}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Folder gdal, own;
        ASSERT_NO_FATAL_FAILURE(make_gdal_tables(gdal.path()));
        ASSERT_NO_FATAL_FAILURE(make_own_tables(own.path()));
        // What GDAL wrote: version 3, the types and widths of the .csvt lines.
        for (const std::string& t : kTables) {
            const rt::DbfImage made = rt::read_dbf(gdal.file(t + ".dbf"), t);
            const rt::DbfImage want = rt::read_dbf(own.file(t + ".dbf"), t);
            EXPECT_EQ(3, static_cast<unsigned char>(e2e::read_file(gdal.file(t + ".dbf")).at(0))) << t;
            ASSERT_EQ(want.fields.size(), made.fields.size()) << t;
            for (size_t f = 0; f < want.fields.size(); ++f) {
                const rt::FieldDesc &m = made.fields[f], &w = want.fields[f];
                EXPECT_TRUE(rt::same_name(w.name, m.name)) << t << ": " << m.name;
                EXPECT_EQ(std::make_tuple(w.type, w.len, w.dec), std::make_tuple(m.type, m.len, m.dec)) << t << "." << m.name;
            }
            EXPECT_EQ(want.reccount, made.reccount) << t;
        }
        const testsupport::CommandRun a = run_recipe(gdal.path(), c.script);
        ASSERT_EQ(0, a.status) << a.out;
        const testsupport::CommandRun b = run_recipe(own.path(), c.script);
        ASSERT_EQ(0, b.status) << b.out;
        EXPECT_FALSE(e2e::read_file(gdal.file("run.log")).empty());
        expect_same_outputs(own.path(), gdal.path());
    }
}

// The files the README shows are the files its example gives.
TEST(Recipes, TheFilesShownAreTheFilesTheExampleGives) {
    e2e::Folder dir;
    ASSERT_NO_FATAL_FAILURE(make_own_tables(dir.path()));
    ASSERT_NO_FATAL_FAILURE(run_readme_command(dir.path()));
    for (const char* name : {"pat1990.txt", "z1990.txt"}) {
        EXPECT_FILE_EQ(dir.file(name), readme().block("output", name));
    }
    // Shown without the blanks that end its lines and without the missing
    // last newline.
    const std::string paj = e2e::read_file(dir.file("paj1990.txt"));
    EXPECT_EQ('\n', paj.front());
    EXPECT_EQ(' ', paj.back());
    EXPECT_EQ("", e2e::first_difference(readme().block("output", "paj1990.txt"), without_trailing_blanks(paj)));
    // The partial sums of fwordcount: 0.33 + 0.33 + 0.33 + 0.5.
    const std::vector<std::string> words = e2e::column(dir.file("wrd1990.dbf"), "word");
    const std::vector<std::string> fwordcount = e2e::column(dir.file("wrd1990.dbf"), "fwordcount");
    ASSERT_EQ("Boston MA, US", words.at(0));
    EXPECT_EQ("1.49", fwordcount.at(0));
    // The only interval of the example, and no rao.dbf.
    EXPECT_FALSE(e2e::file_exists(dir.file("pat1991.txt")));
    EXPECT_FALSE(e2e::file_exists(dir.file("rao.dbf")));
}

// A number of a text, for comparisons that do not depend on how it is printed.
double number(const std::string& s) { return std::stod(s); }

TEST(Recipes, GeojsonRecipeMakesAPointOfEveryRow) {
    if (!has_ogr2ogr()) GTEST_SKIP() << "ogr2ogr is missing: install the Debian package gdal-bin";
    e2e::Folder dir;
    ASSERT_NO_FATAL_FAILURE(make_own_tables(dir.path()));
    ASSERT_NO_FATAL_FAILURE(run_readme_command(dir.path()));
    const testsupport::CommandRun made = run_recipe(dir.path(), readme().block("run", "geojson"));
    ASSERT_EQ(0, made.status) << made.out;

    const testsupport::CommandRun read = testsupport::run_command(
        "cd '" + dir.path() +
        "' && /usr/bin/python3 -c 'import json\n"
        "for f in json.load(open(\"pat1990.geojson\"))[\"features\"]:\n"
        "    p, g = f[\"properties\"], f[\"geometry\"]\n"
        "    print(g[\"type\"], p[\"type\"], repr(g[\"coordinates\"][1]), repr(g[\"coordinates\"][0]), p[\"name\"], "
        "sep=\"|\")' 2>&1");
    ASSERT_EQ(0, read.status) << read.out;
    const std::vector<std::string> points = lines_of(read.out);

    // Every W and T row of the overlay, in file order.
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> overlay = lines_of(e2e::read_file(dir.file("pat1990.txt")));
    for (size_t i = 1; i < overlay.size(); ++i) {
        if (!overlay[i].empty()) rows.push_back(csv_fields(overlay[i]));
    }
    ASSERT_EQ(8u, rows.size());
    ASSERT_EQ(rows.size(), points.size()) << read.out;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(points[i]);
        std::vector<std::string> p;
        std::string part;
        std::istringstream in(points[i]);
        while (std::getline(in, part, '|')) p.push_back(part);
        ASSERT_EQ(5u, p.size());
        EXPECT_EQ("Point", p[0]);
        EXPECT_EQ(rows[i][0], p[1]);
        EXPECT_DOUBLE_EQ(number(rows[i][1]), number(p[2]));
        EXPECT_DOUBLE_EQ(number(rows[i][2]), number(p[3]));
        EXPECT_EQ(rows[i][3], p[4]);
    }
}

// Reads a network file with igraph as loaded, directed: the vertex count, then
// per vertex its id, x and y, then per edge its ends and weight.
constexpr const char* kIgraphDump = R"(import sys, igraph
g = igraph.Graph.Read_Pajek(sys.argv[1])
print(g.vcount())
for v in g.vs:
    print(v["id"], repr(v["x"]), repr(v["y"]), sep="|")
for e in g.es:
    print(e.source, e.target, repr(e["weight"]), sep="|")
)";

TEST(Recipes, IgraphRecipeReadsTheNetworkOfCoocc) {
    if (!has_igraph()) GTEST_SKIP() << "igraph for /usr/bin/python3 is missing: install the Debian package python3-igraph";
    e2e::Folder dir;
    ASSERT_NO_FATAL_FAILURE(make_own_tables(dir.path()));
    ASSERT_NO_FATAL_FAILURE(run_readme_command(dir.path()));
    // The interval of the example is the last one: coocc, geotemp and the
    // word table are its own.
    const std::vector<std::string> words = e2e::column(dir.file("wrd1990.dbf"), "word");
    const Rows cells = e2e::table_rows(dir.file("coocc.dbf"));
    const size_t n = words.size();
    ASSERT_EQ(5u, n);
    ASSERT_EQ(n, cells.size());

    // The README's lines: one edge per pair of places that share patents.
    const testsupport::CommandRun listed = run_recipe(dir.path(), readme().block("run", "igraph"));
    ASSERT_EQ(0, listed.status) << listed.out;
    std::vector<std::string> want_pairs;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            if (std::stoi(cells[i][j]) > 0) {
                want_pairs.push_back(words[i] + " -- " + words[j] + " " + cells[i][j] + ".0");
            }
        }
    }
    EXPECT_EQ(3u, want_pairs.size());
    EXPECT_EQ(want_pairs, lines_of(listed.out));

    // The whole file as igraph loads it.
    {
        std::ofstream script(dir.file("dump.py"));
        script << kIgraphDump;
    }
    const testsupport::CommandRun read =
        testsupport::run_command("/usr/bin/python3 " + dir.file("dump.py") + " " + dir.file("paj1990.net") + " 2>&1");
    ASSERT_EQ(0, read.status) << read.out;
    const std::vector<std::string> out = lines_of(read.out);
    ASSERT_EQ(std::to_string(n), out.at(0));
    ASSERT_GE(out.size(), 1 + n);

    const std::vector<std::string> latit = e2e::column(dir.file("geotemp.dbf"), "latit");
    const std::vector<std::string> longit = e2e::column(dir.file("geotemp.dbf"), "longit");
    for (size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(out[1 + k]);
        std::vector<std::string> v;
        std::string part;
        std::istringstream in(out[1 + k]);
        while (std::getline(in, part, '|')) v.push_back(part);
        ASSERT_EQ(3u, v.size());
        EXPECT_EQ(words[k], v[0]);
        // Labels that begin with a byte outside 65 to 127 stand at 0, 0; the
        // others at their map position in the unit square, 0.5 when unlocated.
        const auto first = static_cast<unsigned char>(words[k].front());
        const bool placed = first >= 65 && first <= 127;
        const double lat = number(latit[k]), lon = number(longit[k]);
        EXPECT_NEAR(placed ? (180 + lon) / 360 : 0, number(v[1]), 0.6e-5);
        EXPECT_NEAR(placed ? (90 - lat) / 180 : 0, number(v[2]), 0.6e-5);
    }
    // Both directions of each pair, with the weights of coocc.
    std::vector<std::vector<double>> weights(n, std::vector<double>(n, 0));
    for (size_t e = 1 + n; e < out.size(); ++e) {
        std::vector<std::string> parts;
        std::string part;
        std::istringstream in(out[e]);
        while (std::getline(in, part, '|')) parts.push_back(part);
        ASSERT_EQ(3u, parts.size()) << out[e];
        weights.at(std::stoul(parts[0])).at(std::stoul(parts[1])) += number(parts[2]);
    }
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) EXPECT_EQ(number(cells[i][j]), weights[i][j]) << words[i] << " / " << words[j];
    }
}

}  // namespace
