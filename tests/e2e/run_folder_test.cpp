// The folder of a run: one run at a time, the files a run may call its own,
// and what stands under an output name (a symbolic link, a FIFO, a device, a
// file of any mode) before the run writes it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/own_files.h"
#include "e2e/harness.h"
#include "e2e/small_inputs.h"
#include "support/command.h"

namespace {

namespace fs = std::filesystem;

const std::string kFolderTaken =
    "another run is working in this folder: wait for it to end, or start this one in another folder; "
    "nothing was changed\n";

// The files of a clean run on the small inputs with intervals of one year.
std::map<std::string, std::string> clean_run() {
    e2e::Folder clean;
    e2e::SmallInputs().write(clean);
    const e2e::RunResult r = e2e::run_corvant(clean.path(), e2e::answers("1", "inv"));
    EXPECT_EQ(0, r.status) << r.err;
    return e2e::snapshot(clean.path());
}

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The reports on standard error: lines that begin with "error ".
std::vector<std::string> reports(const std::string& err) {
    std::vector<std::string> out;
    for (const std::string& line : e2e::lines_of(err)) {
        if (line.rfind("error ", 0) == 0) out.push_back(line);
    }
    return out;
}

// --- One run per folder -----------------------------------------------------------

// A second run, whoever holds the folder, changes nothing, says why on standard
// error and exits with status 1.
TEST(OneRunPerFolder, ASecondRunChangesNothingAndSaysWhy) {
    e2e::Folder dir;
    e2e::SmallInputs().write(dir);
    // Left by a killed run: a second run must not clear it either.
    std::ofstream(dir.file("paj1990.txt.~tmp" + e2e::gone_pid() + "_1")) << "half";
    const auto before = e2e::snapshot(dir.path());
    {
        const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(0, ::flock(fd, LOCK_EX | LOCK_NB));
        const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
        ::close(fd);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(kFolderTaken, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(before, e2e::snapshot(dir.path()));
    }
    // The lock went with its holder.
    const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
    EXPECT_EQ(0, r.status) << r.err;
}

// Two runs started one after the other in one folder: the first, held at its
// input screen, keeps the folder; the second (other answers) changes nothing;
// the first then writes exactly what it writes alone.
TEST(OneRunPerFolder, TheFirstRunWritesWhatItWritesAlone) {
    const auto alone = clean_run();
    e2e::Folder dir;
    e2e::SmallInputs().write(dir);
    e2e::HeldRun first(dir.path());
    const auto before = e2e::snapshot(dir.path());
    const e2e::RunResult second = e2e::run_corvant(dir.path(), e2e::answers("2", "ass"));
    EXPECT_EQ(1, second.status);
    EXPECT_EQ(kFolderTaken, second.err);
    EXPECT_EQ(before, e2e::snapshot(dir.path()));
    const e2e::RunResult r = first.finish(e2e::answers("1", "inv"));
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(alone, e2e::snapshot(dir.path()));
}

// A run killed outright leaves no lock behind.
TEST(OneRunPerFolder, ALockDiesWithItsProcess) {
    e2e::Folder dir;
    e2e::SmallInputs().write(dir);
    { e2e::HeldRun killed(dir.path()); }  // killed when it goes
    const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
    EXPECT_EQ(0, r.status) << r.err;
}

// --- The program's own files ------------------------------------------------------

// Every file a run leaves is one the cleanup counts as the program's own (a
// file missing from that list would keep its stale temporary files forever),
// and no input table is.
TEST(OwnFiles, EveryFileARunWritesIsOneOfItsOwn) {
    const std::vector<std::string> inputs = {"ti.dbf", "inv.dbf", "ass.dbf", "words.dbf", "geo.dbf"};
    for (const char* answers : {"1\ninv\n", "5\nass\n"}) {
        SCOPED_TRACE(answers);
        e2e::Folder dir;
        const testsupport::CommandRun gen =
            testsupport::run_command("cd '" + dir.path() + "' && " GEN_SAMPLE_BIN " 40 3 2>&1");
        ASSERT_EQ(0, gen.status) << gen.out;
        ASSERT_EQ(0, e2e::run_corvant(dir.path(), answers).status);
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            const bool input = std::find(inputs.begin(), inputs.end(), name) != inputs.end();
            EXPECT_NE(input, corvant::is_own_file(name)) << name;
        }
    }
}

// --- What stands under an output name ---------------------------------------------

// A symbolic link at any name a run writes is followed, relative or absolute,
// its target there or not yet: the target is replaced whole, the link stays.
// What a killed run left beside a target for it goes; the rest there stays.
TEST(OutputNames, ALinkIsFollowedAndItsTargetReplacedWhole) {
    const auto alone = clean_run();
    const std::string gone = e2e::gone_pid();
    e2e::Folder dir, elsewhere;
    e2e::SmallInputs().write(dir);
    const std::string up = "../" + fs::path(elsewhere.path()).filename().string() + "/";
    struct Case {
        std::string name;    // written by the run
        std::string target;  // in elsewhere
        bool relative;
        bool there;          // the target is there before the run
    };
    const std::vector<Case> cases = {
        {"pat1990.txt", "pat.target", false, true},  {"z1990.txt", "z.target", true, true},
        {"paj1990.txt", "paj.target", false, true},  {"paj1991.txt", "new-paj.target", true, false},
        {"wrd1990.dbf", "wrd.target", false, true},  {"ti2.dbf", "ti2.target", true, true},
        {"nr2.idx", "nr2.target", false, true},      {"temp.txt", "temp.target", false, true},
    };
    std::vector<std::string> stay = {"unrelated.txt.~tmp" + gone + "_1", "pat.target.bak"};
    for (const Case& c : cases) {
        if (c.there) testsupport::write_bytes(elsewhere.file(c.target), "old");
        testsupport::write_bytes(elsewhere.file(c.target + ".~tmp" + gone + "_3"), "half");
        fs::create_symlink(c.relative ? up + c.target : elsewhere.file(c.target), dir.file(c.name));
    }
    for (const std::string& name : stay) testsupport::write_bytes(elsewhere.file(name), "not ours");

    const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
    ASSERT_EQ(0, r.status) << r.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(fs::is_symlink(dir.file(c.name)));
        EXPECT_EQ(alone.at(c.name), testsupport::read_bytes(elsewhere.file(c.target)));
        stay.push_back(c.target);
    }
    std::sort(stay.begin(), stay.end());
    std::vector<std::string> there;
    for (const auto& e : fs::directory_iterator(elsewhere.path())) there.push_back(e.path().filename().string());
    std::sort(there.begin(), there.end());
    EXPECT_EQ(stay, there);
    for (const auto& [name, bytes] : e2e::snapshot(dir.path())) {
        if (alone.count(name)) {
            EXPECT_EQ(alone.at(name), bytes) << name;
        }
    }
}

// A link whose target cannot be written: the report names the link, where it
// leads and what is wrong there (not the run's own folder, which is fine), and
// nothing is made at either end.
TEST(OutputNames, ALinkWhoseTargetCannotBeWrittenIsReportedByWhereItLeads) {
    e2e::Folder elsewhere;
    const std::string up = "../" + fs::path(elsewhere.path()).filename().string() + "/";
    const std::string missing_folder = fs::path(elsewhere.file("nowhere")).lexically_normal().string();
    struct Case {
        std::string name;                 // written by the run
        std::vector<std::string> links;   // the link at name, then links in elsewhere by name=text
        std::string said;                 // in the report
    };
    const std::vector<Case> cases = {
        {"pat1990.txt", {up + "nowhere/pat.txt"},
         "pat1990.txt is a symbolic link to " + up + "nowhere/pat.txt, and the folder " + missing_folder +
             " does not exist"},
        {"wrd1990.dbf", {elsewhere.file("nowhere/wrd.dbf")},
         "wrd1990.dbf is a symbolic link to " + elsewhere.file("nowhere/wrd.dbf") + ", and the folder " +
             missing_folder + " does not exist"},
        {"paj1990.txt", {up + "hop", "hop=nowhere/paj.txt"},
         "paj1990.txt is a symbolic link to " + up + "nowhere/paj.txt, and the folder " + missing_folder +
             " does not exist"},
        {"z1990.txt", {up + "round", "round=again", "again=round"},
         "the symbolic links from z1990.txt lead round in a circle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Folder dir;
        e2e::SmallInputs().write(dir);
        fs::create_symlink(c.links[0], dir.file(c.name));
        for (size_t i = 1; i < c.links.size(); ++i) {
            const size_t eq = c.links[i].find('=');
            fs::create_symlink(c.links[i].substr(eq + 1), elsewhere.file(c.links[i].substr(0, eq)));
        }
        const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
        EXPECT_EQ(1, r.status);
        const std::vector<std::string> found = reports(r.err);
        ASSERT_EQ(1u, found.size()) << r.err;
        EXPECT_NE(std::string::npos, found[0].find(c.said)) << found[0];
        EXPECT_TRUE(fs::is_symlink(dir.file(c.name)));
        for (const auto& e : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(std::string::npos, e.path().filename().string().find(".~")) << e.path();
        }
        std::vector<std::string> there;
        for (const auto& e : fs::directory_iterator(elsewhere.path())) there.push_back(e.path().filename().string());
        EXPECT_EQ(c.links.size() - 1, there.size());
        for (size_t i = 1; i < c.links.size(); ++i) fs::remove(elsewhere.file(c.links[i].substr(0, c.links[i].find('='))));
    }
}

// A link to a file in a folder the user may not write: the report names that
// folder and the file the link leads to, and both stay as they are.
TEST(OutputNames, ALinkIntoAFolderTheUserMayNotWriteIsReportedByWhereItLeads) {
    if (const std::string why = e2e::cannot_run_unprivileged(); !why.empty()) GTEST_SKIP() << why;
    for (const std::string name : {"pat1990.txt", "wrd1990.dbf"}) {
        SCOPED_TRACE(name);
        e2e::Folder dir, elsewhere;
        e2e::SmallInputs().write(dir);
        fs::permissions(dir.path(), fs::perms::all);
        testsupport::write_bytes(elsewhere.file("kept"), "mine");
        fs::permissions(elsewhere.file("kept"), static_cast<fs::perms>(0666));
        fs::permissions(elsewhere.path(), static_cast<fs::perms>(0555));
        fs::create_symlink(elsewhere.file("kept"), dir.file(name));
        const e2e::RunResult r = e2e::run_corvant_unprivileged(dir.path(), e2e::answers("1", "inv"));
        EXPECT_EQ(1, r.status);
        const std::vector<std::string> found = reports(r.err);
        ASSERT_EQ(1u, found.size()) << r.err;
        EXPECT_NE(std::string::npos, found[0].find(name + " is a symbolic link to " + elsewhere.file("kept") +
                                                   ": the folder " + elsewhere.path() + " and the file " +
                                                   elsewhere.file("kept") + " must be writable"))
            << found[0];
        EXPECT_EQ("mine", testsupport::read_bytes(elsewhere.file("kept")));
        fs::permissions(elsewhere.path(), fs::perms::all);
    }
}

// A FIFO at an output name is named in the report and left where it is; a
// character device (through a link) is written in place.
TEST(OutputNames, AFifoIsNamedAndLeftAloneADeviceWrittenInPlace) {
    for (const std::string name : {"pat1990.txt", "z1991.txt", "paj1990.txt", "temp.txt", "wrd1990.dbf", "ti2.dbf"}) {
        SCOPED_TRACE(name);
        e2e::Folder dir;
        e2e::SmallInputs().write(dir);
        ASSERT_EQ(0, ::mkfifo(dir.file(name).c_str(), 0644));
        const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
        EXPECT_EQ(1, r.status);
        const std::vector<std::string> found = reports(r.err);
        ASSERT_EQ(1u, found.size()) << r.err;
        EXPECT_NE(std::string::npos, found[0].find(name + " is a FIFO (named pipe), not a file")) << found[0];
        EXPECT_TRUE(fs::is_fifo(dir.file(name)));
    }
    e2e::Folder dir;
    e2e::SmallInputs().write(dir);
    fs::create_symlink("/dev/null", dir.file("paj1990.txt"));
    const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("/dev/null", fs::read_symlink(dir.file("paj1990.txt")).string());
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A file replaced by a run keeps its mode, however the run replaces it; a new
// file gets the mode of a clean run's.
TEST(OutputNames, AReplacedFileKeepsItsMode) {
    const auto alone = clean_run();
    e2e::Folder dir;
    e2e::SmallInputs().write(dir);
    struct Case {
        const char* name;
        unsigned mode;
    };
    const Case cases[] = {{"pat1990.txt", 0600}, {"paj1990.txt", 0640}, {"wrd1990.dbf", 0604},
                          {"ti2.dbf", 0660},     {"nr2.idx", 0444},     {"temp.txt", 0700}};
    for (const Case& c : cases) {
        testsupport::write_bytes(dir.file(c.name), "old");
        fs::permissions(dir.file(c.name), static_cast<fs::perms>(c.mode));
    }
    const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
    ASSERT_EQ(0, r.status) << r.err;
    for (const Case& c : cases) {
        EXPECT_EQ(c.mode, mode_of(dir.file(c.name))) << c.name;
        EXPECT_EQ(alone.at(c.name), testsupport::read_bytes(dir.file(c.name))) << c.name;
    }
    e2e::Folder fresh;
    e2e::SmallInputs().write(fresh);
    ASSERT_EQ(0, e2e::run_corvant(fresh.path(), e2e::answers("1", "inv")).status);
    EXPECT_EQ(mode_of(fresh.file("pat1991.txt")), mode_of(dir.file("pat1991.txt")));
}

// A file of mode 444 that belongs to the user who runs the program (not root)
// is reported as a file that cannot be written and stays as it was.
TEST(OutputNames, AFileTheUserMayNotWriteIsReportedAndLeftAsItIs) {
    if (const std::string why = e2e::cannot_run_unprivileged(); !why.empty()) GTEST_SKIP() << why;
    for (const std::string name : {"pat1990.txt", "paj1990.txt", "wrd1990.dbf", "ti2.dbf"}) {
        SCOPED_TRACE(name);
        e2e::Folder dir;
        e2e::SmallInputs().write(dir);
        fs::permissions(dir.path(), fs::perms::all);
        testsupport::write_bytes(dir.file(name), "mine");
        ASSERT_EQ(0, ::chown(dir.file(name).c_str(), 65534, 65534));
        fs::permissions(dir.file(name), static_cast<fs::perms>(0444));
        const e2e::RunResult r = e2e::run_corvant_unprivileged(dir.path(), e2e::answers("1", "inv"));
        EXPECT_EQ(1, r.status);
        const std::vector<std::string> found = reports(r.err);
        ASSERT_EQ(1u, found.size()) << r.err;
        EXPECT_NE(std::string::npos, found[0].find("the file " + name + " must be writable")) << found[0];
        EXPECT_EQ("mine", testsupport::read_bytes(dir.file(name)));
        EXPECT_EQ(0444u, mode_of(dir.file(name)));
        for (const auto& e : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(std::string::npos, e.path().filename().string().find(".~")) << e.path();
        }
    }
}

}  // namespace
