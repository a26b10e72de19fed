// corvant: the geography of patents, interval by interval.
#include "app/own_files.h"
#include "app/program.h"
#include "runtime/start.h"

int main() {
    // Command-line arguments are ignored.
    return rt::run(corvant::corvant, corvant::is_own_file);
}
