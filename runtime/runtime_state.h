// The state the runtime keeps, and its one reset.
//
// The runtime's statements act on the state of the run context current on the
// calling thread (run_context.h): a thread with a context of its own works
// in it, any other in the process's main context. Each piece lives in the
// file of its concept and is reached through that file's accessor, which
// returns the current context's piece:
//   - the working folder (run_context.cpp, in_folder()): every relative name
//     of a table, an index, a byte file, the alternate file, a held file and
//     so of every temporary name beside them, is taken in it; "." in the main
//     context, where names are used as given;
//   - work areas (workarea.cpp, areas()): the three areas with their open
//     tables, indexes, filters and relations, the current area, per table
//     file the sorted orders of its last large index builds (an OrderCache,
//     kept to build the same order again without sorting), and the records of
//     unchanged table files (an ImageCache);
//   - settings (settings.cpp, settings()): exact, decimals, softseek, unique,
//     deleted and console output;
//   - line output (lineout.cpp, alternate()): the alternate file (descriptor,
//     name, temporary file, on or off), the line batches alive and the bytes
//     they hold;
//   - the console statements' state (console.cpp, statements()): where the
//     next devout writes and the fields created since the last readmodal;
//   - errors (error.cpp): the error handler in force (installed_handler())
//     and the stage the run is in (current_stage());
//   - files (files.cpp): the byte files open through handles (open_files())
//     and the files held until complete (held_files()).
//
// Process-wide, and safe for several threads:
//   - the console in use (console.cpp, current()): there is one terminal, and
//     one thread drives it; a context on another thread turns console output
//     off (setting 17);
//   - the dialog the default handler asks (error.cpp, error_dialog()): it
//     asks on that terminal, and the start-up installs it before any other
//     thread runs; and the step run before every report (before_report, an
//     atomic pointer: line output installs the same step from any context);
//   - the live temporary files (files.cpp, slots): a signal handler that ends
//     the process walks them for every context; threads take and free them
//     under a mutex the handler never takes, and each slot names its context;
//     the number of the next temporary name (next_number, atomic: names taken
//     at once by two threads must differ);
//   - interrupts (interrupt.cpp): the signal received and the flag that makes
//     the next safe point throw, atomics set by the signal handler.
#pragma once

namespace rt {

// Puts the current context back as a fresh one has it (in the main context:
// as a fresh process has it), for tests that run one service or stage after
// another in one process:
//   - every work area closed and forgotten, area 1 current, the remembered
//     index orders dropped (reset_areas); a
//     table that cannot be written on closing is reported to the handler in
//     force and the reset goes on;
//   - the settings at their defaults (reset_settings);
//   - no alternate file: an open one is closed without being put in place,
//     and the lines held for it are dropped (abandon_alternate);
//   - the stream console in use (use_stream_console): tests read and answer
//     on the standard streams (process-wide: a reset on the main thread);
//   - the default error handler, and no run stage;
//   - no live temporary file of this context: those being written are
//     removed, files set aside are put back (finish_temp_files(false)).
// Not reset: the working folder, the byte files open through handles (each
// is closed by fclose), the console statements' position and pending fields
// (devpos sets the one, readmodal empties the other), the number of the next
// temporary name (it only has to differ from the last), the error dialog and
// the step before a report (installed once per process, by the start-up and
// by line output) and the interrupt flags (set by a signal, after which the
// process ends).
void reset_runtime() noexcept;

}  // namespace rt
