// Index order against a plain reference: the records stably sorted by key
// (text keys by unsigned bytes, number keys by value), the first record of
// each key for a one-entry-per-key index. Checked after a build, after a
// saved order is reopened (kept when the table is unchanged, rebuilt when
// keys changed behind its back) and after upkeep of appends and key changes,
// over random tables with a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/index.h"
#include "runtime/settings.h"
#include "runtime/table.h"
#include "runtime/workarea.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

// How the random keys of a table are made.
enum class Keys {
    FewDistinct,    // a handful of values repeated many times
    ManyDistinct,   // nearly every record its own key
    SortedPrefix,   // records already in the order of the key's first bytes
    SharedHead,     // keys that differ only past the bytes a sort compares up front
};

struct Layout {
    const char* what;
    const char* key;  // key text
    bool numeric;
    Keys keys;
    bool unique;
};

class IndexReuseTest : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    IndexReuseTest() : RuntimeFixture(rt::Answer::GoOn, "index_reuse_test") {}
    // "t.dbf": a C 10, b C 12 (a text key of 22 bytes, longer than the 12
    // compared up front), n N 9 2.
    void make_table(std::mt19937_64& rng, Keys keys, uint32_t count) {
        t_.reset();
        t_ = rt::Table::create("t", {{"a", 'C', 10, 0, 0}, {"b", 'C', 12, 0, 0}, {"n", 'N', 9, 2, 0}});
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t rec = t_->append_blank();
            fill(rng, keys, rec);
        }
        t_->flush();
    }

    struct Fields {
        std::string a, b;
        double n = 0;
    };

    void fill(std::mt19937_64& rng, Keys keys, uint32_t rec) {
        const Fields v = random_fields(rng, keys, rec);
        t_->put(rec, 0, rt::Value(v.a));
        t_->put(rec, 1, rt::Value(v.b));
        t_->put(rec, 2, rt::Number(v.n, 2));
    }

    // Random field values for a record; SortedPrefix makes field a grow with rec.
    static Fields random_fields(std::mt19937_64& rng, Keys keys, uint32_t rec) {
        // Blanks, bytes above 127 and a NUL-free spread of letters: byte order, not char order.
        static const std::string kAlphabet = std::string("  AZaz09") + "\xe9\xff\x80";
        auto pick = [&](size_t len, size_t letters) {
            std::string s;
            for (size_t i = 0; i < len; ++i) s += kAlphabet[rng() % letters];
            return s;
        };
        std::string a, b;
        double n = 0;
        switch (keys) {
            case Keys::FewDistinct:
                a = rng() % 2 ? "same" : "same\xe9";
                b = pick(1, 3);
                n = static_cast<double>(rng() % 4) - 1.5;
                break;
            case Keys::ManyDistinct:
                a = pick(1 + rng() % 10, kAlphabet.size());
                b = pick(rng() % 13, kAlphabet.size());
                n = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 100.0;
                break;
            case Keys::SortedPrefix: {
                // Eight leading bytes rising with the record, in pairs that tie there.
                char head[16];
                std::snprintf(head, sizeof head, "%08u", (rec + 1) / 2);
                a = head + pick(2, 4);
                // Half the pairs tie on all the bytes compared up front.
                b = (rec % 4 < 2 ? std::string("bbbbbb") : pick(6, 3)) + pick(6, kAlphabet.size());
                n = rec / 3;
                break;
            }
            case Keys::SharedHead:
                a = "common";
                b = "bbbbbb" + pick(6, kAlphabet.size());
                n = static_cast<double>(rng() % 1000) / 4.0;
                break;
        }
        return {a, b, n};
    }

    // The reference order over the table as it stands.
    std::vector<uint32_t> reference(const Layout& l) const { return reference(l, *t_); }
    static std::vector<uint32_t> reference(const Layout& l, const rt::Table& t) {
        const uint32_t n = t.reccount();
        std::vector<std::string> text(n + 1);
        std::vector<double> num(n + 1);
        for (uint32_t r = 1; r <= n; ++r) {
            text[r] = std::string(t.raw(r, 0)) + std::string(t.raw(r, 1));
            num[r] = t.num(r, 2) * (std::string(l.key).find('-') != std::string::npos ? -1 : 1);
        }
        std::vector<uint32_t> order(n);
        for (uint32_t r = 1; r <= n; ++r) order[r - 1] = r;
        auto less = [&](uint32_t x, uint32_t y) { return l.numeric ? num[x] < num[y] : text[x] < text[y]; };
        std::stable_sort(order.begin(), order.end(), less);
        if (l.unique) {
            auto same = [&](uint32_t x, uint32_t y) { return !less(x, y) && !less(y, x); };
            order.erase(std::unique(order.begin(), order.end(), same), order.end());
        }
        return order;
    }

    static std::vector<uint32_t> order_of(const rt::Index& idx) {
        std::vector<uint32_t> order(idx.size());
        for (size_t i = 0; i < idx.size(); ++i) order[i] = idx.rec_at(i);
        return order;
    }

    // Changes the keys of about one record in eight behind any index's back.
    void change_some(std::mt19937_64& rng, Keys keys) {
        for (uint32_t r = 1; r <= t_->reccount(); ++r) {
            if (rng() % 8 != 0) continue;
            // Mostly values of the same kind; now and then one of another kind.
            fill(rng, rng() % 4 == 0 ? Keys::ManyDistinct : keys, r);
        }
    }

    static std::vector<Layout> layouts() {
        std::vector<Layout> out;
        const Keys all[] = {Keys::FewDistinct, Keys::ManyDistinct, Keys::SortedPrefix, Keys::SharedHead};
        const char* names[] = {"few distinct", "many distinct", "sorted prefix", "shared head"};
        for (int k = 0; k < 4; ++k) {
            for (bool unique : {false, true}) {
                out.push_back({names[k], "a + b", false, all[k], unique});
                out.push_back({names[k], "n", true, all[k], unique});
                out.push_back({names[k], " -n", true, all[k], unique});
            }
        }
        return out;
    }

    static std::string trace(const Layout& l, int round) {
        return std::string(l.what) + ", key \"" + l.key + "\"" + (l.unique ? ", unique" : "") + ", round " +
               std::to_string(round);
    }

    // Runs `check` over `rounds` random tables of 1 to `most` records for every layout.
    void each_table(uint64_t seed, int rounds, uint32_t most,
                    const std::function<void(const Layout&, std::mt19937_64&)>& check) {
        std::mt19937_64 rng(seed);
        for (const Layout& l : layouts()) {
            for (int round = 0; round < rounds; ++round) {
                SCOPED_TRACE(trace(l, round));
                make_table(rng, l.keys, 1 + static_cast<uint32_t>(rng() % most));
                check(l, rng);
            }
        }
        EXPECT_TRUE(recorder.errors.empty());
    }

    std::unique_ptr<rt::Table> t_;
};

TEST_F(IndexReuseTest, BuildGivesTheReferenceOrder) {
    each_table(42, 4, 600, [this](const Layout& l, std::mt19937_64&) {
        auto idx = rt::Index::create(*t_, "x", l.key, l.unique);
        EXPECT_EQ(order_of(*idx), reference(l));
        EXPECT_FALSE(idx->changed());
    });
}

TEST_F(IndexReuseTest, ReopenedOnUnchangedKeysKeepsItsOrder) {
    std::mt19937_64 rng(7);
    for (const Layout& l : layouts()) {
        SCOPED_TRACE(trace(l, 0));
        make_table(rng, l.keys, 300);
        const auto built = order_of(*rt::Index::create(*t_, "x", l.key, l.unique));
        // Fields other than the key, and key fields rewritten with what they hold, leave it as it was.
        for (uint32_t r = 1; r <= t_->reccount(); r += 7) t_->put(r, 0, rt::Value(std::string(t_->raw(r, 0))));
        auto again = rt::Index::open(*t_, "x");
        EXPECT_EQ(order_of(*again), built);
        EXPECT_FALSE(again->changed());
        EXPECT_EQ(again->unique(), l.unique);
    }
}

TEST_F(IndexReuseTest, ReopenedAfterKeysChangedEqualsAFreshBuild) {
    each_table(2026, 4, 400, [this](const Layout& l, std::mt19937_64& rng) {
        const auto saved = order_of(*rt::Index::create(*t_, "x", l.key, l.unique));
        change_some(rng, l.keys);
        if (rng() % 2) {
            t_->append_blank();  // a record the saved order never held
            fill(rng, l.keys, t_->reccount());
        }
        auto reopened = rt::Index::open(*t_, "x");
        auto fresh = rt::Index::create(*t_, "fresh", l.key, l.unique);
        EXPECT_EQ(order_of(*reopened), order_of(*fresh));
        EXPECT_EQ(order_of(*reopened), reference(l));
        if (order_of(*reopened) != saved) {
            EXPECT_TRUE(reopened->changed());
        }
    });
}

// Appends and key changes made through a work area, which keeps its index.
TEST_F(IndexReuseTest, UpkeepOfChangesAndAppendsEqualsAFreshBuild) {
    struct AreasClosed {
        ~AreasClosed() { rt::reset_areas(); }  // before the folder goes, also when a check fails
    } closed;
    each_table(99, 3, 300, [](const Layout& l, std::mt19937_64& rng) {
        rt::WorkArea& area = rt::area(1);
        area.use("t");  // the table as make_table wrote it
        {
            const rt::ScopedSwitch one_entry_per_key(10, l.unique);
            area.create_index("x", l.key);
        }
        const rt::Table& t = area.table();
        auto put = [&](Keys keys) {
            const Fields v = random_fields(rng, keys, area.recno());
            area.put(0, rt::Value(v.a));
            area.put(1, rt::Value(v.b));
            area.put(2, rt::Number(v.n, 2));
        };
        for (int step = 0; step < 200; ++step) {
            if (rng() % 4 == 0) {
                area.append();
                put(l.keys);
            } else {
                area.go(1 + static_cast<double>(rng() % t.reccount()));
                put(rng() % 3 == 0 ? Keys::FewDistinct : l.keys);
            }
        }
        const rt::Index& idx = *area.order();
        EXPECT_EQ(order_of(idx), reference(l, t));
        // Every record is found where the order holds it.
        for (size_t i = 0; i < idx.size(); ++i) EXPECT_EQ(idx.position_of(idx.rec_at(i)), i);
        // What upkeep leaves is what a reopening keeps.
        idx.save();
        EXPECT_EQ(order_of(*rt::Index::open(t, "x")), order_of(idx));
        rt::reset_areas();
    });
}

// Orders remembered for a table (large ones only) come back for equal keys
// alone: after keys changed, or over a table reopened, the order is the
// reference order all the same.
TEST_F(IndexReuseTest, RememberedOrdersFollowTheKeys) {
    std::mt19937_64 rng(5);
    rt::OrderCache orders;
    for (const Layout& l : layouts()) {
        SCOPED_TRACE(trace(l, 0));
        make_table(rng, l.keys, 5000);
        EXPECT_EQ(order_of(*rt::Index::create(*t_, "x", l.key, l.unique, &orders)), reference(l));
        EXPECT_EQ(order_of(*rt::Index::create(*t_, "y", l.key, !l.unique, &orders)),
                  reference({l.what, l.key, l.numeric, l.keys, !l.unique}))
            << "the other kind of index, cut from the same order";
        change_some(rng, l.keys);
        EXPECT_EQ(order_of(*rt::Index::create(*t_, "x", l.key, l.unique, &orders)), reference(l));
        t_->flush();
        t_ = rt::Table::open("t");
        EXPECT_EQ(order_of(*rt::Index::create(*t_, "x", l.key, l.unique, &orders)), reference(l));
    }
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(IndexReuseTest, EqualKeysKeepRecordOrder) {
    t_ = rt::Table::create("t", {{"a", 'C', 10, 0, 0}, {"b", 'C', 12, 0, 0}, {"n", 'N', 9, 2, 0}});
    // Keys by record: b, a, b, a, c, a; numbers 2, 1, 2, 1, -0 (written -0.001), 0.
    const char* texts[] = {"b", "a", "b", "a", "c", "a"};
    const double nums[] = {2, 1, 2, 1, -0.001, 0};
    for (int i = 0; i < 6; ++i) {
        const uint32_t rec = t_->append_blank();
        t_->put(rec, 0, rt::Value(texts[i]));
        t_->put(rec, 2, rt::Number(nums[i], 3));
    }
    struct Case {
        const char* key;
        bool unique;
        std::vector<uint32_t> order;
    };
    const std::vector<Case> cases = {
        {"a+b", false, {2, 4, 6, 1, 3, 5}}, {"a+b", true, {2, 1, 5}},
        {"n", false, {5, 6, 2, 4, 1, 3}},   {"n", true, {5, 2, 1}},
        {"-n", false, {1, 3, 2, 4, 5, 6}},  {"-n", true, {1, 2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.unique ? " unique" : ""));
        EXPECT_EQ(order_of(*rt::Index::create(*t_, "x", c.key, c.unique)), c.order);
    }
}

}  // namespace

// The orders remembered for a table give an order back, without sorting, only
// while it stands by (key, record number) under the keys given; whatever they
// give is what a fresh sort gives.
class RememberedOrderTest : public ::testing::Test {
protected:
    static constexpr uint32_t kRecords = 5000;  // large enough to be remembered
    static constexpr size_t kWidth = 5;

    // Keys with ties (about ten records a key) in no record order.
    static rt::Keys first_keys(bool numeric) {
        std::vector<double> num;
        std::string text;
        for (uint32_t r = 1; r <= kRecords; ++r) {
            const uint32_t v = (r * 7919u) % 500u;
            num.push_back(static_cast<double>(v) - 250.0);
            char key[8];
            std::snprintf(key, sizeof key, "%04u ", v);
            text.append(key, kWidth);
        }
        return numeric ? keys_of({}, std::move(num)) : keys_of(std::move(text), {});
    }
    static rt::Keys keys_of(std::string text, std::vector<double> num) {
        return {rt::CopyOnWrite<std::string>(std::make_shared<const std::string>(std::move(text))),
                rt::CopyOnWrite<std::vector<double>>(std::make_shared<const std::vector<double>>(std::move(num)))};
    }
    static rt::KeyExpr key_expr(bool numeric) {
        rt::KeyExpr k;
        k.numeric = numeric;
        k.fields = {0};
        k.width = numeric ? 0 : static_cast<int>(kWidth);
        return k;
    }
    static uint32_t count(bool numeric, const rt::Keys& keys) {
        return static_cast<uint32_t>(numeric ? keys.num->size() : keys.text->size() / kWidth);
    }
    // A fresh sort: records stably sorted by key.
    static std::vector<uint32_t> fresh_sort(bool numeric, const rt::Keys& keys) {
        std::vector<uint32_t> order(count(numeric, keys));
        for (uint32_t r = 1; r <= order.size(); ++r) order[r - 1] = r;
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            if (numeric) return (*keys.num)[a - 1] < (*keys.num)[b - 1];
            return keys.text->compare((a - 1) * kWidth, kWidth, *keys.text, (b - 1) * kWidth, kWidth) < 0;
        });
        return order;
    }
};

TEST_F(RememberedOrderTest, GivenBackOnlyWhileItStandsInKeyOrder) {
    struct Edit {
        std::vector<double>& num;
        std::string& text;
        const std::vector<uint32_t>& order;  // the remembered order
        // Record `to` takes the key of record `from`.
        void copy_key(uint32_t to, uint32_t from) {
            if (!num.empty()) num[to - 1] = num[from - 1];
            if (!text.empty()) text.replace((to - 1) * kWidth, kWidth, text, (from - 1) * kWidth, kWidth);
        }
        void swap_keys(uint32_t a, uint32_t b) {
            if (!num.empty()) std::swap(num[a - 1], num[b - 1]);
            for (size_t i = 0; i < kWidth && !text.empty(); ++i) std::swap(text[(a - 1) * kWidth + i], text[(b - 1) * kWidth + i]);
        }
        // The first place where a record stands before a lower-numbered one.
        size_t descent() const {
            size_t i = 0;
            while (order[i] < order[i + 1]) ++i;
            return i;
        }
    };
    struct Case {
        const char* what;
        bool numeric;
        void (*edit)(Edit&);
        bool given_back;
    };
    const auto both = [](const char* what, void (*edit)(Edit&), bool given_back) {
        return std::vector<Case>{{what, false, edit, given_back}, {what, true, edit, given_back}};
    };
    std::vector<Case> cases;
    for (const std::vector<Case>& c : {
             both("the same keys", [](Edit&) {}, true),
             both("the last key in the order made larger",
                  [](Edit& e) {
                      const uint32_t last = e.order.back();
                      if (!e.num.empty()) e.num[last - 1] += 1;
                      if (!e.text.empty()) e.text[last * kWidth - 1] = '\xff';
                  },
                  true),
             both("one key changed past its neighbours",
                  [](Edit& e) { e.copy_key(e.order[10], e.order.back()); }, false),
             both("two records of different keys swapped",
                  [](Edit& e) { e.swap_keys(e.order.front(), e.order.back()); }, false),
             // The keys still rise along the order, but two equal keys now
             // stand against record order.
             both("equal keys in a different record order",
                  [](Edit& e) {
                      const size_t i = e.descent();
                      e.copy_key(e.order[i + 1], e.order[i]);
                  },
                  false),
             both("one record more",
                  [](Edit& e) {
                      if (!e.num.empty()) e.num.push_back(1e9);
                      if (!e.text.empty()) e.text.append("zzzzz");
                  },
                  false),
             both("one record fewer",
                  [](Edit& e) {
                      if (!e.num.empty()) e.num.pop_back();
                      if (!e.text.empty()) e.text.resize(e.text.size() - kWidth);
                  },
                  false),
             both("blank keys",
                  [](Edit& e) {
                      std::fill(e.num.begin(), e.num.end(), 0.0);
                      std::fill(e.text.begin(), e.text.end(), ' ');
                  },
                  false),
         }) {
        cases.insert(cases.end(), c.begin(), c.end());
    }
    cases.push_back({"number keys negated", true, [](Edit& e) {
                         for (double& v : e.num) v = -v;
                     }, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.numeric ? ", number keys" : ", text keys"));
        rt::OrderCache orders;
        const rt::KeyExpr key = key_expr(c.numeric);
        const rt::Keys before = first_keys(c.numeric);
        const rt::Order first = orders.sorted(key, before, count(c.numeric, before));
        ASSERT_EQ(*first, fresh_sort(c.numeric, before));

        rt::Keys after = first_keys(c.numeric);
        Edit edit{after.num.edit(), after.text.edit(), *first};
        c.edit(edit);
        const rt::Order again = orders.sorted(key, after, count(c.numeric, after));
        EXPECT_EQ(*again, fresh_sort(c.numeric, after));
        EXPECT_EQ(again.share() == first.share(), c.given_back);
        EXPECT_EQ(*first, fresh_sort(c.numeric, before)) << "the order given out before stays as it was";
    }
}

// Blank keys stand in record order: an order remembered over them is given
// back for any keys only where those keys leave every record in its place.
TEST_F(RememberedOrderTest, BlankKeysAfterBlankKeys) {
    rt::OrderCache orders;
    const rt::KeyExpr key = key_expr(false);
    const rt::Keys blank = keys_of(std::string(kRecords * kWidth, ' '), {});
    const rt::Order first = orders.sorted(key, blank, kRecords);
    std::vector<uint32_t> records(kRecords);
    for (uint32_t r = 1; r <= kRecords; ++r) records[r - 1] = r;
    EXPECT_EQ(*first, records);
    std::string rising;
    for (uint32_t r = 1; r <= kRecords; ++r) rising.append(std::to_string(10000 + r).substr(0, kWidth));
    const rt::Order again = orders.sorted(key, keys_of(rising, {}), kRecords);
    EXPECT_EQ(again.share(), first.share());
}

// Two work areas on one table file share the order remembered for it; the
// index that follows changes to its table takes an order of its own and
// leaves the other's as it was.
TEST_F(IndexReuseTest, AnIndexFollowingChangesLeavesASharedOrderAlone) {
    struct AreasClosed {
        ~AreasClosed() { rt::reset_areas(); }
    } closed;
    std::mt19937_64 rng(11);
    for (const Layout& l : layouts()) {
        SCOPED_TRACE(trace(l, 0));
        make_table(rng, l.keys, 5000);
        rt::WorkArea& one = rt::area(1);
        rt::WorkArea& two = rt::area(2);
        {
            const rt::ScopedSwitch one_entry_per_key(10, l.unique);
            one.use("t");
            one.create_index("x", l.key);
            two.use("t");
            two.create_index("y", l.key);
        }
        for (int step = 0; step < 50; ++step) {
            if (step % 10 == 0) {
                one.append();
            } else {
                one.go(1 + static_cast<double>(rng() % one.table().reccount()));
            }
            const Fields v = random_fields(rng, Keys::ManyDistinct, one.recno());
            one.put(0, rt::Value(v.a));
            one.put(1, rt::Value(v.b));
            one.put(2, rt::Number(v.n, 2));
        }
        EXPECT_EQ(order_of(*one.order()), reference(l, one.table()));
        EXPECT_EQ(order_of(*two.order()), reference(l, two.table()));
        EXPECT_NE(order_of(*one.order()), order_of(*two.order()));
        rt::reset_areas();
    }
    EXPECT_TRUE(recorder.errors.empty());
}
