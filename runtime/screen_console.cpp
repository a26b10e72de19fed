// The full-screen console: the screen model, the painter that brings the
// terminal up to date from it, the input screen and the error dialog.
#include "runtime/screen_console.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "runtime/screen_model.h"
#include "runtime/standard_output.h"
#include "runtime/value.h"

// The curses header defines function-like macros named clear, scroll, erase,
// move and refresh that would rewrite this file's own names; use the real
// functions instead.
#define NCURSES_NOMACROS
#include <curses.h>

namespace rt {
namespace {

using Clock = std::chrono::steady_clock;

// While text streams the terminal is painted at most this often: often enough
// to look live, rarely enough that the run never waits for the terminal.
constexpr auto kPaintInterval = std::chrono::milliseconds(40);

constexpr int kEsc = 27;

// What a byte of an input field or a dialog looks like on the screen.
chtype shown(unsigned char c) { return static_cast<unsigned char>(ScreenModel::shown(c)); }

void write_stream(std::FILE* f, const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
}

// The curses screen and the model it is painted from. Screen text changes the
// model only; a painter thread paints the terminal once kPaintInterval has
// passed since the last paint, and the input screen, the dialog and the
// shutdown paint at once. Every use of the model or of curses holds mu_.
class ScreenConsole final : public Console {
public:
    explicit ScreenConsole(SCREEN* s) : screen_(s), model_(LINES, COLS) {
        ::cbreak();
        ::noecho();
        ::keypad(stdscr, TRUE);
        ::set_escdelay(25);  // a lone Esc ends the input screen without a noticeable wait
        ::werase(stdscr);
        ::wrefresh(stdscr);
        last_paint_ = Clock::now();
        painter_ = std::thread([this] { paint_when_due(); });
    }

    ~ScreenConsole() override { shutdown(); }

    void clear() override {
        std::lock_guard<std::mutex> lock(mu_);
        model_.clear();
        changed();
    }

    void setpos(int row, int col) override {
        std::lock_guard<std::mutex> lock(mu_);
        model_.setpos(row, col);
        changed();
    }

    void devout(int row, int col, std::string_view text) override {
        std::lock_guard<std::mutex> lock(mu_);
        model_.setpos(row, col);
        model_.write(text);
        changed();
    }

    void line(std::string_view text) override {
        std::lock_guard<std::mutex> lock(mu_);
        model_.newline();
        model_.write(text);
        changed();
    }

    void text(std::string_view text) override {
        std::lock_guard<std::mutex> lock(mu_);
        model_.write(text);
        changed();
    }

    void read(std::vector<Field>& fields) override;
    Answer ask_error(const ErrorInfo& e) override;
    bool output_lost() const override { return out_.lost(); }

    void shutdown() override {
        if (screen_ == nullptr) return;
        {
            std::lock_guard<std::mutex> lock(mu_);
            stop_ = true;
        }
        wake_.notify_one();
        painter_.join();
        paint();
        ::endwin();
        ::delscreen(screen_);
        screen_ = nullptr;
        // The normal terminal keeps the last screen and the run's error reports.
        out_.put(model_.last_screen());
        out_.flush();
        std::string reports;
        for (const std::string& r : model_.reports()) reports += r + '\n';
        write_stream(stderr, reports);
    }

private:
    // Called with mu_ held after the model changed: wakes the painter the
    // first time after a paint.
    void changed() {
        if (pending_) return;
        pending_ = true;
        wake_.notify_one();
    }

    // The painter thread.
    void paint_when_due() {
        std::unique_lock<std::mutex> lock(mu_);
        while (!stop_) {
            if (!pending_) {
                wake_.wait(lock);
                continue;
            }
            const Clock::time_point due = last_paint_ + kPaintInterval;
            if (Clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            paint();
        }
    }

    // Brings the terminal up to date with the model (with mu_ held, or with
    // the painter stopped). A terminal resized since the last paint resizes
    // the model first; curses sends only the cells that differ.
    void paint() {
        if (LINES != model_.rows() || COLS != model_.cols()) model_.resize(LINES, COLS);
        const int cols = std::min(model_.cols(), COLS);
        cells_.resize(static_cast<size_t>(cols));
        for (int r = 0; r < model_.rows() && r < LINES; ++r) {
            const std::string_view text = model_.row_text(r);
            for (int c = 0; c < cols; ++c) cells_[static_cast<size_t>(c)] = static_cast<unsigned char>(text[static_cast<size_t>(c)]);
            ::mvwaddchnstr(stdscr, r, 0, cells_.data(), cols);
        }
        if (model_.row() < LINES && COLS > 0) ::wmove(stdscr, model_.row(), std::min(model_.col(), COLS - 1));
        ::wrefresh(stdscr);
        pending_ = false;
        last_paint_ = Clock::now();
    }

    SCREEN* screen_;
    std::mutex mu_;
    std::condition_variable wake_;
    std::thread painter_;
    bool stop_ = false;     // the painter ends
    bool pending_ = false;  // the model changed since the last paint
    Clock::time_point last_paint_;
    ScreenModel model_;
    std::vector<chtype> cells_;  // one row as curses takes it
    StandardOutput out_;         // the last screen, once the terminal is restored
};

// The input screen: one field under the cursor at a time, all shown in reverse.
// The cursor runs from the first character of a field to just past its last.
class FieldEditor {
public:
    explicit FieldEditor(std::vector<Console::Field>& fields) : fields_(fields) {
        for (const Console::Field& f : fields) values_.push_back(*f.var);
    }

    void draw_all() const {
        for (size_t i = 0; i < values_.size(); ++i) draw_field(i);
    }

    void place_cursor() const {
        const Console::Field& f = fields_[cur_];
        const int col = f.col + static_cast<int>(pos_);
        if (f.row >= 0 && f.row < LINES && col >= 0 && col < COLS) ::wmove(stdscr, f.row, col);
        ::wrefresh(stdscr);
    }

    // Applies one key; false when the key ends the screen.
    bool key(int k) {
        std::string& v = values_[cur_];
        switch (k) {
            case ERR:
            case kEsc: return false;
            case '\n':
            case '\r':
            case KEY_ENTER:
                if (cur_ + 1 == values_.size()) return false;
                go_to(cur_ + 1);
                break;
            case '\t':
            case KEY_DOWN:
                if (cur_ + 1 < values_.size()) go_to(cur_ + 1);
                break;
            case KEY_UP:
            case KEY_BTAB:
                if (cur_ > 0) go_to(cur_ - 1);
                break;
            case KEY_LEFT:
                if (pos_ > 0) --pos_;
                break;
            case KEY_RIGHT:
                if (pos_ < v.size()) ++pos_;
                break;
            case KEY_HOME: pos_ = 0; break;
            case KEY_END: pos_ = trim(v).size(); break;
            case KEY_BACKSPACE:
            case 127:
            case 8:
                if (pos_ > 0) remove_at(--pos_);
                break;
            case KEY_DC: remove_at(pos_); break;
            default:
                if (k >= 32 && k <= 255 && k != 127) {
                    if (pos_ < v.size()) {
                        v[pos_++] = static_cast<char>(k);
                    } else {
                        ::beep();  // the field is full
                    }
                }
                break;
        }
        draw_field(cur_);
        return true;
    }

    void store() {
        for (size_t i = 0; i < values_.size(); ++i) *fields_[i].var = values_[i];
    }

private:
    void go_to(size_t i) {
        cur_ = i;
        pos_ = 0;
    }

    // Deletes the character at i; the field keeps its width.
    void remove_at(size_t i) {
        std::string& v = values_[cur_];
        if (i >= v.size()) return;
        v.erase(i, 1);
        v.push_back(' ');
    }

    void draw_field(size_t i) const {
        const Console::Field& f = fields_[i];
        if (f.row < 0 || f.row >= LINES || f.col < 0 || f.col >= COLS) return;
        const std::string& v = values_[i];
        const size_t n = std::min(v.size(), static_cast<size_t>(COLS - f.col));
        ::wmove(stdscr, f.row, f.col);
        for (size_t c = 0; c < n; ++c) ::waddch(stdscr, shown(static_cast<unsigned char>(v[c])) | A_REVERSE);
    }

    std::vector<Console::Field>& fields_;
    std::vector<std::string> values_;
    size_t cur_ = 0;
    size_t pos_ = 0;
};

void ScreenConsole::read(std::vector<Field>& fields) {
    if (fields.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    paint();
    FieldEditor editor(fields);
    editor.draw_all();
    for (;;) {
        editor.place_cursor();
        const int k = ::wgetch(stdscr);
        if (k == KEY_RESIZE) {
            paint();
            editor.draw_all();
            continue;
        }
        if (!editor.key(k)) break;
    }
    editor.store();
    // The answers stay on the screen, in normal video, as they were left.
    for (const Field& f : fields) model_.put(f.row, f.col, *f.var);
    paint();
}

// Cuts a report into lines of at most width characters.
std::vector<std::string> wrap(std::string_view text, size_t width) {
    std::vector<std::string> lines;
    width = std::max<size_t>(width, 1);
    while (text.size() > width) {
        size_t cut = text.rfind(' ', width);
        if (cut == std::string_view::npos || cut == 0) cut = width;
        lines.emplace_back(text.substr(0, cut));
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
    lines.emplace_back(text);
    return lines;
}

// A box in the middle of the screen with the report and the choice keys.
Answer ScreenConsole::ask_error(const ErrorInfo& e) {
    std::lock_guard<std::mutex> lock(mu_);
    paint();  // the screen as it stands when the error happens, under the box
    const std::string report = describe(e);
    const std::string choice = e.can_go_on ? "A = Abort    G = Go on" : "A = Abort";
    const int max_text = std::max(COLS - 4, 1);
    std::vector<std::string> lines = wrap(report, static_cast<size_t>(std::min(max_text, 70)));
    lines.emplace_back();
    lines.push_back(choice);

    size_t text_width = 0;
    for (const std::string& l : lines) text_width = std::max(text_width, l.size());
    const int w = std::min(static_cast<int>(text_width) + 4, std::max(COLS, 1));
    const int h = std::min(static_cast<int>(lines.size()) + 2, std::max(LINES, 1));
    WINDOW* box = ::newwin(h, w, std::max((LINES - h) / 2, 0), std::max((COLS - w) / 2, 0));
    Answer answer = Answer::Abort;
    if (box != nullptr) {
        ::keypad(box, TRUE);
        ::wborder(box, '|', '|', '-', '-', '+', '+', '+', '+');
        for (int i = 0; i < static_cast<int>(lines.size()) && i + 1 < h - 1; ++i) {
            std::string_view l = lines[static_cast<size_t>(i)];
            l = l.substr(0, static_cast<size_t>(std::max(w - 4, 0)));
            ::wmove(box, i + 1, 2);
            for (const char c : l) ::waddch(box, shown(static_cast<unsigned char>(c)));
        }
        ::wrefresh(box);
        for (;;) {
            const int k = ::wgetch(box);
            if (k == 'a' || k == 'A' || k == kEsc || k == ERR) break;
            if (e.can_go_on && (k == 'g' || k == 'G')) {
                answer = Answer::GoOn;
                break;
            }
        }
        ::delwin(box);
    }
    model_.add_report(report + (answer == Answer::GoOn ? " [go on]" : " [abort]"));
    ::touchwin(stdscr);  // the cells under the box come back
    paint();
    return answer;
}

}  // namespace

std::unique_ptr<Console> open_screen_console() {
    SCREEN* s = ::newterm(nullptr, stdout, stdin);
    if (s == nullptr) return nullptr;
    return std::make_unique<ScreenConsole>(s);
}

}  // namespace rt
