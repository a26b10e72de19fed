// Pieces of the map overlay text shared by the percentile overlay, the
// significance overlay, their tracks and the network file.
//
// A map overlay is written by line output into the scratch alternate file
// temp.txt (and echoed on the screen), then copied to its own file by the copy
// step, which drops the newline that line output put before the header.
#pragma once

#include <string>

#include "app/program.h"
#include "runtime/workarea.h"

namespace corvant {

inline constexpr const char* kOverlayHeader = "type,latitude,longitude,name,desc,color,n,width,end_track";

// The number text of a number field of the current record with the field's own
// width and decimals, leading and trailing blanks removed (never asterisks).
std::string field_text(const rt::WorkArea& a, int field);

// A place is located unless its latitude and its longitude are both 0.
bool located(double latit, double longit);

// LOG(count + 1), the natural logarithm carrying 2 decimals, as number text
// without leading blanks: 0.69 for 1, 1.39 for 3.
std::string log_text(double count);

// Opens an overlay: geotemp opened in the area given (made current) with the
// filter patcount >= vsize, on its first visible record, temp.txt erased and
// made the alternate file with alternate output on, and the header line written.
void open_overlay(const Interval& interval, int geotemp_area);

// Ends an overlay: alternate output off, temp.txt closed, and the copy step to
// `target`.
void finish_overlay(const std::string& target);

}  // namespace corvant
