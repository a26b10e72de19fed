// Temporary names read back, and the cleanup after a run that was killed.
#include "runtime/stale_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>

namespace rt {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// kill(pid, 0) fails with ESRCH only for a process that does not exist; a live
// process of another user gives EPERM and keeps its files. This process's own
// pid is one that is gone when it has made no file yet.
bool process_gone(long pid, bool own_pid_gone) {
    if (pid == static_cast<long>(::getpid())) return own_pid_gone;
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::optional<TempName> parse_temp_name(const std::string& name) {
    const size_t at = name.rfind(".~");
    if (at == std::string::npos || at == 0) return std::nullopt;
    const std::string_view rest = std::string_view(name).substr(at);
    const std::string_view writing = kWritingMark, set_aside = kSetAsideMark;
    TempName t;
    if (rest.substr(0, writing.size()) == writing) {
        t.set_aside = false;
    } else if (rest.substr(0, set_aside.size()) == set_aside) {
        t.set_aside = true;
    } else {
        return std::nullopt;
    }
    const std::string_view numbers = rest.substr(writing.size());
    const size_t sep = numbers.find('_');
    if (sep == std::string_view::npos || sep > 9) return std::nullopt;
    const std::string_view pid = numbers.substr(0, sep);
    if (!all_digits(pid) || !all_digits(numbers.substr(sep + 1))) return std::nullopt;
    t.pid = std::stol(std::string(pid));
    t.original = name.substr(0, at);
    return t;
}

std::string file_of_temp_name(std::string name) {
    while (const std::optional<TempName> t = parse_temp_name(name)) name = t->original;
    return name;
}

void clear_stale_temp_files(const std::string& folder, const OwnFileRule& own, bool before_any_file) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::string prefix = folder == "." ? "" : folder + "/";
    while (const dirent* e = ::readdir(dir)) {
        const std::optional<TempName> t = parse_temp_name(e->d_name);
        if (!t || !own(file_of_temp_name(t->original)) || !process_gone(t->pid, before_any_file)) continue;
        const std::string path = prefix + e->d_name;
        const std::string original = prefix + t->original;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        // A folder being written (the scratch folder of a worker) goes whole.
        if (S_ISDIR(st.st_mode) && !t->set_aside) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        // A file set aside goes back only under a real name of its own and
        // only where nothing took its place.
        const bool put_back = t->set_aside && !parse_temp_name(t->original) &&
                              ::lstat(original.c_str(), &st) != 0 && ::rename(path.c_str(), original.c_str()) == 0;
        if (!put_back) ::unlink(path.c_str());
    }
    ::closedir(dir);
}

}  // namespace rt
