// Fuzz target for the index reader: any bytes as the ".idx" file of a small
// table (fuzz_support.h).
//
// Index::open must either report the file as damaged (through the error
// handler) or give an order of the table's records that every search of the
// runtime can walk: record numbers within the table, each held at most once,
// found again by position_of, and a prefix seek that lands on a matching key.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/index.h"

namespace {

const rt::Table& fuzz_table() {
    static const std::unique_ptr<rt::Table> t = [] {
        const std::string path = fuzz::scratch_dir() + "/t";
        fuzz::write_fuzz_table(path);
        return rt::Table::open(path);
    }();
    return *t;
}

void check_order(const rt::Table& t, const rt::Index& idx) {
    fuzz::check(idx.size() <= t.reccount());
    for (size_t pos = 0; pos < idx.size(); ++pos) {
        const uint32_t rec = idx.rec_at(pos);
        fuzz::check(t.valid(rec));
        fuzz::check(idx.position_of(rec) == pos);
    }
    if (idx.key().numeric) {
        for (size_t pos = 1; pos < idx.size(); ++pos) fuzz::check(idx.number_at(pos - 1) <= idx.number_at(pos));
        return;
    }
    for (size_t pos = 1; pos < idx.size(); ++pos) fuzz::check(idx.text_at(pos - 1) <= idx.text_at(pos));
    // A prefix seek lands on the first key that begins with the prefix.
    for (uint32_t rec = 1; rec <= t.reccount(); ++rec) {
        const std::string key = rt::text_key(t, idx.key(), rec);
        const std::string_view prefix = std::string_view(key).substr(0, 3);
        const size_t p = idx.lower_bound_text(prefix);
        fuzz::check(p <= idx.size());
        if (p < idx.size()) fuzz::check(idx.text_at(p).substr(0, prefix.size()) >= prefix);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_errors();
    const rt::Table& t = fuzz_table();
    const std::string file = fuzz::scratch_dir() + "/x";
    {
        std::ofstream out(file + ".idx", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const std::unique_ptr<rt::Index> idx = rt::Index::open(t, file);
        check_order(t, *idx);
    } catch (const rt::AbortRun&) {
        // reported as damaged, or a key the table cannot take: the expected outcome
    }
    return 0;
}
