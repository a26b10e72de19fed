// The five input tables of a whole run, written into the run's folder. Each
// starts empty with its usual structure; a test fills or changes what its case
// needs before writing.
#pragma once

#include <string>
#include <vector>

#include "support/scratch.h"
#include "support/tables.h"

namespace e2e {

struct Inputs {
    using Rows = std::vector<std::vector<std::string>>;

    Inputs() = default;
    // The tables with these rows: patents, inventors, places; assignees none
    // unless given.
    Inputs(const Rows& ti_rows, const Rows& inv_rows, const Rows& geo_rows = {}, const Rows& ass_rows = {}) {
        ti.rows = ti_rows;
        inv.rows = inv_rows;
        geo.rows = geo_rows;
        ass.rows = ass_rows;
    }

    testsupport::Fixture ti = testsupport::ti_table({});
    testsupport::Fixture inv = testsupport::address_table({});
    testsupport::Fixture ass = testsupport::address_table({});
    testsupport::Fixture words = testsupport::words_table();
    testsupport::Fixture geo = testsupport::geo_table({});

    // ti, inv, ass, words and geo in `dir`.
    void write(const testsupport::Folder& dir) const {
        testsupport::write_table(dir.file("ti"), ti);
        testsupport::write_table(dir.file("inv"), inv);
        testsupport::write_table(dir.file("ass"), ass);
        testsupport::write_table(dir.file("words"), words);
        testsupport::write_table(dir.file("geo"), geo);
    }
};

}  // namespace e2e
