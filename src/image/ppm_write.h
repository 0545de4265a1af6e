// Writing an RGBA image as a binary PPM file.
#pragma once

#include <functional>
#include <string>

namespace image {

// The comment line's text for comment: line feeds and carriage returns
// turned into spaces, so that the comment stays one line of the header.
std::string comment_line_text(const std::string& comment);

// Writes width x height pixels of 4 bytes (red, green, blue, alpha), row 0
// at the bottom, to path as a binary PPM ("P6", 8-bit RGB, top row first,
// alpha dropped) with the comment line "# ppm-file created by <comment>".
//
// The path is written as output/output_file.h writes exports: a symbolic
// link is followed; a regular file, or one that does not exist yet, is
// written to a temporary file beside it that replaces it only once complete,
// so that no failure, no interruption and no second run writing the same
// path ever leaves a part of an image there; a device or a FIFO is written
// as it stands, header and pixels through one open, and never removed.
//
// opened, when given, is called once the file is open and before any byte of
// it is written; when it returns false the file is dropped as on a failure,
// and write_ppm returns false with why empty. Otherwise returns false with
// why set ("cannot open output file: <path>: <reason>", "cannot write output
// file: ...") when the file cannot be opened or written completely.
bool write_ppm(const unsigned char* pixels, int width, int height, const char* path,
               const std::string& comment, std::string& why,
               const std::function<bool()>& opened = nullptr);

// Whether write_ppm writes path as it stands: the path names, through its
// links, an existing file that is neither a regular file nor a directory (a
// device, a FIFO, a terminal).
bool written_in_place(const char* path);

}  // namespace image
