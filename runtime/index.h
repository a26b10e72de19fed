// An index: the records of a table ordered by a key.
//
// A key is given by its key text: field names joined by "+" (texts joined at
// their full widths, e.g. "city +state +country"), or one number field,
// optionally negated for a descending order (" -tc"). Blanks around names are
// ignored; names match in any letter case. Text keys order by bytes, number
// keys by value; equal keys keep record order.
//
// An index built while the one-entry-per-key setting is on holds only the first
// record (in record order) of each distinct key, and keeps it so: a changed
// record hands its old key on to the next record of that key and takes its new
// key when it is the first record of it; an appended record enters only with a
// key not yet held.
//
// An open index follows every append and every change of a key field of its
// table: the work area that holds both tells it, and nothing else may. It is
// saved to "<file>.idx" in our own format:
//   "CVIDX1\n", key text line, "unique 0|1\n", "count N\n", then N record
//   numbers as little-endian uint32.
// Reopening (open()) reads that file, checks it against the table and rebuilds
// the order from the key text when the table has changed since.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/copy_on_write.h"
#include "runtime/table.h"

namespace rt {

// A parsed key text, bound to a table's fields.
struct KeyExpr {
    std::string text;
    std::vector<int> fields;  // 0-based field positions
    bool numeric = false;     // one N/F field
    bool negate = false;      // "-field"
    int width = 0;            // text keys: sum of the field widths
};

// Parses a key text against a table; a missing field or a mix of number and
// text fields fails with an error naming the table and the key.
KeyExpr parse_key(const Table& t, const std::string& key_text);

// The key of one record (the end-of-file record gives a blank key).
std::string text_key(const Table& t, const KeyExpr& k, uint32_t rec);
double number_key(const Table& t, const KeyExpr& k, uint32_t rec);

// The keys of every record (record 1 first), as an index holds them: text
// keys as the key width's bytes each, number keys as values (descending keys
// negated). One of the two is in use, by the kind of key.
struct Keys {
    CopyOnWrite<std::string> text;
    CopyOnWrite<std::vector<double>> num;
};
using Order = CopyOnWrite<std::vector<uint32_t>>;

// The last few large orders sorted over one table. A run indexes the same
// unchanged table again and again (the address table in every interval, ti2
// by nr twice in each). The order of every record by (key, record number) is
// the one order of the keys in which each pair stands strictly above the one
// before, so a remembered order of as many records that stands so under the
// keys given is theirs, found in one pass without sorting. The full order is
// kept: a one-entry-per-key index is cut from it as from a fresh sort. The
// work areas keep one per table file, so that it outlives the table's
// closing. Orders and keys are shared with the indexes, not copied.
//
// An order sorted over the records of an unchanged file, as the image cache
// shares them, also keeps the keys read from those records: indexing them
// again on the same key fields takes the keys and the order without reading a
// key.
class OrderCache {
public:
    // Every record by (key, record number) for the keys given (`keyed`
    // records). `records`: the shared records the keys were read from, or null.
    Order sorted(const KeyExpr& key, const Keys& keys, uint32_t keyed, const SharedRecords& records = nullptr);
    // The keys and the order of an earlier sort over these very records on the
    // same key fields; false (nothing set) when there was none.
    bool reuse(const SharedRecords& records, const KeyExpr& key, Keys& keys, Order& order);

private:
    struct Entry {
        bool numeric = false;
        size_t width = 0;
        Order order;
        // While the records the order was sorted over are shared: they, the
        // key fields with their sign, and the keys read from them.
        std::weak_ptr<const std::vector<char>> records;
        std::vector<int> fields;
        bool negate = false;
        Keys keys;
    };
    void to_front(size_t i);
    void keep_records(Entry& e, const KeyExpr& key, const Keys& keys, const SharedRecords& records);
    // A run asks a table again for one of its last two orders at most.
    static constexpr size_t kRemembered = 2;
    std::vector<Entry> entries_;  // the most recently used first
};

class Index {
public:
    // Builds the index over every record of t and saves it to file + ".idx".
    // With `orders` (which must outlive the index), orders sorted over t
    // before are taken from there and new ones kept there.
    static std::unique_ptr<Index> create(const Table& t, const std::string& file, const std::string& key_text,
                                         bool unique, OrderCache* orders = nullptr);
    // Reopens a saved index for t.
    static std::unique_ptr<Index> open(const Table& t, const std::string& file, OrderCache* orders = nullptr);

    const std::string& file() const { return file_; }
    const KeyExpr& key() const { return key_; }
    bool unique() const { return unique_; }

    size_t size() const { return order_->size(); }
    uint32_t rec_at(size_t pos) const { return (*order_)[pos]; }
    // Position of a record in the order; npos when the index does not hold it.
    size_t position_of(uint32_t rec) const;
    static constexpr size_t npos = static_cast<size_t>(-1);
    // Where a record stands in the order, or would stand if the index held it
    // (a record left out of a one-entry-per-key index): skips start there.
    size_t lower_bound_record(uint32_t rec) const;

    // First position whose key, cut to the prefix's length, is >= prefix
    // (prefix already cut to the key width).
    size_t lower_bound_text(std::string_view prefix) const;
    bool key_begins_with(size_t pos, std::string_view prefix) const;
    std::string_view text_at(size_t pos) const;  // text keys: the key, full width
    // First position whose number key is >= v (descending keys are stored negated).
    size_t lower_bound_number(double v) const;
    double number_at(size_t pos) const { return (*keys_.num)[(*order_)[pos] - 1]; }

    // True when the order changed since it was built, opened or saved.
    bool changed() const { return changed_; }
    void save() const;

private:
    // Upkeep, by the work area that holds the index and its table.
    friend class WorkArea;
    void on_appended();            // enters every record the table gained since
    void on_change(uint32_t rec);  // the record's key may have changed
    void rebuild();                // after many keys changed at once
    Index(const Table& t, std::string file, KeyExpr key, bool unique, OrderCache* orders);
    void build();
    void load_keys();                   // the key of every record of the table
    bool order_matches_table() const;   // a reopened order is still the table's
    // A key as the index holds it: text keys in `text`, number keys in `num`.
    struct Key {
        std::string_view text;
        double num = 0;
        bool operator==(const Key& o) const { return text == o.text && num == o.num; }
    };
    Key stored_key(uint32_t rec) const;
    std::string_view stored_text(uint32_t rec) const;
    void store_key(uint32_t rec, const Key& k);
    // Compares the key of the entry at pos, then its record number, with a probe.
    int compare_entry(size_t pos, const Key& k, uint32_t rec) const;
    size_t lower_bound_key(const Key& k, uint32_t rec) const;
    bool same_key_at(size_t pos, const Key& k) const;
    void insert_unique(uint32_t rec);
    void move_entry(uint32_t rec, const Key& now);
    void change_unique(uint32_t rec, const Key& now);

    const Table& t_;
    std::string file_;
    KeyExpr key_;
    bool unique_ = false;
    // The order holds record numbers sorted by (key, record number), so any
    // record is found by a binary search. Both may be shared with `orders_`.
    Keys keys_;
    uint32_t keyed_ = 0;                 // records whose key is stored
    Order order_;
    mutable bool changed_ = false;
    OrderCache* orders_ = nullptr;       // where sorted orders of this table are remembered
};

}  // namespace rt
