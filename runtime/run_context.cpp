#include "runtime/run_context.h"

#include <atomic>
#include <filesystem>

namespace rt {

namespace {

// The context set on this thread by ScopedContext; none: the main context.
thread_local RunContext* current_context = nullptr;

RunContext& main_context() {
    static RunContext main;
    return main;
}

}  // namespace

RunContext::RunContext(const std::string& folder)
    : folder_(folder == "." ? folder : std::filesystem::absolute(folder).lexically_normal().string()) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

RunContext::~RunContext() {
    const ScopedContext here(*this);
    // A piece may make another while it goes (a report on closing): taken
    // from the back until none is left.
    while (!made_.empty()) {
        const size_t key = made_.back();
        made_.pop_back();
        Piece piece = parts_[key];
        parts_[key] = {};
        piece.destroy(piece.object);
    }
}

size_t RunContext::next_part_key() {
    // Process-wide: a type of piece has one key in every context, on every thread.
    static std::atomic<size_t> next{0};
    return next++;
}

void* RunContext::make_part(size_t key, void* object, void (*destroy)(void*)) {
    if (key >= parts_.size()) parts_.resize(key + 1);
    parts_[key] = {object, destroy};
    made_.push_back(key);
    return object;
}

RunContext& context() { return current_context ? *current_context : main_context(); }

std::string in_folder(const std::string& name) {
    const std::string& folder = context().folder();
    if (folder == "." || name.empty() || name[0] == '/') return name;
    return folder + "/" + name;
}

ScopedContext::ScopedContext(RunContext& c) : previous_(current_context) { current_context = &c; }

ScopedContext::~ScopedContext() { current_context = previous_; }

}  // namespace rt
