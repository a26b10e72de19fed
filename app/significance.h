// The colour and significance level of a place in the significance overlay,
// from its stored z statistic and its stored expected count of top-cited
// patents. Stars come only with an expected count of at least 5.
#pragma once

namespace corvant {

struct Significance {
    const char* vcolour = "Grey";
    int vsign = 0;  // 0 to 3: the number of stars
};

Significance significance(double z, double e);

}  // namespace corvant
