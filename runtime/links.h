// Symbolic links under the names of files: where a name really leads.
//
// A file written under a name that is a symbolic link is the file the link
// points to (files.h), and a report about such a file names where the link
// leads. Both follow links by this one rule. Part of the runtime's lowest
// floor with error.h: it uses no other part of it.
#pragma once

#include <string>

namespace rt {

// The file that path leads to through every symbolic link (a relative link
// read from the link's own folder), also when that file or its folder is not
// there; path itself when it is no link. After 40 links (the kernel's own
// limit) the name reached is returned as it is: it is then a link still.
std::string link_target(const std::string& path);

}  // namespace rt
