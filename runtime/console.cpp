// The stream console, the choice between it and the full-screen console, and
// the program's console statements.
#include "runtime/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "runtime/files.h"
#include "runtime/input_lines.h"
#include "runtime/run_context.h"
#include "runtime/screen_console.h"
#include "runtime/standard_output.h"
#include "runtime/value.h"

namespace rt {
namespace {

// --- Standard streams --------------------------------------------------------

void write_stream(std::FILE* f, std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
}

// A line whose first non-blank character is g or G goes on ("go", "  G");
// every other answer, and the end of the input, aborts.
bool is_go_on(const std::optional<std::string>& answer) {
    if (!answer) return false;
    const size_t first = answer->find_first_not_of(" \t");
    return first != std::string::npos && ((*answer)[first] == 'g' || (*answer)[first] == 'G');
}

// --- Stream console ------------------------------------------------------------

// Screen text as lines on standard output; each input field one line of
// standard input. Rows and columns carry no meaning here, except that the
// text written at a position is kept by row until the screen is cleared, as
// the question beside an input field.
class StreamConsole final : public Console {
public:
    void clear() override { labels_.clear(); }
    void setpos(int, int) override {}

    // Text written at a position becomes a line of its own.
    void devout(int row, int col, std::string_view text) override {
        if (row >= 0 && col >= 0) {
            std::string& label = labels_[row];
            const size_t c = static_cast<size_t>(col);
            if (label.size() < c + text.size()) label.resize(c + text.size(), ' ');
            label.replace(c, text.size(), text);
        }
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
    // or padded to the preset's width. When the keyboard is on standard input
    // but the screen text goes to a file or a pipe, each question is also
    // shown on standard error, so the user sees what is awaited.
    void read(std::vector<Field>& fields) override {
        const bool ask = ::isatty(STDIN_FILENO) && !::isatty(STDOUT_FILENO);
        for (Field& f : fields) {
            if (ask) write_stream(stderr, question(f));
            const std::optional<std::string> line = read_line();
            if (line && !line->empty()) *f.var = padr(*line, f.var->size());
        }
    }

    Answer ask_error(const ErrorInfo& e) override {
        flush_stdout();  // what the screen held comes before the report
        std::string report = describe(e);
        report += '\n';
        if (!e.can_go_on) {
            write_stream(stderr, report);
            return Answer::Abort;
        }
        report += "Abort or go on? (A/g)\n";
        write_stream(stderr, report);
        return is_go_on(read_line()) ? Answer::GoOn : Answer::Abort;
    }

    void shutdown() override { flush_stdout(); }

    bool output_lost() const override { return out_.lost(); }

    void hold_lines(bool on) override {
        holding_ = on;
        if (!on) flush_stdout();
    }

private:
    // The next answer; the line that ends the input for being too long is said
    // once, on standard error.
    std::optional<std::string> read_line() {
        const bool was_cut_off = input_.cut_off();
        std::optional<std::string> line = input_.next();
        if (input_.cut_off() && !was_cut_off) {
            warn("an input line was longer than 64 KiB and is no answer; the input is taken as ended there");
        }
        return line;
    }

    // The text before the field on its row, then the preset: "Question? [5] ".
    std::string question(const Field& f) const {
        std::string q;
        const auto label = labels_.find(f.row);
        if (label != labels_.end()) {
            q = alltrim(std::string_view(label->second).substr(0, static_cast<size_t>(std::max(f.col, 0))));
        }
        if (!q.empty()) q += ' ';
        q += "[" + alltrim(*f.var) + "] ";
        return q;
    }

    // One write per piece of text, a line with its newline; while lines are
    // held, the stream's own buffer gathers them.
    void emit(std::string_view bytes) {
        if (bytes.empty()) return;
        at_line_start_ = bytes.back() == '\n';
        out_.put(bytes);
        if (!holding_) out_.flush();
    }

    void flush_stdout() { out_.flush(); }

    std::map<int, std::string> labels_;  // text written at a position, by row
    bool at_line_start_ = true;
    bool holding_ = false;
    StandardOutput out_;
    InputLines input_{STDIN_FILENO};
};

// --- The console in use ----------------------------------------------------------

// Process-wide: there is one terminal, and one thread (the main one) drives it.
std::unique_ptr<Console>& current() {
    static std::unique_ptr<Console> c;
    return c;
}

}  // namespace

namespace {

// The console a context of its own has taken in place of the terminal, if any.
struct ContextConsole {
    Console* console = nullptr;
};

}  // namespace

Console& console() {
    if (Console* own = context().part<ContextConsole>().console) return *own;
    std::unique_ptr<Console>& c = current();
    if (!c) {
        if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) c = open_screen_console();
        if (!c) c = std::make_unique<StreamConsole>();
    }
    return *c;
}

void set_context_console(Console* c) { context().part<ContextConsole>().console = c; }

void use_stream_console() {
    shutdown_console();
    current() = std::make_unique<StreamConsole>();
}

bool shutdown_console() {
    std::unique_ptr<Console>& c = current();
    if (!c) return false;
    c->shutdown();
    const bool lost = c->output_lost();
    c.reset();
    return lost;
}

// --- Console statements ------------------------------------------------------------

namespace {

struct Statements {
    int dev_row = 0, dev_col = 0;        // where the next devout writes
    std::vector<Console::Field> gets;    // fields created since the last readmodal
};

Statements& statements() { return context().part<Statements>(); }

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
