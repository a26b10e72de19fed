// output: the statistics and file writers of one moving interval, in their
// fixed order. Each stage opens the tables it needs; no record position passes
// from one stage to the next.
#include "app/program.h"

namespace corvant {

void output() {
    place_stats();
    percentile_overlay();
    citations();
    significance_overlay();
    network_file();
}

}  // namespace corvant
