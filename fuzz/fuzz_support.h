// Shared pieces of the fuzz targets and their seed maker: an error handler that
// aborts quietly, a scratch folder, and the small table the index target reads.
//
// Every failure the runtime reports goes through rt::raise; the handler below
// answers abort, so raise throws rt::AbortRun and the target catches it. Any
// other exception, a crash, a sanitizer report or a broken invariant (trap) is
// a finding.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/dbf.h"
#include "runtime/error.h"
#include "runtime/table.h"
#include "runtime/value.h"

namespace fuzz {

// The last report the quiet handler answered.
inline rt::ErrorInfo& last_error() {
    static rt::ErrorInfo e;
    return e;
}

// Installs the quiet aborting handler (once).
inline void quiet_errors() {
    static const bool installed = [] {
        rt::set_error_handler([](const rt::ErrorInfo& e) {
            last_error() = e;
            return rt::Answer::Abort;
        });
        return true;
    }();
    (void)installed;
}

// A scratch folder for the life of the process (removed at exit).
inline const std::string& scratch_dir() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "corvant-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        static std::string to_remove;
        to_remove = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(to_remove, ec);
        });
        return tmpl;
    }();
    return dir;
}

// Stops the run when an invariant breaks: the fuzzer records the input.
inline void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The table the index target opens its fuzzed index files on: the fields of
// the program's tables that indexes are built on, and rows with repeated keys
// (for one-entry-per-key indexes), blank keys and negative numbers.
inline std::vector<rt::FieldDesc> fuzz_table_fields() {
    return {{"NR", 'C', 8, 0, 0},      {"CITY", 'C', 12, 0, 0}, {"STATE", 'C', 2, 0, 0},
            {"COUNTRY", 'C', 2, 0, 0}, {"TC", 'N', 5, 0, 0},    {"FYEAR", 'N', 4, 0, 0},
            {"WORD", 'C', 20, 0, 0},   {"FWORDCOUNT", 'N', 10, 2, 0}};
}

inline std::vector<std::vector<std::string>> fuzz_table_rows() {
    return {{"P3", "Oslo", "", "NO", "5", "1990", "Oslo, NO", "1.50"},
            {"P1", "Boston", "MA", "US", "12", "1991", "Boston MA, US", "0.33"},
            {"P2", "Oslo", "", "NO", "0", "1990", "Oslo, NO", "2.00"},
            {"P1", "Cambridge", "MA", "US", "-3", "1992", "Cambridge MA, US", "1.00"},
            {"", "", "", "", "", "", "", ""},
            {"P10", "Boston", "MA", "US", "12", "1991", "Boston MA, US", "0.25"},
            {"P4", "Haifa", "", "IL", "7", "1989", "Haifa, IL", "3.10"},
            {"P2", "Oslo", "", "NO", "5", "1990", "Oslo, NO", "0.50"}};
}

// Writes the table to path (without ".dbf") through the runtime's own writer.
inline void write_fuzz_table(const std::string& path) {
    std::unique_ptr<rt::Table> t = rt::Table::create(path, fuzz_table_fields());
    for (const auto& row : fuzz_table_rows()) {
        const uint32_t rec = t->append_blank();
        for (size_t f = 0; f < row.size(); ++f) {
            const rt::FieldDesc& fd = t->fields()[f];
            if (fd.type == 'N') {
                t->put(rec, static_cast<int>(f), rt::Value(rt::val(row[f])));
            } else {
                t->put(rec, static_cast<int>(f), rt::Value(row[f]));
            }
        }
    }
    t->flush();
}

// The key texts of the seeds: text keys of one and of several fields, number
// keys ascending and descending (as the program writes them).
inline std::vector<std::string> fuzz_keys() {
    return {"nr", "city +state +country", "nr +city +state +country", "tc", " -tc", "fyear", "word", "fwordcount"};
}

}  // namespace fuzz
