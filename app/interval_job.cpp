// Intervals side by side: workers prepare, the committer puts their work in
// place strictly in interval order.
#include "app/interval_job.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/own_files.h"
#include "app/side_by_side.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/interrupt.h"
#include "runtime/lineout.h"
#include "runtime/run_context.h"
#include "runtime/stale_files.h"
#include "runtime/workarea.h"

namespace corvant {

// The worker's console: everything it would show becomes an event.
class RecordingConsole : public rt::Console {
public:
    explicit RecordingConsole(IntervalJob& job) : job_(job) {}
    void clear() override { job_.push(ScreenEvents::Clear); }
    void setpos(int row, int col) override { job_.push(ScreenEvents::SetPos, row, col); }
    void devout(int row, int col, std::string_view text) override { job_.push(ScreenEvents::Devout, row, col, text); }
    void line(std::string_view text) override { job_.push(ScreenEvents::Line, 0, 0, text); }
    void text(std::string_view text) override { job_.push(ScreenEvents::Text, 0, 0, text); }
    void read(std::vector<Field>&) override {}
    rt::Answer ask_error(const rt::ErrorInfo& e) override { return job_.wait_for_answer(e); }
    void shutdown() override {}

private:
    IntervalJob& job_;
};

namespace {

// The names in a folder (. and .. aside) of the regular files, or of every
// other entry; temporary names are left out of the regular files.
std::vector<std::string> entries(const std::string& folder, bool regular) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        struct stat st {};
        if (name == "." || name == ".." || ::lstat((folder + "/" + name).c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode) != regular || (regular && rt::parse_temp_name(name))) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::vector<std::string> plain_files(const std::string& folder) { return entries(folder, true); }
std::vector<std::string> other_entries(const std::string& folder) { return entries(folder, false); }

// What stands in the run folder under a name that is no regular file (a
// folder or a FIFO in the way, a link, a device) stands in the scratch folder
// too, so that the interval meets it as the one-thread run would: a folder or
// a FIFO alike, a link or a device as a link to where it leads. True when a
// relative link was mirrored: its text in the scratch folder has one "../"
// more, which the reports then leave out.
bool mirror_entry(const std::string& name, const std::string& from, const std::string& to) {
    struct stat st {};
    if (name == "." || name == ".." || rt::parse_temp_name(name) || ::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        ::mkdir(to.c_str(), st.st_mode & 07777);
    } else if (S_ISFIFO(st.st_mode)) {
        ::mkfifo(to.c_str(), st.st_mode & 07777);
    } else if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(from, ec);
        if (ec) return false;
        if (target.is_absolute()) return ::symlink(target.c_str(), to.c_str()), false;
        ::symlink((std::filesystem::path("..") / target).c_str(), to.c_str());
        return true;
    } else if (!S_ISREG(st.st_mode)) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(from, ec);
        if (!ec) ::symlink(full.c_str(), to.c_str());
    }
    return false;
}

constexpr const char* kPins = ".~pins";

ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

IntervalJob::IntervalJob(const Interval& interval, const std::string& folder)
    : interval_(interval), folder_(std::filesystem::absolute(folder).lexically_normal().string()) {}

IntervalJob::~IntervalJob() {
    cancel();
    join();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void IntervalJob::start(bool matrix_ahead) {
    matrix_ahead_ = matrix_ahead;
    std::filesystem::create_directory(folder_);
    // A second link of each file, which the worker never touches, keeps its
    // inode taken: a file the worker makes can then never get the number of
    // one it replaced and pass for the file linked.
    const std::string pins = folder_ + "/" + kPins;
    std::filesystem::create_directory(pins);
    for (const std::string& name : plain_files(rt::context().folder())) {
        const std::string target = folder_ + "/" + name;
        // A file another user owns may be barred from linking: it is copied.
        std::error_code ec;
        if (::link(rt::in_folder(name).c_str(), target.c_str()) == 0 ||
            std::filesystem::copy_file(rt::in_folder(name), target, ec)) {
            struct stat st {};
            const bool seen = ::lstat(target.c_str(), &st) == 0;
            linked_[name] = seen ? st.st_ino : 0;
            linked_bytes_ += seen ? static_cast<uint64_t>(st.st_size) : 0;
            ::link(target.c_str(), (pins + "/" + name).c_str());
        }
    }
    for (const std::string& name : other_entries(rt::context().folder())) {
        relative_links_ |= mirror_entry(name, rt::in_folder(name), folder_ + "/" + name);
    }
    worker_ = std::thread([this] { work(); });
}

void IntervalJob::work() {
    // The main thread takes the signals; this one stops at its safe points.
    const sigset_t signals = rt::interrupt_signals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    {
        // The console outlives the context: what the context's closing might
        // still show goes to it, and whatever it might still ask is answered
        // abort (every table is closed by then).
        RecordingConsole screen(*this);
        rt::RunContext context(folder_);
        rt::ScopedContext here(context);
        rt::set_context_console(&screen);
        rt::set_error_handler([this](const rt::ErrorInfo& e) { return wait_for_answer(e); });
        try {
            reopen_ti2();
            std::function<void()> matrix_counted;
            if (matrix_ahead_) matrix_counted = [this] { matrix_write_.start(matrix_, folder_, linked_bytes_); };
            run_interval_stages(interval_, matrix_, matrix_counted);
            rt::dbcloseall();
            reopen_ti2();
            rt::dbcloseall();
            rt::close_alternate();
            rt::finish_temp_files(true);
        } catch (...) {
            failure_ = std::current_exception();
            rt::set_error_handler([](const rt::ErrorInfo&) { return rt::Answer::Abort; });
            try {
                rt::dbcloseall();
            } catch (...) {
            }
            rt::abandon_alternate();
            rt::finish_temp_files(false);
        }
        kept_ = rt::files_kept_as_written();
        rt::set_error_handler([](const rt::ErrorInfo&) { return rt::Answer::Abort; });
    }
    std::lock_guard lock(m_);
    done_ = true;
    cv_.notify_all();
}

void IntervalJob::push(ScreenEvents::Kind kind, int row, int col, std::string_view text) {
    std::lock_guard lock(m_);
    events_.add(kind, row, col, text);
    cv_.notify_all();
}

rt::Answer IntervalJob::wait_for_answer(const rt::ErrorInfo& e) {
    std::unique_lock lock(m_);
    if (cancelled_) return rt::Answer::Abort;
    events_.add_report(e);
    cv_.notify_all();
    cv_.wait(lock, [&] { return answer_.has_value() || cancelled_; });
    const rt::Answer a = cancelled_ ? rt::Answer::Abort : *answer_;
    answer_.reset();
    return a;
}

bool IntervalJob::next_events(ScreenEvents& events, const std::function<bool()>& stop_waiting) {
    std::unique_lock lock(m_);
    while (events_.empty() && !done_) {
        if (stop_waiting()) return !done_;
        cv_.wait_for(lock, std::chrono::milliseconds(20));
    }
    events.swap(events_);
    return !(done_ && events.empty());
}

namespace {

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

rt::ErrorInfo IntervalJob::as_in_run_folder(rt::ErrorInfo e) const {
    const std::string run = rt::context().folder();
    std::error_code ec;
    const std::string run_full = std::filesystem::absolute(run, ec).lexically_normal().string();
    for (std::string* s : {&e.text, &e.table, &e.field, &e.value, &e.file, &e.detail}) {
        // A relative link leads one folder further up from the scratch folder.
        if (relative_links_) replace_all(*s, "symbolic link to ../", "symbolic link to ");
        replace_all(*s, folder_ + "/", run == "." ? std::string() : run + "/");
        replace_all(*s, folder_, run_full.size() > 1 && run_full.back() == '/' ? run_full.substr(0, run_full.size() - 1) : run_full);
    }
    return e;
}

void IntervalJob::answer(rt::Answer a) {
    std::lock_guard lock(m_);
    answer_ = a;
    cv_.notify_all();
}

void IntervalJob::cancel() {
    std::lock_guard lock(m_);
    cancelled_ = true;
    cv_.notify_all();
}

void IntervalJob::join() {
    if (worker_.joinable()) {
        worker_.join();
        joined_ = true;
    }
    if (const std::optional<rt::DbfDate> written = matrix_write_.finish()) matrix_.written_on = written;
}

void IntervalJob::put_files_in_place(bool complete) {
    // Erased by the interval: gone from the scratch folder, and not made again.
    std::vector<std::string> erased;
    for (const auto& [name, inode] : linked_) {
        if (complete && inode_of(folder_ + "/" + name) == 0) erased.push_back(name);
    }
    for (const std::string& name : plain_files(folder_)) {
        const std::string from = folder_ + "/" + name;
        const auto was = linked_.find(name);
        if (was != linked_.end() && was->second == inode_of(from) && !kept_.count(from)) continue;
        ::rename(from.c_str(), rt::in_folder(name).c_str());
    }
    for (const std::string& name : erased) ::unlink(rt::in_folder(name).c_str());
}

bool folder_allows_side_by_side() {
    const std::string run = rt::context().folder();
    for (const std::string& name : other_entries(run)) {
        if (!rt::parse_temp_name(name) && is_own_file(name)) return false;
    }
    const std::string probe = rt::in_folder("scratch") + rt::kWritingMark + std::to_string(::getpid()) + "_probe";
    if (::mkdir(probe.c_str(), 0700) != 0) return false;
    ::rmdir(probe.c_str());
    return true;
}

}  // namespace corvant
