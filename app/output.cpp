// output: the statistics and file writers of one moving interval, in their
// fixed order. Each stage opens the tables it needs; no record position passes
// from one stage to the next.
#include "app/coocc_cells.h"
#include "app/program.h"
#include "app/stage_clock.h"

namespace corvant {

void output() {
    // coocc as place_stats leaves it serves every later stage of this call.
    CooccSharing coocc;
    {
        StageClock clock("statistics and ranks");
        place_stats();
    }
    {
        StageClock clock("percentile overlay");
        percentile_overlay();
    }
    {
        StageClock clock("citation statistics");
        citations();
    }
    {
        StageClock clock("significance overlay");
        significance_overlay();
    }
    {
        StageClock clock("network file");
        network_file();
    }
}

}  // namespace corvant
