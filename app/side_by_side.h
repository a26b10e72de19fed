// The loop over moving intervals on several threads: workers compute the
// intervals (interval_job.h), one committer puts their work in place in order.
#pragma once

#include <vector>

#include "app/program.h"

namespace corvant {

// True when the intervals can be computed in scratch folders of the run
// folder and their files moved into it: a scratch folder can be made there,
// and every file the run writes that stands there is a regular file (a link,
// a folder or a FIFO in the way of one is met, in order, by the one-thread loop).
bool folder_allows_side_by_side();

// The loop over `intervals` on up to `threads` workers side by side, put in
// place in interval order by the calling thread; `matrix` ends as the
// one-thread loop leaves it, also when the run is aborted.
void run_intervals_side_by_side(const std::vector<Interval>& intervals, unsigned threads, PendingMatrix& matrix);

}  // namespace corvant
