// The steps of the citation statistics, one function each, in the order
// citations() runs them. Apart from citations() itself only the tests call
// them, to look at the flags of ti2 between the steps.
//
// Work areas: 1 holds geotemp, 2 temp2 and then temp3, 3 ti2. The deletion
// flag of a ti2 record marks a top-cited patent from flag_top_cited() until
// clear_top_cited_flags().
#pragma once

#include "app/program.h"

namespace corvant::citation_steps {

// Closes every table; geotemp in area 1; temp3 (temp2 with the place label of
// each address in `city`) made and opened in area 2, ordered by its index
// `city`, on its first record.
void build_temp3();

// ti2 in area 3 with every deletion flag cleared (all years) and the
// interval filter set. Returns the number of the interval's patents, counted
// from the first visible record to end of file, where the pointer stays.
double open_interval_patents(const Interval& interval);

// The cut: vperc percent of the interval's patents, rounded half away from
// zero (2 patents give 1, 1 patent gives 0).
double top_cut(double vreccount, double vperc);

// Orders ti2 by descending tc (index `tc`) and flags the top-cited patents:
// the first `vtop10` with tc above 0, then every patent tied with the last
// of them (or, when none was flagged, with the first patent).
void flag_top_cited(double vtop10);

// Orders ti2 by nr (index `nr`, filter kept) and writes tc, observed and
// expected of every place of geotemp, which is reopened in area 1.
void count_places(const Interval& interval);

// Clears the flag of every visible ti2 record and goes to the first of them.
void clear_top_cited_flags();

// Writes zscore of every place that has a z statistic and flags the others;
// leaves area 1 current, at end of file.
void z_test();

}  // namespace corvant::citation_steps
