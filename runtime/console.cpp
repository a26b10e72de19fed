// The stream console, the full-screen console, the choice between them and the
// program's console statements.
#include "runtime/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "runtime/value.h"

// The curses header defines function-like macros named clear, scroll, erase,
// move and refresh that would rewrite this file's own names; use the real
// functions instead.
#define NCURSES_NOMACROS
#include <curses.h>

namespace rt {
namespace {

// --- Standard streams --------------------------------------------------------

// One line of standard input without its LF (and without a CR before it);
// nullopt at end of input. Read byte by byte from the descriptor so that
// nothing past the line is taken: the next reader sees the rest.
std::optional<std::string> read_input_line() {
    std::string line;
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        any = true;
        if (c == '\n') break;
        line.push_back(c);
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void write_stream(std::FILE* f, std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
}

bool is_go_on(const std::optional<std::string>& answer) {
    if (!answer) return false;
    const std::string a = alltrim(*answer);
    return a == "g" || a == "G";
}

// --- Stream console ------------------------------------------------------------

// Screen text as lines on standard output; each input field one line of
// standard input. Rows and columns carry no meaning here.
class StreamConsole final : public Console {
public:
    void clear() override {}
    void setpos(int, int) override {}

    // Text written at a position becomes a line of its own.
    void devout(int, int, std::string_view text) override {
        std::string out;
        out.reserve(text.size() + 2);
        if (!at_line_start_) out += '\n';
        out.append(text);
        out += '\n';
        emit(out);
    }

    void line(std::string_view text) override {
        std::string out;
        out.reserve(text.size() + 1);
        out += '\n';
        out.append(text);
        emit(out);
    }

    void text(std::string_view text) override { emit(text); }

    // An empty line or end of input keeps the preset; otherwise the line is cut
    // or padded to the preset's width.
    void read(std::vector<Field>& fields) override {
        for (Field& f : fields) {
            const std::optional<std::string> line = read_input_line();
            if (line && !line->empty()) *f.var = padr(*line, f.var->size());
        }
    }

    Answer ask_error(const ErrorInfo& e) override {
        std::fflush(stdout);  // what the screen held comes before the report
        std::string report = describe(e);
        report += '\n';
        if (!e.can_go_on) {
            write_stream(stderr, report);
            return Answer::Abort;
        }
        report += "Abort or go on? (A/g)\n";
        write_stream(stderr, report);
        return is_go_on(read_input_line()) ? Answer::GoOn : Answer::Abort;
    }

    void shutdown() override {}

    void hold_lines(bool on) override {
        holding_ = on;
        if (!on) std::fflush(stdout);
    }

private:
    // One write per piece of text, a line with its newline; while lines are
    // held, the stream's own buffer gathers them.
    void emit(std::string_view bytes) {
        if (bytes.empty()) return;
        if (holding_) {
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        } else {
            write_stream(stdout, bytes);
        }
        at_line_start_ = bytes.back() == '\n';
    }

    bool at_line_start_ = true;
    bool holding_ = false;
};

// --- Full-screen console -------------------------------------------------------

constexpr int kEsc = 27;

// What a byte looks like on the screen: control bytes and bytes above 126 would
// take several cells (or move the cursor) in the curses output, so they show as
// '?'. The transcript keeps the bytes themselves.
char shown(unsigned char c) { return c >= 32 && c < 127 ? static_cast<char>(c) : '?'; }

// Curses screen plus a model of everything shown: rows_ holds every row that
// has been on the screen, the visible screen being rows_[base_ ...]. Clearing
// starts a new screen after the old rows and scrolling moves base_ on, so at
// shutdown rows_ is the run's transcript, printed to the normal screen once the
// terminal is restored.
class ScreenConsole final : public Console {
public:
    // nullptr when the terminal cannot be driven (unknown TERM and the like).
    static std::unique_ptr<ScreenConsole> open() {
        SCREEN* s = ::newterm(nullptr, stdout, stdin);
        if (s == nullptr) return nullptr;
        return std::unique_ptr<ScreenConsole>(new ScreenConsole(s));
    }

    ~ScreenConsole() override { shutdown(); }

    void clear() override {
        if (rows_.size() > base_) base_ = rows_.size();
        ::werase(stdscr);
        row_ = col_ = 0;
        show_cursor();
    }

    void setpos(int row, int col) override {
        row_ = std::max(row, 0);
        col_ = std::max(col, 0);
        show_cursor();
    }

    void devout(int row, int col, std::string_view text) override {
        setpos(row, col);
        put_text(text);
        show_cursor();
    }

    void line(std::string_view text) override {
        newline();
        put_text(text);
        show_cursor();
    }

    void text(std::string_view text) override {
        put_text(text);
        show_cursor();
    }

    void read(std::vector<Field>& fields) override;
    Answer ask_error(const ErrorInfo& e) override;

    void shutdown() override {
        if (screen_ == nullptr) return;
        ::endwin();
        ::delscreen(screen_);
        screen_ = nullptr;
        print_transcript();
    }

private:
    explicit ScreenConsole(SCREEN* s) : screen_(s) {
        ::cbreak();
        ::noecho();
        ::keypad(stdscr, TRUE);
        ::scrollok(stdscr, TRUE);
        ::set_escdelay(25);  // a lone Esc ends the input screen without a noticeable wait
        ::werase(stdscr);
        ::wrefresh(stdscr);
    }

    std::string& model_row(int row) {
        const size_t i = base_ + static_cast<size_t>(row);
        if (rows_.size() <= i) rows_.resize(i + 1);
        return rows_[i];
    }

    // Draws text at a screen position, cut at the right edge.
    static void draw(int row, int col, std::string_view text, chtype attr = A_NORMAL) {
        if (row < 0 || row >= LINES || col < 0 || col >= COLS) return;
        const size_t n = std::min(text.size(), static_cast<size_t>(COLS - col));
        ::wmove(stdscr, row, col);
        for (size_t i = 0; i < n; ++i) ::waddch(stdscr, static_cast<chtype>(shown(text[i])) | attr);
    }

    // Writes text without a newline at a position, into the model and on screen.
    void put(int row, int col, std::string_view text, chtype attr = A_NORMAL) {
        if (row < 0 || col < 0) return;
        std::string& r = model_row(row);
        const size_t c = static_cast<size_t>(col);
        if (r.size() < c + text.size()) r.resize(c + text.size(), ' ');
        r.replace(c, text.size(), text);
        draw(row, col, text, attr);
    }

    // Text at the cursor; an LF inside it moves to the next row.
    void put_text(std::string_view text) {
        for (;;) {
            const size_t lf = text.find('\n');
            const std::string_view part = text.substr(0, lf);
            put(row_, col_, part);
            col_ += static_cast<int>(part.size());
            if (lf == std::string_view::npos) return;
            newline();
            text.remove_prefix(lf + 1);
        }
    }

    // The next row, column 0; at the bottom the screen scrolls up one row.
    void newline() {
        ++row_;
        col_ = 0;
        if (row_ >= LINES) {
            row_ = std::max(LINES - 1, 0);
            ++base_;
            ::wscrl(stdscr, 1);
        }
        model_row(row_);
    }

    void show_cursor() {
        if (row_ < LINES && col_ < COLS) ::wmove(stdscr, row_, col_);
        ::wrefresh(stdscr);
    }

    // Paints the screen again from the model (after a dialog or a resize).
    void redraw() {
        ::werase(stdscr);
        for (int r = 0; r < LINES && base_ + static_cast<size_t>(r) < rows_.size(); ++r)
            draw(r, 0, rows_[base_ + static_cast<size_t>(r)]);
        show_cursor();
    }

    void print_transcript() {
        size_t end = rows_.size();
        while (end > 0 && trim(rows_[end - 1]).empty()) --end;
        std::string out;
        for (size_t i = 0; i < end; ++i) {
            out += trim(rows_[i]);
            out += '\n';
        }
        write_stream(stdout, out);
        std::string reports;
        for (const std::string& r : reports_) reports += r + '\n';
        write_stream(stderr, reports);
    }

    SCREEN* screen_;
    std::vector<std::string> rows_;
    size_t base_ = 0;
    int row_ = 0, col_ = 0;             // cursor of line output and devout
    std::vector<std::string> reports_;  // error reports with their answers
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
        for (size_t c = 0; c < n; ++c)
            ::waddch(stdscr, static_cast<chtype>(shown(static_cast<unsigned char>(v[c]))) | A_REVERSE);
    }

    std::vector<Console::Field>& fields_;
    std::vector<std::string> values_;
    size_t cur_ = 0;
    size_t pos_ = 0;
};

void ScreenConsole::read(std::vector<Field>& fields) {
    if (fields.empty()) return;
    FieldEditor editor(fields);
    editor.draw_all();
    for (;;) {
        editor.place_cursor();
        const int k = ::wgetch(stdscr);
        if (k == KEY_RESIZE) {
            redraw();
            editor.draw_all();
            continue;
        }
        if (!editor.key(k)) break;
    }
    editor.store();
    // The answers stay on the screen, in normal video, as they were left.
    for (const Field& f : fields) put(f.row, f.col, *f.var);
    show_cursor();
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
            for (const char c : l) ::waddch(box, static_cast<chtype>(shown(static_cast<unsigned char>(c))));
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
    reports_.push_back(report + (answer == Answer::GoOn ? " [go on]" : " [abort]"));
    redraw();
    return answer;
}

// --- The console in use ----------------------------------------------------------

std::unique_ptr<Console>& current() {
    static std::unique_ptr<Console> c;
    return c;
}

}  // namespace

Console& console() {
    std::unique_ptr<Console>& c = current();
    if (!c) {
        if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) c = ScreenConsole::open();
        if (!c) c = std::make_unique<StreamConsole>();
    }
    return *c;
}

void use_stream_console() {
    shutdown_console();
    current() = std::make_unique<StreamConsole>();
}

void shutdown_console() {
    std::unique_ptr<Console>& c = current();
    if (!c) return;
    c->shutdown();
    c.reset();
}

// --- Console statements ------------------------------------------------------------

namespace {

struct Statements {
    int dev_row = 0, dev_col = 0;        // where the next devout writes
    std::vector<Console::Field> gets;    // fields created since the last readmodal
};

Statements& statements() {
    static Statements s;
    return s;
}

}  // namespace

void scroll() { console().clear(); }

void setpos(int row, int col) { console().setpos(row, col); }

void devpos(int row, int col) {
    statements().dev_row = row;
    statements().dev_col = col;
}

// A second devout without devpos continues after the first.
void devout(std::string_view text) {
    Statements& s = statements();
    console().devout(s.dev_row, s.dev_col, text);
    s.dev_col += static_cast<int>(text.size());
}

void create_get(int row, int col, std::string* var) { statements().gets.push_back({row, col, var}); }

void readmodal() {
    std::vector<Console::Field> fields;
    fields.swap(statements().gets);
    console().read(fields);
}

}  // namespace rt
