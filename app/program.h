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
// interval_job.cpp  one interval computed by a worker thread in a folder of its own
// screen_events.cpp what a worker shows and asks, kept until its turn
// side_by_side.cpp  the committer: intervals put in place strictly in interval order
// matrix_ahead.cpp  matrix.dbf written by the last interval's worker, ahead of the end
//
// Shared pieces: overlay_text.h (W-line parts, opening and ending an overlay),
// coocc_cells.h (the non-zero cells of coocc, kept from its writing),
// geotemp_fields.h (the fields of geotemp by position),
// seek_memo.h (seek results remembered per text), stage_clock.h (stage times
// for the benchmark), own_files.h (the names of the files a run writes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/coocc_cells.h"
#include "runtime/dbf.h"

namespace corvant {

// The values of one moving interval, owned by the interval loop and handed to
// every stage: what crosses from corvant to output, and the two values output
// sets each time it starts.
struct Interval {
    std::string v4 = "inv";  // the lower-cased answer on inventors or assignees
    double nryears = 5;      // interval length in years
    double nyear = 0;        // first year of the interval
    std::string vyear;       // the same year as text; names every per-interval file
    std::string vwrd;        // name of the interval's word table: "wrd" + vyear
    // Set by output each time it starts (neither is configurable).
    double vperc = 25;       // percentage of top-cited patents
    double vsize = 1;        // smallest patcount of a ranked and written place
};

// The interval filter on ti2 (the interval's patents) and its text.
void set_interval_filter(const Interval& interval);
inline constexpr const char* kIntervalFilterText = "fyear >=nyear  .and. fyear <=nyear +(nryears -1)";

// The filter of the ranked and written places on geotemp in the current area:
// patcount >= vsize.
void set_ranked_places_filter(const Interval& interval);

// The place numbers: opens the word table `vwrd` in area 2 (made current) and
// stores in varname of row k "v" followed by k. Returns the number of places.
uint32_t write_place_numbers(const std::string& vwrd);

void corvant();  // start procedure

// The word table and place counts of the interval.
void build_word_table(const Interval& interval);

// A counted cell of matrix: its row (1-based), column (0-based) and value.
struct MatrixCell {
    uint32_t row;
    uint32_t column;
    int32_t value;  // -1: blank (a count that overflowed its cell)
};

// The records of matrix.dbf as an interval leaves them, kept until they are
// written: the columns and the cells that are not 0, never R x N.
struct PendingMatrix {
    bool held = false;
    uint32_t vrec = 0;  // R, the records of ti2
    std::vector<rt::FieldDesc> columns;
    std::vector<MatrixCell> cells;  // sorted by row and column
    // matrix.dbf already holds these records, written with this date in its
    // header (see matrix_ahead.h); empty while they are not written.
    std::optional<rt::DbfDate> written_on;
};

// Place numbers, matrix and coocc; `coocc` gets the cells of coocc.dbf as
// written, which the stages of output read instead of the file. False when the interval has more places than
// a table can hold columns and the user chose to go on: its output is skipped,
// and `matrix` keeps the previous interval's records.
// matrix.dbf is created with the interval's columns, but its records go to
// `matrix`, not to the file (nothing reads them); write_matrix writes them to
// matrix.dbf (through a temporary file, so never half-written). corvant writes
// them when the run ends, also when it is aborted: `matrix` is filled as the
// counting goes, so matrix.dbf then holds what writing it in every interval
// would have left, the counts reached so far when the counting was aborted.
bool build_matrix(const Interval& interval, PendingMatrix& matrix, CooccCells& coocc);
// The threads that write matrix.dbf, and the intervals computed side by side:
// CORVANT_THREADS when it holds a whole number of at least 1 (at most 256),
// else the number of cores.
unsigned run_threads();
// `threads` threads write the records side by side; 1 writes them in order
// from the calling thread alone. The file is the same byte for byte.
void write_matrix(const PendingMatrix& matrix, unsigned threads = run_threads());
// write_matrix, unless matrix.dbf already holds the records as it would
// write them now (written ahead, and dated today).
void write_matrix_unless_written(const PendingMatrix& matrix);

// Statistics and file writers of the interval; `coocc` holds the cells of
// coocc.dbf as build_matrix wrote them, which nothing changes meanwhile.
void output(Interval interval, const CooccCells& coocc);

// Stages of output. The track passes and the network file read the cells of
// coocc from `coocc`.
void place_stats(const Interval& interval);
void percentile_overlay(const Interval& interval, const CooccCells& coocc);
void track_pass(const Interval& interval, const CooccCells& coocc);
void citations(const Interval& interval);
void significance_overlay(const Interval& interval, const CooccCells& coocc);
void network_file(const Interval& interval, const CooccCells& coocc);

// Copies an overlay from its scratch file to its target file.
void copy_step(const std::string& source, const std::string& target);

}  // namespace corvant
