#include "runtime/runtime_state.h"

#include <exception>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/lineout.h"
#include "runtime/settings.h"
#include "runtime/workarea.h"

namespace rt {

void reset_runtime() noexcept {
    // An area whose table fails to close is closed all the same (the failure
    // is reported); the next attempt closes the areas after it.
    for (int area = 1; area <= 3; ++area) {
        try {
            reset_areas();
            break;
        } catch (const std::exception&) {
        }
    }
    reset_settings();
    abandon_alternate();
    try {
        use_stream_console();
    } catch (const std::exception&) {
    }
    set_error_handler(nullptr);
    set_run_stage({});
    finish_temp_files(false);
}

}  // namespace rt
