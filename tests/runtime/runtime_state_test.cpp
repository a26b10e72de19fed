// The runtime's one reset: every piece of process-wide state it names is back
// as a fresh process has it, also after a table that fails to close.
#include "runtime/runtime_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/lineout.h"
#include "runtime/settings.h"
#include "runtime/table.h"
#include "runtime/workarea.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// The names in the current folder.
std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(".")) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// Table `name` of one numeric field and one record, opened in areas 1 to 3.
void open_everywhere(const std::string& name) {
    auto t = rt::Table::create(name, {{"N", 'N', 3, 0, 0}});
    t->append_blank();
    t->flush();
    t.reset();
    for (int n = 1; n <= 3; ++n) {
        rt::DbSelectArea(n);
        rt::dbusearea(name);
    }
}

TEST(RuntimeState, ResetPutsEveryPieceBackAsAFreshProcessHasIt) {
    testsupport::ScratchFolder dir("runtime_state_test");
    open_everywhere("t");
    rt::DbSelectArea(2);
    rt::settings().exact = true;
    rt::settings().decimals = 5;
    rt::settings().softseek = true;
    rt::settings().unique = true;
    rt::settings().hide_deleted = true;
    rt::settings().console = false;
    rt::set_alternate_file("alt");
    rt::set_alternate(true);
    rt::qout("a line for the alternate file");
    int reports = 0;
    rt::set_error_handler([&](const rt::ErrorInfo&) {
        ++reports;
        return rt::Answer::GoOn;
    });
    rt::set_run_stage("matrix");
    std::string written;
    const int fd = rt::create_temp_file("w.txt", written);
    ASSERT_GE(fd, 0);
    ::close(fd);

    rt::reset_runtime();

    for (int n = 1; n <= 3; ++n) EXPECT_FALSE(rt::area(n).used()) << "area " << n;
    EXPECT_EQ(1, rt::current_area());
    const rt::Settings fresh;
    EXPECT_EQ(fresh.exact, rt::settings().exact);
    EXPECT_EQ(fresh.decimals, rt::settings().decimals);
    EXPECT_EQ(fresh.softseek, rt::settings().softseek);
    EXPECT_EQ(fresh.unique, rt::settings().unique);
    EXPECT_EQ(fresh.hide_deleted, rt::settings().hide_deleted);
    EXPECT_EQ(fresh.console, rt::settings().console);
    EXPECT_FALSE(rt::alternate_open());
    EXPECT_FALSE(rt::alternate_on());
    EXPECT_FALSE(rt::set_error_handler(nullptr)) << "the default handler is in force";
    EXPECT_EQ(0, reports);
    EXPECT_EQ("", rt::run_stage());
    EXPECT_EQ("", rt::live_temp_file("w.txt"));
    // Neither the alternate file nor the file being written was put in place,
    // and no temporary file is left.
    EXPECT_EQ(std::vector<std::string>{"t.dbf"}, names());
}

// A table that cannot be written back when it is closed: the failure goes to
// the handler in force, and every area is closed all the same.
TEST(RuntimeState, ResetClosesEveryAreaWhenATableFailsToClose) {
    testsupport::ScratchFolder dir("runtime_state_test");
    open_everywhere("t");
    for (int n = 1; n <= 3; ++n) {
        rt::DbSelectArea(n);
        rt::dbappend();  // a change to write back on closing
    }
    // The table's name taken by a folder: writing it back cannot replace it.
    fs::remove("t.dbf");
    fs::create_directories("t.dbf/inside");
    testsupport::ErrorRecorder recorder(rt::Answer::GoOn);

    rt::reset_runtime();

    for (int n = 1; n <= 3; ++n) EXPECT_FALSE(rt::area(n).used()) << "area " << n;
    EXPECT_EQ(3u, recorder.errors.size());
    for (const rt::ErrorInfo& e : recorder.errors) EXPECT_FALSE(e.can_go_on) << rt::describe(e);
}

}  // namespace
