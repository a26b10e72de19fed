// The files a run writes or erases in its folder, by name: the working tables,
// the word tables, the index files and the text files. The cleanup after a
// killed run touches the temporary files of these and of nothing else
// (runtime/stale_files.h); a file the program begins to write must be named
// here too.
#pragma once

#include <string>

namespace corvant {

// True for the name (without folder) of a file a run writes or erases. Names
// are compared byte for byte: file names are case-sensitive.
bool is_own_file(const std::string& name);

}  // namespace corvant
