// output: the statistics and file writers of one moving interval, in their
// fixed order. Each stage opens the tables it needs; no record position passes
// from one stage to the next.
#include "app/coocc_cells.h"
#include "app/program.h"
#include "app/stage_clock.h"

namespace corvant {

void output(Interval interval, const CooccCells& coocc) {
    interval.vperc = 25;
    interval.vsize = 1;
    {
        StageClock clock("statistics and ranks");
        place_stats(interval);
    }
    {
        StageClock clock("percentile overlay");
        percentile_overlay(interval, coocc);
    }
    {
        StageClock clock("citation statistics");
        citations(interval);
    }
    {
        StageClock clock("significance overlay");
        significance_overlay(interval, coocc);
    }
    {
        StageClock clock("network file");
        network_file(interval, coocc);
    }
}

}  // namespace corvant
