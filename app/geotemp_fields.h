// The fields of geotemp, the place statistics table, by position: looked up
// once per table, read per place. geotemp has geo's structure, and every one
// of these fields is checked on geo when geotemp is made, so a missing one is
// reported against the table the user has to mend.
#pragma once

#include "runtime/table.h"

namespace corvant {

struct GeotempFields {
    int word, latit, longit, wordcount, patcount, iwordc, percentile, iperc, tc, observed, expected, zscore;
    explicit GeotempFields(const rt::Table& t)
        : word(t.need_field("word")), latit(t.need_field("latit")), longit(t.need_field("longit")),
          wordcount(t.need_field("wordcount")), patcount(t.need_field("patcount")), iwordc(t.need_field("iwordc")),
          percentile(t.need_field("percentile")), iperc(t.need_field("iperc")), tc(t.need_field("tc")),
          observed(t.need_field("observed")), expected(t.need_field("expected")), zscore(t.need_field("zscore")) {}
};

}  // namespace corvant
