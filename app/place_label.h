// The place label: the text that names a place in the word table, in geo and
// in every later step. Each part is taken with its trailing blanks removed;
// leading blanks stay. Country exactly "US": city, " ", state, ", ", country.
// Any other country: city, ", ", country. Every label of the program is built
// here, so an address counts in the same place at every step.
#pragma once

#include <string>
#include <string_view>

namespace corvant {

std::string place_label(std::string_view city, std::string_view state, std::string_view country);

}  // namespace corvant
