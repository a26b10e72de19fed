// Byte files by name in the current directory, through small integer handles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

int fopen(const std::string& name);    // for reading; -1 when it cannot be opened
int fcreate(const std::string& name);  // created empty (an existing file is emptied); -1 on failure
// Reads up to n bytes into the start of buf and returns the count read. buf
// keeps its length: bytes that the read does not reach keep their value.
int64_t fread(int handle, std::string& buf, int64_t n);
// Writes the whole text, or its first n bytes; returns the bytes written. A
// failed write (disk full, file-size limit) is reported by fail().
int64_t fwrite(int handle, std::string_view text, int64_t n = -1);
bool fclose(int handle);
void ferase(const std::string& name);  // a missing file is no error
bool file_exists(const std::string& name);

// Writes every byte to a descriptor, retrying short writes; a failed write is
// reported by fail() (kWriteError) naming the file. Shared with line output.
void write_all(int fd, std::string_view bytes, const std::string& name);

}  // namespace rt
