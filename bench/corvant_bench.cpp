// corvant_bench: the program as it is, with a clock on every stage. Runs in the
// current folder like corvant and, when the run ends, writes one line per stage
// ("stage<TAB>seconds") to the file named by its first argument.
#include <cstdio>
#include <map>
#include <string>

#include "app/own_files.h"
#include "app/program.h"
#include "app/stage_clock.h"
#include "runtime/start.h"

int main(int argc, char** argv) {
    std::map<std::string, double> totals;
    corvant::set_stage_observer([&](std::string_view stage, double s) { totals[std::string(stage)] += s; });
    const int status = rt::run(corvant::corvant, corvant::is_own_file);
    if (argc > 1) {
        if (std::FILE* f = std::fopen(argv[1], "w")) {
            for (const auto& [stage, s] : totals) std::fprintf(f, "%s\t%.3f\n", stage.c_str(), s);
            std::fclose(f);
        }
    }
    return status;
}
