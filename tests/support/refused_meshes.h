// Test support: mesh files that no renderer may draw, each with the reason
// that the benchmark gives for it, for the commands that check a
// configuration's mesh before they run anything.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

struct refused_mesh {
  std::string path;
  std::string message;  // "mesh PATH: reason"
};

// Makes in dir a missing, an empty, a malformed, a huge (sparse) file, a
// FIFO and a link to it, and names dir itself: each with its message.
inline std::vector<refused_mesh> refused_meshes(const temp_dir& dir) {
  write_file(dir / "empty.obj", "");
  write_file(dir / "bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n");
  EXPECT_EQ(mkfifo((dir / "fifo.obj").c_str(), 0600), 0);
  EXPECT_EQ(symlink("fifo.obj", (dir / "link.obj").c_str()), 0);
  const int fd = open((dir / "huge.obj").c_str(), O_CREAT | O_WRONLY, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, off_t(129) << 20), 0);  // past the bound, taking no disk
  close(fd);
  const auto refused = [&](const std::string& path, const std::string& reason) {
    return refused_mesh{path, "mesh " + path + ": " + reason};
  };
  return {refused(dir / "missing.obj", "No such file or directory"),
          refused(dir / "empty.obj", "empty file"),
          refused(dir / "bad.obj", "a face with vertex index 4, out of range (3 vertices)"),
          refused(dir / "fifo.obj", "not a regular file"),
          refused(dir / "link.obj", "not a regular file"),
          refused(dir / "huge.obj", "135266304 bytes, larger than the bound of 128 MiB"),
          refused(dir.path(), "a directory, not an OBJ file")};
}
