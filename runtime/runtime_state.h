// The state the runtime keeps for the whole process, and its one reset.
//
// The runtime's statements act on state that lives as long as the process,
// each piece in the file of its concept:
//   - work areas (workarea.cpp, areas()): the three areas with their open
//     tables, indexes, filters and relations, the current area, and per table
//     file the sorted orders of its last large index builds (an OrderCache,
//     kept to build the same order again without sorting);
//   - settings (settings.cpp, settings()): exact, decimals, softseek, unique,
//     deleted and console output;
//   - line output (lineout.cpp, alternate()): the alternate file (descriptor,
//     name, temporary file, on or off), the line batches alive and the bytes
//     they hold;
//   - the console (console.cpp, current()): the console in use, and the
//     console statements' state (statements()): where the next devout writes
//     and the fields created since the last readmodal;
//   - errors (error.cpp): the error handler in force (installed_handler()),
//     the dialog the default handler asks (error_dialog(), installed by the
//     start-up), the step run before every report (before_report, set by line
//     output) and the stage the run is in (current_stage());
//   - files (files.cpp): the byte files open through handles (open_files()),
//     the live temporary files (slots) and the number of the next temporary
//     name (next_number);
//   - interrupts (interrupt.cpp): the signal received and the flag that makes
//     the next safe point throw.
#pragma once

namespace rt {

// Puts the runtime back as a fresh process has it, for tests that run one
// service or stage after another in one process:
//   - every work area closed and forgotten, area 1 current, the remembered
//     index orders dropped (reset_areas); a
//     table that cannot be written on closing is reported to the handler in
//     force and the reset goes on;
//   - the settings at their defaults (reset_settings);
//   - no alternate file: an open one is closed without being put in place,
//     and the lines held for it are dropped (abandon_alternate);
//   - the stream console in use (use_stream_console): tests read and answer
//     on the standard streams;
//   - the default error handler, and no run stage;
//   - no live temporary file: those being written are removed, files set
//     aside are put back (finish_temp_files(false)).
// Not reset: the byte files open through handles (each is closed by fclose),
// the console statements' position and pending fields (devpos sets the one,
// readmodal empties the other), the number of the next temporary name (it
// only has to differ from the last), the error dialog and the step before a
// report (installed once per process, by the start-up and by line output)
// and the interrupt flags (set by a signal,
// after which the process ends).
void reset_runtime() noexcept;

}  // namespace rt
