// The program: the start procedure `corvant`, the procedure `output` that it
// calls once per moving interval, and the stages of both, one file each.
//
// corvant.cpp       opening text, input screen, ti2, the loop over intervals
// word_table.cpp    the interval's word table and its place counts
// matrix.cpp        place numbers, the occurrence table and the co-occurrence table
// output.cpp        the stages of output, in order
// place_stats.cpp   geotemp: counts, coordinates and percentile ranks
// overlay.cpp       the map overlay text, the percentile overlay and the copy step
// tracks.cpp        co-occurrence tracks of both overlays
// citations.cpp     top-cited patents, observed and expected counts, z test
// significance.cpp  the significance overlay
// network.cpp       the network file
// place_label.cpp   the one rule that names a place
//
// Shared pieces: overlay_text.h (W-line parts, opening and ending an overlay),
// coocc_cells.h (the non-zero cells of coocc, read once per interval),
// seek_memo.h (seek results remembered per text), stage_clock.h (stage times
// for the benchmark).
#pragma once

#include <string>

namespace corvant {

// The program-wide variables that cross from corvant to output.
struct Vars {
    std::string v4 = "inv";  // the lower-cased answer on inventors or assignees
    double nryears = 5;      // interval length in years
    double nyear = 0;        // first year of the interval
    std::string vyear;       // the same year as text; names every per-interval file
    std::string vwrd;        // name of the interval's word table: "wrd" + vyear
    // Set by output each time it starts.
    double vperc = 25;       // percentage of top-cited patents
    double vsize = 1;        // smallest patcount of a ranked and written place
    std::string v3s;         // copy of v4
};
Vars& vars();

// The interval filter on ti2 and its text.
void set_interval_filter();
inline constexpr const char* kIntervalFilterText = "fyear >=nyear  .and. fyear <=nyear +(nryears -1)";

void corvant();                 // start procedure
void build_word_table();        // word table and place counts of the interval
// Place numbers, matrix and coocc. False when the interval has more places than
// a table can hold columns and the user chose to go on: its output is skipped.
// matrix.dbf is created with the interval's columns, but its records are kept
// pending, not written (nothing reads them); write_pending_matrix writes the
// last ones to matrix.dbf (through a temporary file, so never half-written) and
// forgets them. corvant calls it when the run ends, also when it is aborted:
// matrix.dbf then holds what writing it in every interval would have left, the
// counts reached so far when the counting itself was aborted.
bool build_matrix();
void write_pending_matrix();
void discard_pending_matrix();  // at the start of a run
void output();                  // statistics and file writers of the interval

// Stages of output.
void place_stats();
void percentile_overlay();
void track_pass();
void citations();
void significance_overlay();
void network_file();

// Copies an overlay from its scratch file to its target file.
void copy_step(const std::string& source, const std::string& target);

}  // namespace corvant
