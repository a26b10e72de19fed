// Small sound input tables for whole runs: two intervals of one year (1990,
// 1991), every place located, no assignees. Tests change a field or a row
// before writing.
#pragma once

#include "e2e/inputs.h"

namespace e2e {

struct SmallInputs : Inputs {
    SmallInputs() {
        ti.rows = {{"P1", "01/02/1990", "2", "1", "5"},
                   {"P2", "03/04/1990", "1", "1", "3"},
                   {"P3", "05/06/1991", "1", "2", "8"}};
        inv.rows = {{"P1", "Oslo", "", "NO"}, {"P1", "Boston", "MA", "US"}, {"P2", "Oslo", "", "NO"}, {"P3", "Bergen", "", "NO"}};
        geo.rows = {{"Bergen, NO", "60.3913", "5.3221"},
                    {"Boston MA, US", "42.3584", "-71.0598"},
                    {"Oslo, NO", "59.9139", "10.7522"}};
    }
};

}  // namespace e2e
