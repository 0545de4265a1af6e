// A user's OBJ mesh as read before any context: what is refused, with
// which words, and what an accepted one becomes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "process.h"
#include "render/mesh.h"
#include "scene_probes.h"

namespace {

// A polygon of 255 vertices (the most a face may have) is 253 triangles:
// this many of them pass the triangle bound.
std::string faces_of_255(int faces) {
  std::string text;
  for (int i = 0; i < 255; ++i)
    text += "v " + std::to_string(std::cos(i * 0.0246)) + " " +
            std::to_string(std::sin(i * 0.0246)) + " 0\n";
  std::string face = "f";
  for (int i = 1; i <= 255; ++i) face += " " + std::to_string(i);
  face += "\n";
  for (int f = 0; f < faces; ++f) text += face;
  return text;
}

TEST(mesh_file, what_cannot_be_drawn_is_refused_with_its_reason) {
  temp_dir dir;
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct {
    const char* name;
    std::string content;            // written as a regular file unless made below
    std::string reason;             // after "mesh PATH: "; ending in "(", its start
    std::string other_reason = "";  // as well, where libraries differ
  } const cases[] = {
      {"empty.obj", "", "empty file"},
      {"comments.obj", "# nothing but a comment\n\n", "no faces"},
      {"vertices.obj", triangle, "no faces"},
      {"binary.obj",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       "no faces"},
      {"index_high.obj", triangle + "f 1 2 4\n",
       "a face with vertex index 4, out of range (3 vertices)"},
      // The library of Debian 13 refuses this one itself; 12's leaves it
      // to the range check.
      {"index_relative.obj", triangle + "f -1 -2 -4\n",
       "a face with vertex index 0, out of range (3 vertices)",
       "not a Wavefront OBJ file that can be read ("},
      // The library's own words follow, in parentheses.
      {"index_zero.obj", triangle + "f 0 1 2\n", "not a Wavefront OBJ file that can be read ("},
      {"normal_high.obj", triangle + "vn 0 0 1\nf 1//1 2//1 3//2\n",
       "a face with normal index 2, out of range (1 normals)"},
      // The library drops a face of fewer than three vertices.
      {"line.obj", triangle + "f 1 2\n", "no faces"},
      {"infinite.obj", "v 1e39 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
       "a vertex position that is not a finite number"},
      {"point.obj", "v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n", "all its vertices at one point"},
      {"long_face.obj",
       [] {
         std::string t, f = "f";
         for (int i = 1; i <= 300; ++i)
           t += "v " + std::to_string(i) + " 0 " + std::to_string(i % 7) + "\n";
         for (int i = 1; i <= 300; ++i) f += " " + std::to_string(i);
         return t + f + "\n";
       }(),
       "a face of more than 255 vertices"},
      {"too_many.obj", faces_of_255(3953), "more than 1000000 triangles, the bound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / c.name, c.content);
    std::string why;
    EXPECT_EQ(render::read_mesh(dir / c.name, why), nullptr);
    const auto matches = [&](const std::string& reason) {
      const std::string expected = "mesh " + dir / c.name + ": " + reason;
      return reason.back() == '(' ? why.compare(0, expected.size(), expected) == 0
                                  : why == expected;
    };
    EXPECT_TRUE(matches(c.reason) || (!c.other_reason.empty() && matches(c.other_reason))) << why;
  }
}

TEST(mesh_file, paths_that_are_not_a_readable_file_are_refused_without_blocking) {
  temp_dir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("fifo", (dir / "link-to-fifo").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0700), 0);
  // Larger than the bound, without taking the disk: a sparse file.
  const int fd = open((dir / "huge.obj").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(render::max_mesh_file_bytes) + 1), 0);
  close(fd);
  struct {
    const char* name;
    std::string reason;
  } const cases[] = {
      {"missing.obj", "No such file or directory"},
      {"dangling", "No such file or directory"},
      {"fifo", "not a regular file"},
      {"link-to-fifo", "not a regular file"},
      {"directory", "a directory, not an OBJ file"},
      {"huge.obj", "134217729 bytes, larger than the bound of 128 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(render::read_mesh(dir / c.name, why), nullptr);
    EXPECT_EQ(why, "mesh " + dir / c.name + ": " + c.reason);
  }
}

// The mesh is moved and scaled into the view, its quads made two
// triangles each, and a vertex's normal is the file's where the face has
// them all and the face's own otherwise, whatever the file's scale.
TEST(mesh_file, a_mesh_is_centred_scaled_and_given_normals) {
  temp_dir dir;
  write_file(dir / "cube.obj", cube_obj_text());
  // The same triangle far away and large, once with the file's normals
  // (pointing down z, against the winding) and once without.
  write_file(dir / "far.obj", "v 1000 1000 50\nv 1010 1000 50\nv 1000 1010 50\nvn 0 0 -3\n"
                              "f 1//1 2//1 3//1\nf 1 2 3\n");
  std::string why;
  const auto cube = render::read_mesh(dir / "cube.obj", why);
  ASSERT_NE(cube, nullptr) << why;
  EXPECT_EQ(cube->triangles(), 12u);
  double farthest = 0;
  for (std::size_t i = 0; i < cube->positions.size(); i += 3)
    farthest = std::max<double>(
        farthest, std::hypot(cube->positions[i], cube->positions[i + 1], cube->positions[i + 2]));
  EXPECT_NEAR(farthest, render::mesh_radius, 1e-5);
  // Each triangle's normal is its face's: along one axis, pointing out.
  for (std::size_t i = 0; i < cube->normals.size(); i += 9) {
    int along = 0;
    for (int a = 0; a < 3; ++a) {
      const float n = cube->normals[i + a];
      if (std::abs(n) > 0.999f) {
        ++along;
        EXPECT_GT(n * cube->positions[i + a], 0) << "normal points inwards, triangle " << i / 9;
      }
    }
    EXPECT_EQ(along, 1) << "triangle " << i / 9;
  }

  const auto far = render::read_mesh(dir / "far.obj", why);
  ASSERT_NE(far, nullptr) << why;
  ASSERT_EQ(far->triangles(), 2u);
  EXPECT_NEAR(far->normals[2], -1.0f, 1e-6) << "the file's normal, made unit";
  EXPECT_NEAR(far->normals[9 + 2], 1.0f, 1e-6) << "the face's own normal";
  double cx = 0, cy = 0;
  for (int v = 0; v < 3; ++v) cx += far->positions[v * 3], cy += far->positions[v * 3 + 1];
  EXPECT_LT(std::abs(cx / 3 + cy / 3), 1.5) << "not moved to the origin";
}

}  // namespace
