// Writing a slot's image as a binary PPM file.
#pragma once

#include <string>

// The name that goes into the file's comment line: invoked_as with line feeds
// and carriage returns turned into spaces, so the comment stays one line.
std::string comment_name(const char* invoked_as);

// Writes slot i's image to path as a 512 x 512 binary PPM, top row first, and
// announces it on stdout with "write buffer #i to file <path>". Returns false,
// after a message on stderr, when the file cannot be opened or written; a
// regular file that was left incomplete is removed.
bool write_ppm(int slot, const char* path, const char* invoked_as);
