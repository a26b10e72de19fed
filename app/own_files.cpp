// The names of the files a run writes or erases, listed once.
#include "app/own_files.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvant {

namespace {

// The working tables, each made anew by every interval.
constexpr std::array<std::string_view, 7> kWorkingTables = {"ti2.dbf",    "temp.dbf",  "temp2.dbf",  "temp3.dbf",
                                                            "matrix.dbf", "coocc.dbf", "geotemp.dbf"};

// The index files the stages create (dbcreateindex adds ".idx").
constexpr std::array<std::string_view, 13> kIndexFiles = {
    "fyear.idx", "nr.idx",    "nr2.idx",   "nr3.idx",   "city.idx",  "city2.idx",    "tc.idx",
    "word.idx",  "word1.idx", "word2.idx", "word3.idx", "words.idx", "wordcount.idx"};

// The files named by the interval's first year: a prefix, the year's digits
// and an extension.
struct PerInterval {
    std::string_view prefix, extension;
};
constexpr std::array<PerInterval, 4> kPerInterval = {
    {{"wrd", ".dbf"}, {"pat", ".txt"}, {"z", ".txt"}, {"paj", ".txt"}}};

bool is_year_file(std::string_view name, const PerInterval& f) {
    if (name.size() <= f.prefix.size() + f.extension.size()) return false;
    if (!name.starts_with(f.prefix) || !name.ends_with(f.extension)) return false;
    const std::string_view year = name.substr(f.prefix.size(), name.size() - f.prefix.size() - f.extension.size());
    return std::all_of(year.begin(), year.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <class List>
bool listed(const List& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

bool is_own_file(const std::string& name) {
    // "scratch": the folders in which intervals are computed side by side.
    if (name == "temp.txt" || name == "scratch" || listed(kWorkingTables, name) || listed(kIndexFiles, name)) return true;
    return std::any_of(kPerInterval.begin(), kPerInterval.end(),
                       [&](const PerInterval& f) { return is_year_file(name, f); });
}

}  // namespace corvant
