/*
 * Builds the interval a one-year run gets; the word-table name is "wrd" plus the year, e.g.
 * wrd1990.
 */
#include "support/stage.h"

namespace testsupport {

corvant::Interval one_year_interval(int year) {
    corvant::Interval interval;
    interval.v4 = "inv";
    interval.nryears = 1;
    interval.nyear = year;
    interval.vyear = std::to_string(year);
    interval.vwrd = "wrd" + interval.vyear;
    return interval;
}

}  // namespace testsupport
