// The state of one run of runtime statements: its work areas, settings, line
// output, console statements, error handler, open byte files, held files and
// its working folder (runtime_state.h lists every piece). Each thread runs its
// statements in the context current on it, so that threads with contexts of
// their own never touch each other's work; a thread without one uses the
// process's main context, whose folder is the current directory.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace rt {

class RunContext {
public:
    // folder: where the relative file names of this context are taken; "."
    // is the current directory (names are used as given), any other folder
    // is made absolute once, here.
    explicit RunContext(const std::string& folder = ".");
    // Destroys the pieces of state in the reverse order of their making, with
    // this context current, so that what they report on closing (a table
    // that cannot be written) goes to this context's handler.
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // "." or an absolute folder.
    const std::string& folder() const { return folder_; }

    // A module's piece of state in this context, of the module's own type,
    // made (value-initialised) on its first use.
    template <class Part>
    Part& part() {
        const size_t key = part_key<Part>();
        if (key < parts_.size() && parts_[key].object) return *static_cast<Part*>(parts_[key].object);
        return *static_cast<Part*>(make_part(key, new Part(), [](void* p) { delete static_cast<Part*>(p); }));
    }

private:
    struct Piece {
        void* object = nullptr;
        void (*destroy)(void*) = nullptr;
    };

    // One number per type of piece, taken once, the same for every context.
    template <class Part>
    static size_t part_key() {
        static const size_t key = next_part_key();
        return key;
    }
    static size_t next_part_key();
    void* make_part(size_t key, void* object, void (*destroy)(void*));

    std::string folder_;
    std::vector<Piece> parts_;   // by key
    std::vector<size_t> made_;   // keys in the order the pieces were made
};

// The context current on the calling thread.
RunContext& context();

// The name as the runtime opens it: a relative name is taken in the current
// context's folder; an absolute one, or any name in the main context's ".",
// is left as it is. Taking a name again gives the same name.
std::string in_folder(const std::string& name);

// Makes a context current on the calling thread for the life of the object,
// then the one current before.
class ScopedContext {
public:
    explicit ScopedContext(RunContext& c);
    ~ScopedContext();
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

private:
    RunContext* previous_;
};

}  // namespace rt
