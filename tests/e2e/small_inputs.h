// Small sound input tables for whole runs: two intervals of one year (1990,
// 1991), every place located. Tests change a field or a row before writing.
#pragma once

#include "e2e/harness.h"

namespace e2e {

struct SmallInputs {
    Fixture ti = ti_table({{"P1", "01/02/1990", "2", "1", "5"},
                           {"P2", "03/04/1990", "1", "1", "3"},
                           {"P3", "05/06/1991", "1", "2", "8"}});
    Fixture inv = address_table({{"P1", "Oslo", "", "NO"},
                                 {"P1", "Boston", "MA", "US"},
                                 {"P2", "Oslo", "", "NO"},
                                 {"P3", "Bergen", "", "NO"}});
    Fixture words = words_table();
    Fixture geo = geo_table({{"Bergen, NO", "60.3913", "5.3221"},
                             {"Boston MA, US", "42.3584", "-71.0598"},
                             {"Oslo, NO", "59.9139", "10.7522"}});

    void write(const Folder& dir) const {
        write_table(dir.file("ti"), ti);
        write_table(dir.file("inv"), inv);
        write_table(dir.file("words"), words);
        write_table(dir.file("geo"), geo);
    }
};

}  // namespace e2e
