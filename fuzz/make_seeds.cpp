// make_seeds DBF_DIR IDX_DIR: writes the seed inputs of the fuzz targets.
//
// DBF_DIR already holds the sample tables (gen_sample); added here: the index
// target's table, a table of no fields and an empty table. IDX_DIR gets the
// index files of the index target's table for every seed key, plain and one
// entry per key, as the runtime saves them.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/index.h"
#include "runtime/settings.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds DBF_DIR IDX_DIR\n");
        return 2;
    }
    const std::string dbf_dir = argv[1], idx_dir = argv[2];
    try {
        fuzz::write_fuzz_table(dbf_dir + "/fuzz_table");
        rt::Table::create(dbf_dir + "/no_fields", {});
        rt::Table::create(dbf_dir + "/empty", {{"NR", 'C', 8, 0, 0}, {"TC", 'N', 5, 0, 0}});

        const std::unique_ptr<rt::Table> t = rt::Table::open(dbf_dir + "/fuzz_table");
        int n = 0;
        for (const std::string& key : fuzz::fuzz_keys()) {
            for (bool unique : {false, true}) {
                rt::Index::create(*t, idx_dir + "/seed" + std::to_string(++n), key, unique);
            }
        }
    } catch (const rt::AbortRun& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
