// Run contexts: two threads, each in a context of its own with its own folder,
// run the same statements on the same file names at once and neither sees
// the other's tables, files, settings or error handler.
#include "runtime/run_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/dbf_pieces.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/lineout.h"
#include "runtime/runtime_state.h"
#include "runtime/settings.h"
#include "runtime/table.h"
#include "runtime/workarea.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// Every file of a folder with its bytes.
std::map<std::string, std::string> contents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        files[e.path().filename().string()] = testsupport::read_bytes(e.path());
    }
    return files;
}

// One piece of work on fixed names, its data drawn from `seed`: a table filled
// through a work area and indexed, a copy of it, a table built under a hold,
// a byte file and a file erased, each step said in the alternate file, open
// all along. Run `rounds` times, each round replacing what the one before wrote.
void work(int seed, int rounds) {
    rt::settings().console = false;  // the lines go to the alternate file only
    const auto say = [seed](const std::string& step) {
        for (int i = 0; i < 5; ++i) rt::qout("context " + std::to_string(seed) + " " + step + " " + std::to_string(i));
    };
    for (int round = 0; round < rounds; ++round) {
        rt::set_alternate_file("alt");
        rt::set_alternate(true);
        say("table");
        rt::Table::create("t", {{"NAME", 'C', 10, 0, 0}, {"N", 'N', 6, 0, 0}});
        rt::dbusearea("t");
        for (int i = 0; i < 40; ++i) {
            rt::dbappend();
            rt::quickfieldput("NAME", rt::Value("s" + std::to_string(seed) + "r" + std::to_string(97 - i)));
            rt::quickfieldput("N", rt::Value(seed * 1000 + i));
        }
        say("index");
        rt::dbcreateindex("t", "NAME");
        say("copy");
        rt::dbcopy("c");
        rt::dbcloseall();
        say("hold");

        rt::hold_file(rt::table_path("h"));
        rt::Table::create("h", {{"SEED", 'N', 4, 0, 0}})->flush();
        rt::dbusearea("h");
        rt::dbappend();
        rt::quickfieldput("SEED", rt::Value(seed));
        rt::dbcloseall();
        rt::release_file(rt::table_path("h"));
        say("bytes");
        const int h = rt::fcreate("bytes.bin");
        rt::fwrite(h, std::string(1000 + seed, static_cast<char>('a' + seed)));
        rt::fclose(h);
        const int gone = rt::fcreate("gone.txt");
        rt::fclose(gone);
        rt::ferase("gone.txt");
        say("end");
        rt::close_alternate();
    }
    rt::finish_temp_files(true);
}

// The files `work(seed, 1)` leaves in a fresh folder, alone in the process.
std::map<std::string, std::string> single_run(int seed) {
    testsupport::Folder dir("run_context_alone");
    {
        rt::RunContext alone(dir.path());
        const rt::ScopedContext scope(alone);
        work(seed, 1);
    }
    return contents(dir.path());
}

// Runs body(0) and body(1) at once on two threads, each in a context of its
// own on folders[i], with a recorder of its reports (answered: go on), where
// an abort ends the body; gives what each recorded.
using Reports = std::vector<rt::ErrorInfo>;
std::vector<Reports> side_by_side(const testsupport::Folder (&folders)[2], const std::function<void(int)>& body) {
    std::vector<Reports> reports(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            rt::RunContext own(folders[i].path());
            const rt::ScopedContext scope(own);
            testsupport::ErrorRecorder recorder;
            try {
                body(i);
            } catch (const rt::AbortRun&) {
            }
            reports[i] = recorder.errors;
        });
    }
    for (std::thread& t : threads) t.join();
    return reports;
}

TEST(RunContext, TwoThreadsOnTheSameNamesEachLeaveWhatASingleRunLeaves) {
    const int seeds[] = {1, 2};
    std::map<std::string, std::string> expected[2];
    for (int i = 0; i < 2; ++i) expected[i] = single_run(seeds[i]);
    ASSERT_EQ(expected[0].size(), 6u);  // t.dbf, t.idx, c.dbf, h.dbf, alt.txt, bytes.bin
    ASSERT_NE(expected[0], expected[1]);

    testsupport::Folder dirs[2] = {testsupport::Folder("run_context_a"), testsupport::Folder("run_context_b")};
    const std::vector<Reports> errors = side_by_side(dirs, [&](int i) { work(seeds[i], 25); });
    for (int i = 0; i < 2; ++i) {
        for (const rt::ErrorInfo& e : errors[i]) ADD_FAILURE() << "context " << i << ": " << rt::describe(e);
        EXPECT_EQ(contents(dirs[i].path()), expected[i]) << "context " << i;
    }
}

TEST(RunContext, SettingsAndAreasOfOneContextDoNotShowInAnother) {
    testsupport::Folder dir("run_context_settings");
    rt::RunContext first(dir.path()), second(dir.path());
    {
        const rt::ScopedContext scope(first);
        rt::settings().exact = true;
        rt::settings().decimals = 5;
        rt::set(9, rt::Value(true));
        rt::DbSelectArea(3);
    }
    const auto untouched = [] {
        EXPECT_FALSE(rt::settings().exact);
        EXPECT_EQ(rt::settings().decimals, 2);
        EXPECT_FALSE(rt::settings().softseek);
        EXPECT_EQ(rt::current_area(), 1);
    };
    {
        const rt::ScopedContext scope(second);
        untouched();
    }
    untouched();  // the main context
    const rt::ScopedContext scope(first);
    EXPECT_TRUE(rt::settings().exact);
    EXPECT_EQ(rt::settings().decimals, 5);
    EXPECT_TRUE(rt::settings().softseek);
    EXPECT_EQ(rt::current_area(), 3);
    // A reset puts back the current context alone.
    rt::reset_runtime();
    untouched();
}

TEST(RunContext, AnErrorHandlerAnswersTheReportsOfItsOwnContextOnly) {
    testsupport::Folder dirs[2] = {testsupport::Folder("run_context_err_a"), testsupport::Folder("run_context_err_b")};
    // Each reports a missing table of its own name, a number of times of its own.
    const std::vector<Reports> errors = side_by_side(dirs, [](int i) {
        for (int n = 0; n <= 20 * i + 10; ++n) {
            try {
                rt::dbusearea("missing" + std::to_string(i));
            } catch (const rt::AbortRun&) {
            }
        }
    });
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(errors[i].size(), static_cast<size_t>(20 * i + 11)) << "context " << i;
        for (const rt::ErrorInfo& e : errors[i]) {
            EXPECT_EQ(e.table, "missing" + std::to_string(i));
            EXPECT_EQ(e.file, dirs[i].file("missing" + std::to_string(i) + ".dbf"));
        }
    }
}

TEST(RunContext, NamesAreTakenInTheFolderOfTheCurrentContext) {
    testsupport::Folder dir("run_context_names");
    const std::string folder = fs::absolute(dir.path()).lexically_normal().string();
    rt::RunContext own(dir.path() + "/sub/..//");
    struct Case {
        std::string name, in_main, in_own;
    };
    const Case cases[] = {
        {"t.dbf", "t.dbf", folder + "/t.dbf"},
        {"sub/alt.txt", "sub/alt.txt", folder + "/sub/alt.txt"},
        {"/abs/t.dbf", "/abs/t.dbf", "/abs/t.dbf"},
        {folder + "/t.dbf", folder + "/t.dbf", folder + "/t.dbf"},  // taken twice: the same name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rt::in_folder(c.name), c.in_main) << c.name;
        const rt::ScopedContext scope(own);
        EXPECT_EQ(rt::in_folder(c.name), c.in_own) << c.name;
    }
    const rt::ScopedContext scope(own);
    EXPECT_EQ(rt::table_path("t"), folder + "/t.dbf");
}

TEST(RunContext, AContextThatGoesWritesItsOpenTablesIntoItsFolder) {
    testsupport::Folder dir("run_context_end");
    {
        rt::RunContext own(dir.path());
        const rt::ScopedContext scope(own);
        rt::Table::create("t", {{"N", 'N', 3, 0, 0}});
        rt::dbusearea("t");
        rt::dbappend();
        rt::quickfieldput("N", rt::Value(7));
    }
    const std::unique_ptr<rt::Table> t = rt::Table::open(dir.file("t"));
    ASSERT_EQ(t->reccount(), 1u);
    EXPECT_EQ(t->get(1, 0).num(), 7);
}

TEST(RunContext, PiecesWrittenByHelperThreadsAreMadeInTheCallersContext) {
    testsupport::Folder dir("run_context_pieces");
    rt::RunContext own(dir.path());
    const rt::ScopedContext scope(own);
    std::mutex seen_mutex;
    std::set<const rt::RunContext*> seen;
    std::set<std::thread::id> threads;
    const uint32_t rows = 4 * rt::kRecordPieceBytes / 11;  // pieces enough for every thread
    const rt::MakeRecordPiece make = [&](uint32_t per_piece) {
        auto buffer = std::make_shared<std::string>(static_cast<size_t>(per_piece) * 11, ' ');
        return [&, buffer](uint32_t, uint32_t n) {
            // Slow enough that the calling thread cannot take every piece
            // before the helpers start.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::lock_guard<std::mutex> lock(seen_mutex);
            seen.insert(&rt::context());
            threads.insert(std::this_thread::get_id());
            return std::string_view(*buffer).substr(0, static_cast<size_t>(n) * 11);
        };
    };
    rt::write_dbf_in_pieces("p.dbf", {{"C", 'C', 10, 0, 0}}, "p", rows, make, 4);
    EXPECT_GT(threads.size(), 1u);
    EXPECT_EQ(seen, std::set<const rt::RunContext*>{&own});
    EXPECT_EQ(rt::Table::open(dir.file("p"))->reccount(), rows);
}

}  // namespace
