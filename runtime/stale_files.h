// The temporary files of runs that are gone, and their cleanup.
//
// A file being written is "<file>.~tmp<pid>_<n>", a file set aside
// "<file>.~old<pid>_<n>" (files.h); a name may carry more than one such ending
// when a temporary file is itself written through a temporary file. A later
// run removes those of processes that are gone and puts back what they had set
// aside, but only for files that the program itself writes or erases: a name
// of that shape beside any other file (a user's backup, another program's
// scratch file) is not ours to touch. The runtime knows no file names of its
// own; the program hands it the rule.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace rt {

// The endings of temporary names, before "<pid>_<n>".
inline constexpr const char* kWritingMark = ".~tmp";
inline constexpr const char* kSetAsideMark = ".~old";

// True for the name (no folder, no temporary ending) of a file the program
// writes or erases in its folder.
using OwnFileRule = std::function<bool(const std::string& name)>;

// The parts of a temporary name: the name it was made from (which may itself
// be a temporary name), the process that made it, and whether it holds a file
// set aside rather than one being written.
struct TempName {
    std::string original;
    long pid = 0;
    bool set_aside = false;
};
// Nothing when name does not end in ".~tmp<pid>_<n>" or ".~old<pid>_<n>".
std::optional<TempName> parse_temp_name(const std::string& name);
// The file a name belongs to: every temporary ending taken off.
std::string file_of_temp_name(std::string name);

// In folder, for the files that own accepts: removes the temporary files of
// processes that are gone and puts back each file they had set aside where no
// file took its place (one set aside under a temporary name is removed).
// before_any_file: this process has made no temporary file yet (the start of a
// run), so those that carry its own pid were left by an earlier process that
// had the same pid, as every run in a container may have.
void clear_stale_temp_files(const std::string& folder, const OwnFileRule& own, bool before_any_file = false);

}  // namespace rt
