// Index keys, the ordered entries, their upkeep and the ".idx" file.
#include "runtime/index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "runtime/error.h"
#include "runtime/run_context.h"

namespace rt {


namespace {

constexpr std::string_view kMagic = "CVIDX1";



std::string idx_path(const std::string& file) {
    bool has_ext = file.size() >= 4 && same_name(std::string_view(file).substr(file.size() - 4), ".idx");
    return in_folder(has_ext ? file : file + ".idx");
}

[[noreturn]] void bad_key(int code, const Table& t, const std::string& key_text, const std::string& field,
                          const std::string& what) {
    std::string detail = "table " + t.name() + ", index key \"" + key_text + "\": " + what;
    if (code == kNoSuchField) detail.append(" (" + fields_of(t) + "): add the field to the table, or correct its name");
    fail(code, code == kNoSuchField ? "no such field" : "bad index key", detail, t.name(), field, t.path());
}

[[noreturn]] void damaged_index(const std::string& path, const Table& t, const std::string& what) {
    fail(kDamagedIndex, "damaged index",
         path + ": " + what + "; delete the file and build the index again from its table", t.name(), {}, path);
}

// "count N": N entries, at most one per record number.
bool parse_count(std::string_view line, uint64_t& count) {
    constexpr std::string_view kCount = "count ";
    if (line.substr(0, kCount.size()) != kCount) return false;
    const std::string_view digits = line.substr(kCount.size());
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, count);
    return !digits.empty() && ec == std::errc() && ptr == end && count <= UINT32_MAX;
}

// The next line of an index file header, without its newline.
std::string_view next_line(const std::vector<char>& bytes, size_t& pos, const std::string& path, const Table& t) {
    const char* begin = bytes.data() + pos;
    const char* end = bytes.data() + bytes.size();
    const char* nl = std::find(begin, end, '\n');
    if (nl == end) damaged_index(path, t, "the header ends too early");
    pos += static_cast<size_t>(nl - begin) + 1;
    return {begin, static_cast<size_t>(nl - begin)};
}

// The sorts work on (key, record) pairs held side by side, so comparing two
// entries reads neither the table nor the key store. Text keys carry their
// first 12 bytes as two big-endian numbers, which order as the bytes do; only
// entries that agree there compare the rest of their keys. With the record
// number an entry takes 16 bytes, the least that keeps its fields aligned.
std::vector<uint32_t> sorted_by_number(const std::vector<double>& num_keys) {
    const auto keyed = static_cast<uint32_t>(num_keys.size());
    std::vector<std::pair<double, uint32_t>> entries(keyed);
    for (uint32_t r = 1; r <= keyed; ++r) entries[r - 1] = {num_keys[r - 1], r};
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
    std::vector<uint32_t> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].second;
    return order;
}

// Keys that repeat a lot (a place key over the addresses of an interval) sort
// faster as their few distinct values: each distinct key is sorted once and
// the records are then dealt out by its rank, in record order, which is the
// order by (key, record number). False, leaving order alone, when more than
// one record in four has a key of its own.
bool sorted_by_distinct_keys(const std::string& text_keys, size_t w, uint32_t keyed, std::vector<uint32_t>& order) {
    const size_t most = keyed / 4;
    std::unordered_map<std::string_view, uint32_t> ids;
    ids.reserve(most + 1);
    std::vector<uint32_t> id_of(keyed);
    for (uint32_t r = 0; r < keyed; ++r) {
        const auto [it, fresh] = ids.try_emplace(std::string_view(text_keys.data() + r * w, w),
                                                 static_cast<uint32_t>(ids.size()));
        if (fresh && ids.size() > most) return false;
        id_of[r] = it->second;
    }
    std::vector<std::pair<std::string_view, uint32_t>> distinct(ids.begin(), ids.end());
    std::sort(distinct.begin(), distinct.end());  // string_view compares bytes as unsigned
    // first[id]: where the records of that key begin in the order.
    std::vector<uint32_t> first(distinct.size() + 1, 0);
    for (uint32_t id : id_of) ++first[id + 1];
    std::vector<uint32_t> start(distinct.size(), 0);
    uint32_t at = 0;
    for (const auto& [key, id] : distinct) {
        start[id] = at;
        at += first[id + 1];
    }
    order.assign(keyed, 0);
    for (uint32_t r = 0; r < keyed; ++r) order[start[id_of[r]]++] = r + 1;
    return true;
}

std::vector<uint32_t> sorted_by_text(const std::string& text_keys, size_t w, uint32_t keyed) {
    const char* keys = text_keys.data();
    const size_t head = std::min<size_t>(w, 12);
    struct Entry {
        uint64_t first;   // key bytes 1-8, big-endian, zeros past the key
        uint32_t second;  // key bytes 9-12, the same way
        uint32_t rec;
    };
    static_assert(sizeof(Entry) == 16);
    std::vector<Entry> entries(keyed);
    const auto bytes_at = [head](const unsigned char* k, size_t from, size_t count) {
        uint64_t v = 0;
        for (size_t i = from; i < from + count; ++i) v = (v << 8) | (i < head ? k[i] : 0u);
        return v;
    };
    for (uint32_t r = 1; r <= keyed; ++r) {
        const auto* k = reinterpret_cast<const unsigned char*>(keys + (r - 1) * w);
        entries[r - 1] = {bytes_at(k, 0, 8), static_cast<uint32_t>(bytes_at(k, 8, 4)), r};
    }
    const auto before = [keys, w, head](const Entry& a, const Entry& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second != b.second) return a.second < b.second;
        if (w > head) {
            const int c = std::memcmp(keys + (a.rec - 1) * w + head, keys + (b.rec - 1) * w + head, w - head);
            if (c != 0) return c < 0;
        }
        return a.rec < b.rec;
    };
    // Records often stand already in the order of their first 8 key bytes (a
    // table copied in the order of a key that this one begins with); then only
    // the runs that agree there need sorting.
    const bool runs_only = std::is_sorted(entries.begin(), entries.end(),
                                          [](const Entry& a, const Entry& b) { return a.first < b.first; });
    if (!runs_only) {
        std::vector<uint32_t> order;
        if (sorted_by_distinct_keys(text_keys, w, keyed, order)) return order;
        std::sort(entries.begin(), entries.end(), before);
    } else {
        for (auto run = entries.begin(); run != entries.end();) {
            auto end = run + 1;
            while (end != entries.end() && end->first == run->first) ++end;
            if (end - run > 1) std::sort(run, end, before);
            run = end;
        }
    }
    std::vector<uint32_t> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].rec;
    return order;
}

// Orders too small to be worth remembering: they sort in no time.
constexpr uint32_t kRememberedFrom = 4096;

std::vector<uint32_t> sorted_by_key(const KeyExpr& key, const std::string& text_keys,
                                    const std::vector<double>& num_keys, uint32_t keyed) {
    return key.numeric ? sorted_by_number(num_keys) : sorted_by_text(text_keys, static_cast<size_t>(key.width), keyed);
}

// True when the order holds each of the `keyed` records once by strictly
// ascending (key, record number): the one order a sort of these keys gives.
// Ascending strictly, n numbers of 1 to n hold each record once.
bool is_full_order(const KeyExpr& key, const Keys& keys, uint32_t keyed, const std::vector<uint32_t>& order) {
    if (order.size() != keyed) return false;
    for (uint32_t r : order) {
        if (r < 1 || r > keyed) return false;
    }
    const auto ascends = [&order](size_t i, int c) { return c < 0 || (c == 0 && order[i - 1] < order[i]); };
    if (key.numeric) {
        const double* num = keys.num->data();
        for (size_t i = 1; i < order.size(); ++i) {
            const double a = num[order[i - 1] - 1], b = num[order[i] - 1];
            if (!ascends(i, a < b ? -1 : (b < a ? 1 : 0))) return false;
        }
        return true;
    }
    const size_t w = static_cast<size_t>(key.width);
    const char* text = keys.text->data();
    for (size_t i = 1; i < order.size(); ++i) {
        const int c = std::memcmp(text + (order[i - 1] - 1) * w, text + (order[i] - 1) * w, w);
        if (!ascends(i, c)) return false;
    }
    return true;
}

}  // namespace

// --- Orders remembered per table --------------------------------------------------

void OrderCache::to_front(size_t i) {
    std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
}

// The keys are kept for as long as the records they were read from are shared
// and not a moment longer: they cost as much as the order or more.
void OrderCache::keep_records(Entry& e, const KeyExpr& key, const Keys& keys, const SharedRecords& records) {
    e.records = records;
    e.fields = key.fields;
    e.negate = key.negate;
    e.keys = records ? keys : Keys{};
}

Order OrderCache::sorted(const KeyExpr& key, const Keys& keys, uint32_t keyed, const SharedRecords& records) {
    const auto sort = [&] {
        return Order(std::make_shared<const std::vector<uint32_t>>(
            sorted_by_key(key, *keys.text, *keys.num, keyed)));
    };
    if (keyed < kRememberedFrom) return sort();
    for (Entry& e : entries_) {
        if (e.records.expired()) e.keys = Keys{};
    }
    const size_t width = static_cast<size_t>(key.width);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.numeric != key.numeric || e.width != width || !is_full_order(key, keys, keyed, *e.order)) continue;
        to_front(i);
        Entry& front = entries_.front();
        if (records) keep_records(front, key, keys, records);  // the same order, now of these records
        return front.order;
    }
    Entry e;
    e.numeric = key.numeric;
    e.width = width;
    e.order = sort();
    keep_records(e, key, keys, records);
    entries_.insert(entries_.begin(), std::move(e));
    if (entries_.size() > kRemembered) entries_.pop_back();
    return entries_.front().order;
}

bool OrderCache::reuse(const SharedRecords& records, const KeyExpr& key, Keys& keys, Order& order) {
    if (!records) return false;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        // A weak pointer that still locks to these records: they are the very
        // records the keys were read from (shared records never change).
        if (e.records.lock() != records || e.numeric != key.numeric || e.fields != key.fields ||
            e.negate != key.negate) {
            continue;
        }
        to_front(i);
        keys = entries_.front().keys;
        order = entries_.front().order;
        return true;
    }
    return false;
}

// --- Keys ---------------------------------------------------------------------

KeyExpr parse_key(const Table& t, const std::string& key_text) {
    KeyExpr k;
    k.text = key_text;
    bool any_number = false, any_negated = false;
    std::string_view rest = key_text;
    while (true) {
        size_t plus = rest.find('+');
        std::string_view part = alltrim_view(rest.substr(0, plus));
        bool negate = !part.empty() && part.front() == '-';
        if (negate) part = alltrim_view(part.substr(1));
        if (part.empty()) bad_key(kNoSuchField, t, key_text, {}, "a field name is missing");
        int pos = t.field_pos(part);
        if (pos < 0) bad_key(kNoSuchField, t, key_text, std::string(part), "no field " + std::string(part));
        k.fields.push_back(pos);
        any_number = any_number || numeric_type(t.fields()[pos].type);
        any_negated = any_negated || negate;
        k.width += t.fields()[pos].len;
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    if (any_number) {
        if (k.fields.size() != 1) bad_key(kTypeMismatch, t, key_text, {}, "a number key holds one field only");
        k.numeric = true;
        k.negate = any_negated;
        k.width = 0;
    } else if (any_negated) {
        bad_key(kTypeMismatch, t, key_text, {}, "only a number field can be negated");
    }
    return k;
}

std::string text_key(const Table& t, const KeyExpr& k, uint32_t rec) {
    std::string key;
    key.reserve(static_cast<size_t>(k.width));
    for (int f : k.fields) key.append(t.raw(rec, f));
    return key;
}

double number_key(const Table& t, const KeyExpr& k, uint32_t rec) {
    double v = val(t.raw(rec, k.fields.front())).v;
    return k.negate ? -v : v;
}

// --- Building and searching ------------------------------------------------------

Index::Index(const Table& t, std::string file, KeyExpr key, bool unique, OrderCache* orders)
    : t_(t), file_(std::move(file)), key_(std::move(key)), unique_(unique), orders_(orders) {}

std::unique_ptr<Index> Index::create(const Table& t, const std::string& file, const std::string& key_text,
                                     bool unique, OrderCache* orders) {
    std::unique_ptr<Index> idx(new Index(t, file, parse_key(t, key_text), unique, orders));
    idx->build();
    idx->save();
    return idx;
}

void Index::load_keys() {
    const uint32_t n = t_.reccount();
    // Reserve for a whole build only: appends grow the keys geometrically.
    const bool all = keyed_ == 0;
    if (key_.numeric) {
        std::vector<double>& num = keys_.num.edit();
        if (all) num.reserve(n);
        for (uint32_t rec = keyed_ + 1; rec <= n; ++rec) num.push_back(number_key(t_, key_, rec));
    } else {
        std::string& text = keys_.text.edit();
        if (all) text.reserve(static_cast<size_t>(n) * static_cast<size_t>(key_.width));
        std::vector<std::pair<size_t, size_t>> parts;  // (offset, length) of each key field in a record
        for (int f : key_.fields) {
            const FieldDesc& fd = t_.fields()[static_cast<size_t>(f)];
            parts.push_back({static_cast<size_t>(fd.offset), static_cast<size_t>(fd.len)});
        }
        for (uint32_t rec = keyed_ + 1; rec <= n; ++rec) {
            const char* record = t_.raw_record(rec).data();
            for (const auto& [offset, len] : parts) text.append(record + offset, len);
        }
    }
    keyed_ = std::max(keyed_, n);
}

std::string_view Index::stored_text(uint32_t rec) const {
    const size_t w = static_cast<size_t>(key_.width);
    return {keys_.text->data() + static_cast<size_t>(rec - 1) * w, w};
}

Index::Key Index::stored_key(uint32_t rec) const {
    return key_.numeric ? Key{{}, (*keys_.num)[rec - 1]} : Key{stored_text(rec), 0};
}

void Index::store_key(uint32_t rec, const Key& k) {
    if (key_.numeric) {
        keys_.num.edit()[rec - 1] = k.num;
    } else {
        std::copy(k.text.begin(), k.text.end(),
                  keys_.text.edit().begin() + static_cast<std::ptrdiff_t>(rec - 1) * key_.width);
    }
}

void Index::build() {
    keys_ = Keys{};
    keyed_ = 0;
    const SharedRecords records = orders_ ? t_.unchanged_records() : nullptr;
    if (orders_ && orders_->reuse(records, key_, keys_, order_)) {
        keyed_ = t_.reccount();
    } else {
        load_keys();
        order_ = orders_ ? orders_->sorted(key_, keys_, keyed_, records)
                         : Order(std::make_shared<const std::vector<uint32_t>>(
                               sorted_by_key(key_, *keys_.text, *keys_.num, keyed_)));
    }
    if (unique_) {
        // Equal keys stand in record order, so the first of each run is the
        // first record of that key. The full order may be shared: the firsts
        // go to an order of their own.
        auto same = [this](uint32_t a, uint32_t b) { return stored_key(a) == stored_key(b); };
        std::vector<uint32_t> firsts;
        std::unique_copy(order_->begin(), order_->end(), std::back_inserter(firsts), same);
        order_ = Order(std::make_shared<const std::vector<uint32_t>>(std::move(firsts)));
    }
    changed_ = false;
}

int Index::compare_entry(size_t pos, const Key& k, uint32_t rec) const {
    const uint32_t r = (*order_)[pos];
    if (key_.numeric) {
        double mine = (*keys_.num)[r - 1];
        if (mine != k.num) return mine < k.num ? -1 : 1;
    } else {
        int c = std::memcmp(stored_text(r).data(), k.text.data(), static_cast<size_t>(key_.width));
        if (c != 0) return c;
    }
    return r < rec ? -1 : (r > rec ? 1 : 0);
}

size_t Index::lower_bound_key(const Key& k, uint32_t rec) const {
    size_t lo = 0, hi = order_->size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (compare_entry(mid, k, rec) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

bool Index::same_key_at(size_t pos, const Key& k) const {
    return pos < order_->size() && stored_key((*order_)[pos]) == k;
}

size_t Index::lower_bound_record(uint32_t rec) const {
    if (rec < 1 || rec > keyed_) return order_->size();
    return lower_bound_key(stored_key(rec), rec);
}

size_t Index::position_of(uint32_t rec) const {
    size_t pos = lower_bound_record(rec);
    return pos < order_->size() && (*order_)[pos] == rec ? pos : npos;
}

size_t Index::lower_bound_text(std::string_view prefix) const {
    const size_t n = std::min(prefix.size(), static_cast<size_t>(key_.width));
    if (n == 0) return 0;  // every key begins with the empty text
    size_t lo = 0, hi = order_->size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (std::memcmp(stored_text((*order_)[mid]).data(), prefix.data(), n) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

bool Index::key_begins_with(size_t pos, std::string_view prefix) const {
    if (pos >= order_->size() || key_.numeric || prefix.size() > static_cast<size_t>(key_.width)) return false;
    return prefix.empty() || std::memcmp(stored_text((*order_)[pos]).data(), prefix.data(), prefix.size()) == 0;
}

std::string_view Index::text_at(size_t pos) const { return key_.numeric ? std::string_view() : stored_text((*order_)[pos]); }

size_t Index::lower_bound_number(double v) const {
    size_t lo = 0, hi = order_->size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if ((*keys_.num)[(*order_)[mid] - 1] < v) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// --- Upkeep ---------------------------------------------------------------------

void Index::insert_unique(uint32_t rec) {
    const Key k = stored_key(rec);
    size_t pos = lower_bound_key(k, 0);
    if (same_key_at(pos, k)) {
        // The first record of a key in record order stands for it.
        if ((*order_)[pos] > rec) order_.edit()[pos] = rec;
        return;
    }
    std::vector<uint32_t>& order = order_.edit();
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(pos), rec);
}

// Keys every record not yet keyed and enters it.
void Index::on_appended() {
    const uint32_t first = keyed_ + 1;
    load_keys();
    for (uint32_t r = first; r <= keyed_; ++r) {
        if (unique_) {
            insert_unique(r);
        } else {
            const size_t pos = lower_bound_key(stored_key(r), r);
            std::vector<uint32_t>& order = order_.edit();
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(pos), r);
        }
    }
    if (first <= keyed_) changed_ = true;
}

// Moves a record's entry to the place of its new key, shifting only the
// entries between the old place and the new one.
void Index::move_entry(uint32_t rec, const Key& now) {
    const size_t p = position_of(rec);
    const size_t q = lower_bound_key(now, rec);  // rec still holds its old key here
    if (p != npos && q != p) {  // a record not held has nothing to move
        std::vector<uint32_t>& order = order_.edit();
        auto at = [&order](size_t i) { return order.begin() + static_cast<std::ptrdiff_t>(i); };
        if (q > p) {
            std::rotate(at(p), at(p + 1), at(q));
        } else {
            std::rotate(at(q), at(p), at(p + 1));
        }
    }
    store_key(rec, now);
}

// In a one-entry-per-key index a changed record leaves its old key to the next
// record of that key (if any) and takes its new key if it comes first there.
void Index::change_unique(uint32_t rec, const Key& now) {
    const std::string old_text(stored_key(rec).text);
    const Key old{old_text, stored_key(rec).num};
    const size_t p = position_of(rec);
    if (p != npos) {
        std::vector<uint32_t>& order = order_.edit();
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(p));
    }
    store_key(rec, now);
    if (p != npos) {
        for (uint32_t r = 1; r <= keyed_; ++r) {
            if (stored_key(r) == old) {
                insert_unique(r);
                break;
            }
        }
    }
    insert_unique(rec);
}

void Index::on_change(uint32_t rec) {
    if (rec < 1 || rec > keyed_) return;
    const std::string text = key_.numeric ? std::string() : text_key(t_, key_, rec);
    const Key now = key_.numeric ? Key{{}, number_key(t_, key_, rec)} : Key{text, 0};
    if (now == stored_key(rec)) return;
    if (unique_) {
        change_unique(rec, now);
    } else {
        move_entry(rec, now);
    }
    changed_ = true;
}

// A fresh build gives what upkeep of every change would: changed only when the
// order differs from the one held.
void Index::rebuild() {
    const bool was_changed = changed_;
    const Order before = order_;
    build();
    changed_ = was_changed || *order_ != *before;
}

// --- The index file ----------------------------------------------------------------

void Index::save() const {
    std::string head;
    head.reserve(64 + key_.text.size());
    head.append(kMagic).append("\n");
    head.append(key_.text).append("\n");
    head.append(unique_ ? "unique 1\n" : "unique 0\n");
    head.append("count ").append(std::to_string(order_->size())).append("\n");
    std::string body(order_->size() * 4, '\0');
    for (size_t i = 0; i < order_->size(); ++i) {
        for (int b = 0; b < 4; ++b) body[i * 4 + b] = static_cast<char>(((*order_)[i] >> (8 * b)) & 0xFF);
    }
    write_file_replacing(idx_path(file_), {head, body}, t_.name());
    changed_ = false;
}

bool Index::order_matches_table() const {
    const uint32_t n = keyed_;
    if (!unique_) return is_full_order(key_, keys_, n, *order_);  // the order build() would make
    for (uint32_t r : *order_) {
        if (r < 1 || r > n) return false;
    }
    for (size_t i = 1; i < order_->size(); ++i) {
        const Key prev = stored_key((*order_)[i - 1]);
        if (same_key_at(i, prev) || compare_entry(i, prev, (*order_)[i - 1]) < 0) return false;
    }
    // Every key is held, by its first record.
    for (uint32_t r = 1; r <= n; ++r) {
        const Key k = stored_key(r);
        size_t pos = lower_bound_key(k, 0);
        if (!same_key_at(pos, k) || (*order_)[pos] > r) return false;
    }
    return true;
}

std::unique_ptr<Index> Index::open(const Table& t, const std::string& file, OrderCache* orders) {
    const std::string path = idx_path(file);
    // A folder opens as a stream of no bytes: it is said to be in the way.
    struct stat st {};
    const int err = ::stat(path.c_str(), &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
    std::ifstream in;
    if (err == 0) in.open(path, std::ios::binary);
    if (err != 0 || !in) {
        fail(kOpenError, "cannot open index", path + ": " + file_failure(err != 0 ? err : errno, path, false), t.name(),
             {}, path);
    }
    // One bulk read of the size stat gave (a file that shrank since reads short).
    std::vector<char> bytes(static_cast<size_t>(st.st_size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));

    size_t pos = 0;
    if (next_line(bytes, pos, path, t) != kMagic) damaged_index(path, t, "not an index file of this program");
    const std::string key_text(next_line(bytes, pos, path, t));
    const std::string_view unique_line = next_line(bytes, pos, path, t);
    if (unique_line != "unique 0" && unique_line != "unique 1") {
        damaged_index(path, t, "the line \"unique 0\" or \"unique 1\" is missing");
    }
    const std::string_view count_line = next_line(bytes, pos, path, t);
    uint64_t count = 0;
    if (!parse_count(count_line, count)) damaged_index(path, t, "the line \"count N\" is missing");
    if (bytes.size() - pos != count * 4) {
        damaged_index(path, t, "it announces " + std::to_string(count) + " entries (" + std::to_string(count * 4) +
                                   " bytes) but " + std::to_string(bytes.size() - pos) + " bytes follow its header");
    }

    std::unique_ptr<Index> idx(new Index(t, file, parse_key(t, key_text), unique_line == "unique 1", orders));
    idx->load_keys();
    std::vector<uint32_t>& order = idx->order_.edit();
    order.resize(count);
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
    for (size_t i = 0; i < count; ++i, u += 4) {
        order[i] = u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
    }
    if (!idx->order_matches_table()) {
        idx->build();  // the table changed since the index was saved
        idx->changed_ = true;
    }
    return idx;
}

}  // namespace rt
