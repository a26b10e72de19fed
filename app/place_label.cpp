/*
 * Joins the trimmed city, the state (for the US only) and the country into the label every step
 * matches places by.
 */
#include "app/place_label.h"

#include "runtime/value.h"

namespace corvant {

std::string place_label(std::string_view city, std::string_view state, std::string_view country) {
    std::string label = rt::trim(city);
    // Example: "Austin ", "TX", "US" gives "Austin TX, US".
    if (rt::exact_eq(country, "US")) {
        label += ' ';
        label += rt::trim(state);
    }
    label += ", ";
    label += rt::trim(country);
    return label;
}

}  // namespace corvant
