/*
 * Turns an OBJ file into a flat list of triangles that fits the scene's view, or into a one-line
 * reason why it cannot. read_mesh() runs the stages in order: the bytes are loaded, the library
 * parses them from memory, build_triangles() checks the indices and expands the faces, and
 * normalise() moves and scales the result. Each stage relies on the one before it, since the later
 * ones index arrays without checking. A failing stage writes a bare reason, to which read_mesh()
 * adds the path. prepare_scene() and load_scene() put the parsing of options before this work and
 * the slots' memory check after it.
 */
#include "render/mesh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiny_obj_loader.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <istream>
#include <streambuf>
#include <vector>

#include "common/messages.h"
#include "render/slot_memory.h"

namespace render {

namespace {

// The library reads a stream; this one reads the file's bytes in place,
// without a second copy of a large file.
class memory_buffer : public std::streambuf {
 public:
  // The get area is the whole file, so the inherited underflow() reports end of file once it is
  // used up. Nothing is copied: the bytes must outlive each read from the stream.
  memory_buffer(char* begin, char* end) { setg(begin, begin, end); }
};

// Owns one file descriptor, so that each early return of read_file() closes it. Copying is deleted
// because two owners would close the same number twice.
class descriptor {
 public:
  explicit descriptor(int fd) : fd_(fd) {}
  ~descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The file's bytes, or false with why set. O_NONBLOCK: a FIFO given as the
// path must not hang the open; it is refused once fstat says what it is.
bool read_file(const std::string& path, std::vector<char>& bytes, std::string& why) {
  // O_NOCTTY keeps a terminal given as the path from becoming the controlling terminal of the
  // process.
  const descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    why = "a directory, not an OBJ file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  // A regular file may report size 0 and still have contents, as those under /proc do; such a file
  // is refused here too.
  if (st.st_size == 0) {
    why = "empty file";
    return false;
  }
  if (static_cast<std::size_t>(st.st_size) > max_mesh_file_bytes) {
    why = common::formatted("%lld bytes, larger than the bound of %zu MiB",
                            static_cast<long long>(st.st_size), max_mesh_file_bytes >> 20);
    return false;
  }
  // The size from fstat fixes how much is read: bytes appended to the file after that are left
  // out, so the bound checked above still holds.
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // read() may return fewer bytes than asked for, so the loop goes on from got until the buffer is
  // full or the file ends.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (n == 0) break;  // shrank while read: what is there is the file
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  if (got == 0) {
    why = "empty file";
    return false;
  }
  return true;
}

struct vec3 {
  float x, y, z;
};

// The index counts vertices, not floats: index 2 reads elements 6, 7 and 8. It is not checked
// here; build_triangles() has done so before its second pass.
vec3 at(const std::vector<tinyobj::real_t>& v, int index) {
  const std::size_t i = std::size_t(index) * 3;
  return {v[i], v[i + 1], v[i + 2]};
}

// The negated comparison also catches NaN, which a plain "length <= 1e-20f" would let through. (3,
// 0, 4) has length 5 and gives (0.6, 0, 0.8); a zero vector, or one whose squares overflow to
// infinity, gives the fallback.
vec3 unit_or(vec3 v, vec3 fallback) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(length > 1e-20f) || !std::isfinite(length)) return fallback;
  return {v.x / length, v.y / length, v.z / length};
}

// The cross product of the edges from a, so the order of the corners decides the side: (0,0,0),
// (1,0,0), (0,1,0) gives (0,0,1). A triangle without area has no direction and takes +z instead.
vec3 face_normal(vec3 a, vec3 b, vec3 c) {
  const vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
  return unit_or({u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x},
                 {0.0f, 0.0f, 1.0f});
}

void push(std::vector<float>& to, vec3 v) {
  to.push_back(v.x);
  to.push_back(v.y);
  to.push_back(v.z);
}

// Works in two passes. The first checks every face and counts the triangles without touching mesh;
// the second builds them and can therefore index freely. A check added later belongs in the first
// pass.
bool build_triangles(const tinyobj::attrib_t& attrib, const std::vector<tinyobj::shape_t>& shapes,
                     mesh_data& mesh, std::string& why) {
  const auto positions = static_cast<long long>(attrib.vertices.size() / 3);
  const auto normals = static_cast<long long>(attrib.normals.size() / 3);
  // Covers positions that no face uses as well. A NaN let through would slip past the minimum and
  // maximum comparisons of normalise().
  for (float coordinate : attrib.vertices) {
    if (!std::isfinite(coordinate)) {
      why = "a vertex position that is not a finite number";
      return false;
    }
  }
  std::size_t triangles = 0;
  for (const tinyobj::shape_t& shape : shapes) {
    // The library counts a face's vertices in a byte: a longer face leaves
    // the counts short of the indices.
    std::size_t counted = 0;
    // A face of 300 vertices would be counted as 300 - 256 = 44, while its 300 indices are all
    // there, so the sums differ.
    for (const unsigned char n : shape.mesh.num_face_vertices) counted += n;
    if (counted != shape.mesh.indices.size()) {
      why = "a face of more than 255 vertices";
      return false;
    }
    std::size_t first = 0;
    for (std::size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
      const std::size_t n = shape.mesh.num_face_vertices[f];
      if (n < 3) {
        why = common::formatted("a face of %zu vertices in '%s' (a face needs three or more)", n,
                                shape.name.c_str());
        return false;
      }
      for (std::size_t k = first; k < first + n; ++k) {
        const tinyobj::index_t& i = shape.mesh.indices[k];
        // Indices are zero-based by now, and the message adds 1 because OBJ files count from 1.
        if (i.vertex_index < 0 || i.vertex_index >= positions) {
          why = common::formatted("a face with vertex index %d, out of range (%lld vertices)",
                                  i.vertex_index + 1, positions);
          return false;
        }
        // A negative index is let through: it marks a corner without a normal, which the second
        // pass answers with the face's own normal.
        if (i.normal_index >= normals) {
          why = common::formatted("a face with normal index %d, out of range (%lld normals)",
                                  i.normal_index + 1, normals);
          return false;
        }
      }
      // A fan over n vertices has n - 2 triangles, so a quad adds 2. The check for n < 3 above
      // keeps this unsigned subtraction from wrapping.
      triangles += n - 2;
      if (triangles > max_mesh_triangles) {
        why = common::formatted("more than %zu triangles, the bound", max_mesh_triangles);
        return false;
      }
      first += n;
    }
  }
  if (triangles == 0) {
    why = "no faces";
    return false;
  }

  // Nine floats a triangle: three corners of three coordinates, in both arrays.
  mesh.positions.reserve(triangles * 9);
  mesh.normals.reserve(triangles * 9);
  for (const tinyobj::shape_t& shape : shapes) {
    std::size_t first = 0;
    for (const unsigned char n : shape.mesh.num_face_vertices) {
      const tinyobj::index_t* face = &shape.mesh.indices[first];
      bool own_normals = true;
      // One corner without a normal makes the whole face flat, rather than mixing the two kinds
      // within it.
      for (std::size_t k = 0; k < n; ++k) own_normals = own_normals && face[k].normal_index >= 0;
      // Each triangle shares corner 0: a face of 5 gives (0,1,2), (0,2,3) and (0,3,4).
      for (std::size_t k = 1; k + 1 < n; ++k) {
        const tinyobj::index_t corner[3] = {face[0], face[k], face[k + 1]};
        const vec3 p[3] = {at(attrib.vertices, corner[0].vertex_index),
                           at(attrib.vertices, corner[1].vertex_index),
                           at(attrib.vertices, corner[2].vertex_index)};
        // Needed even where the file has normals, as the substitute for one of zero length.
        const vec3 flat = face_normal(p[0], p[1], p[2]);
        for (int c = 0; c < 3; ++c) {
          push(mesh.positions, p[c]);
          push(mesh.normals,
               own_normals ? unit_or(at(attrib.normals, corner[c].normal_index), flat) : flat);
        }
      }
      first += n;
    }
  }
  return true;
}

// Centre of the bounding box to the origin, the farthest vertex to
// mesh_radius. False when every vertex is at one point.
bool normalise(mesh_data& mesh, std::string& why) {
  // Needs at least one vertex, which build_triangles() ensures by refusing a mesh without
  // triangles. Positions that no face uses were not copied, so they do not widen the box.
  float low[3], high[3];
  for (int a = 0; a < 3; ++a) low[a] = high[a] = mesh.positions[a];
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const float v = mesh.positions[i];
    low[i % 3] = std::min(low[i % 3], v);
    high[i % 3] = std::max(high[i % 3], v);
  }
  double centre[3];
  // In double, because the sum of two large floats could overflow before it is halved.
  for (int a = 0; a < 3; ++a) centre[a] = (double(low[a]) + double(high[a])) / 2;
  double farthest = 0;
  for (std::size_t i = 0; i < mesh.positions.size(); i += 3) {
    double d = 0;
    for (int a = 0; a < 3; ++a) d += std::pow(mesh.positions[i + a] - centre[a], 2);
    farthest = std::max(farthest, d);
  }
  farthest = std::sqrt(farthest);
  if (!(farthest > 0) || !std::isfinite(farthest)) {
    why = "all its vertices at one point";
    return false;
  }
  // One factor for all three axes keeps the shape, and with it the normals, valid. Vertices at x =
  // 2, 6 and 10 on one line have centre 6 and farthest distance 4; the scale is 2 / 4 = 0.5 and
  // they end at -2, 0 and 2.
  const double scale = mesh_radius / farthest;
  for (std::size_t i = 0; i < mesh.positions.size(); ++i)
    mesh.positions[i] = static_cast<float>((mesh.positions[i] - centre[i % 3]) * scale);
  return true;
}

}  // namespace

std::shared_ptr<const mesh_data> read_mesh(const std::string& path, std::string& why) {
  // Returns nullptr, which converts to the empty shared_ptr, so a caller can report and leave in
  // one statement.
  const auto fail = [&](const std::string& reason) {
    why = "mesh " + path + ": " + reason;
    return nullptr;
  };
  std::vector<char> bytes;
  std::string reason;
  if (!read_file(path, bytes, reason)) return fail(reason);

  memory_buffer buffer(bytes.data(), bytes.data() + bytes.size());
  std::istream in(&buffer);
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warnings, errors;
  // No material reader: "mtllib" lines are ignored, so the file names no
  // other file that would be opened. Faces are kept whole, and
  // triangulated here once their indices are checked.
  const bool parsed =
      tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &errors, &in, nullptr, false);
  if (!parsed) {
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == '.')) errors.pop_back();
    return fail("not a Wavefront OBJ file that can be read" +
                (errors.empty() ? std::string() : " (" + errors + ")"));
  }
  // Assigning a fresh vector gives the storage back, where clear() would keep its capacity. The
  // stream above still points into the old bytes and must not be read after this.
  bytes = std::vector<char>();  // the text is no longer needed

  auto mesh = std::make_shared<mesh_data>();
  if (!build_triangles(attrib, shapes, *mesh, reason) || !normalise(*mesh, reason))
    return fail(reason);
  return mesh;
}

// The mesh is read first, so a bad file is reported before a lack of memory. On failure
// choice.mesh may already have been replaced, by null if the file was refused.
bool prepare_scene(scene_choice& choice, const std::string& backend, int slots, std::string& why) {
  if (choice.kind == scene_kind::mesh &&
      (choice.mesh = read_mesh(choice.mesh_path, why)) == nullptr)
    return false;
  return slot_memory_allows(backend, choice.size, slots, why);
}

// Starts from the defaults, so nothing of an earlier choice survives. Both options are parsed
// before the mesh is opened, so a mistyped size costs no file read; after a failure choice may be
// partly filled.
bool load_scene(const std::optional<std::string>& scene, const std::optional<std::string>& size,
                const std::string& backend, int slots, scene_choice& choice, std::string& why) {
  choice = scene_choice{};
  if (scene && !parse_scene(*scene, choice, why)) return false;
  if (size && !parse_size(*size, choice.size, why)) return false;
  return prepare_scene(choice, backend, slots, why);
}

}  // namespace render
