// Writing an RGBA image as a binary PPM file.
#pragma once

#include <functional>
#include <string>

// The comment line's text for comment: line feeds and carriage returns
// turned into spaces, so that the comment stays one line of the header.
std::string comment_line_text(const std::string& comment);

// Writes width x height pixels of 4 bytes (red, green, blue, alpha), row 0
// at the bottom, to path as a binary PPM ("P6", 8-bit RGB, top row first,
// alpha dropped) with the comment line "# ppm-file created by <comment>".
// opened, when given, is called once the file is open and before any byte
// of it is written. Returns false with why set ("cannot open output file:
// <path>: <reason>", "cannot write output file: ...") when the file cannot be
// opened or written completely; a regular file that was left incomplete is
// removed.
bool write_ppm(const unsigned char* pixels, int width, int height, const char* path,
               const std::string& comment, std::string& why,
               const std::function<void()>& opened = nullptr);
