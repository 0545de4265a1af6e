// The exports of a fleet's nodes read from a directory, whoever wrote them
// there: this command's jobs, a CI matrix's artifacts, a Kubernetes Job's
// volume. Each file is read as --baseline reads one, and refused by name.
#pragma once

#include <string>
#include <vector>

#include "report/fleet/fleet.h"

namespace report::fleet {

// The file name under which a node's export is kept: the name itself where
// it holds only letters, digits and "-_.+@" and does not begin with ".",
// otherwise with every other byte (and "%") as %XX, so that no name, "..",
// "a/b" or "$(x)" among them, reaches outside the directory or means
// anything but itself. ".json" follows.
std::string export_file_name(const std::string& node);

// One export, `name` in the directory open as dir_fd, read without following
// a link and without waiting on a FIFO, as the node `node`: compared, or
// refused with the reader's reason. `shown` is the path that messages name;
// the file's bytes go to *content, where given.
node_result read_node_export(int dir_fd, const std::string& name, const std::string& shown,
                             const std::string& node, std::string* content = nullptr);

struct gathered {
  bool ok = false;
  std::string error;               // why the directory cannot be read, when !ok
  std::vector<node_result> nodes;  // by file name
};

// Every NODE.json in dir (names that begin with "." left aside), each the
// export of the node NODE; files that are one export (two names for one
// file, or byte-for-byte copies) are all refused as duplicates.
gathered gather_directory(const std::string& dir);

// Refuses, as duplicates, every node whose export is byte for byte
// another's, by the contents kept in `contents` (one per node).
void refuse_duplicates(std::vector<node_result>& nodes, const std::vector<std::string>& contents);

}  // namespace report::fleet
