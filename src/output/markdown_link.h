// The link by which a Markdown export shows an SVG export.
#pragma once

#include <string>

#include "output/given_descriptors.h"

namespace output {

// How the link names the SVG when the two files are in different
// directories; in one directory it is the SVG's name either way.
enum class link_form {
  absolute,  // by its absolute path, which holds wherever the Markdown is copied
  relative,  // by its path from the Markdown's directory, which holds when both move
};

// The link target, percent-encoded (everything but unreserved characters
// and '/'), so that spaces, brackets and parentheses in a path cannot end
// the link. Both paths are taken as writing them writes: symbolic links
// followed, directories resolved. "" when the SVG goes to something other
// than a regular file (a FIFO, a terminal), or through one of the caller's
// descriptors in given (among what else is written there), which a link
// cannot reach later, or to a directory that does not exist.
std::string markdown_link(const std::string& markdown_path, const std::string& svg_path,
                          link_form form, const given_descriptors& given = given_descriptors());

}  // namespace output
