// A value held by several owners in one place and copied by the first owner
// that changes it: an index and the orders remembered for its table share the
// keys and the order of a large table until the index follows a change.
//
// The owners of one value live in one run context, on one thread, so the
// count of owners is exact when edit() reads it.
#pragma once

#include <memory>
#include <utility>

namespace rt {

template <class T>
class CopyOnWrite {
public:
    // An empty value of one's own.
    CopyOnWrite() : value_(std::make_shared<T>()) {}
    // A value held with others; `value` must come from share() or make_shared<T>().
    explicit CopyOnWrite(std::shared_ptr<const T> value) : value_(std::move(value)) {}

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    // The value, to be held by another owner as it stands now.
    const std::shared_ptr<const T>& share() const { return value_; }
    // The value to change in place: a copy of one's own first while others hold it.
    T& edit() {
        if (value_.use_count() != 1) value_ = std::make_shared<T>(*value_);
        // Every value was made as a T (see the constructor), so it may change.
        return const_cast<T&>(*value_);
    }

private:
    std::shared_ptr<const T> value_;
};

}  // namespace rt
