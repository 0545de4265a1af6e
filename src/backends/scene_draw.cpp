/*
 * Draws the chosen scene into the context current in the calling thread. prepare_scene() comes
 * first, since it loads the GL functions that the shader scenes reach through gl2().
 * clear_and_draw_scene() sends the spheres to the fixed-function code; for other kinds it builds
 * programs, buffers or textures on the first call, keeps their names in the caller's
 * scene_objects, then clears, draws and finishes. Those names mean something only to the context
 * they were made in, so a scene_objects has to stay with its context. Threads share the sphere
 * table, which sphere_vertices() completes before draw_shaded() reads it.
 */
#include "backends/scene_draw.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "backends/gl_functions.h"
#include "backends/scene.h"
#include "common/benchmark_format.h"
#include "common/messages.h"

namespace backends {

namespace {

constexpr float pi = 3.14159265358979f;

// Column-major, as GL takes it.
struct mat4 {
  // Element (row, col) is m[col * 4 + row], so a translation sits in m[12] to m[14].
  float m[16];
};

mat4 identity() {
  mat4 r{};
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
  return r;
}

mat4 operator*(const mat4& a, const mat4& b) {
  // Starts at zero because the loop adds into it. The product applies b to a vertex first, then a,
  // like successive glRotatef() and glTranslatef() calls.
  mat4 r{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 4; ++k) r.m[col * 4 + row] += a.m[k * 4 + row] * b.m[col * 4 + k];
  return r;
}

mat4 translation(float x, float y, float z) {
  mat4 r = identity();
  r.m[12] = x;
  r.m[13] = y;
  r.m[14] = z;
  return r;
}

mat4 scaling(float x, float y, float z) {
  mat4 r = identity();
  r.m[0] = x;
  r.m[5] = y;
  r.m[10] = z;
  return r;
}

// About the x, y or z axis (0, 1, 2), by degrees, as glRotatef turns.
mat4 rotation(int axis, float degrees) {
  const float c = std::cos(degrees * pi / 180), s = std::sin(degrees * pi / 180);
  // The two axes that turn, in cyclic order, so that the sign of s suits all three cases: axis 0
  // gives a = 1, b = 2, and axis 1 gives a = 2, b = 0.
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  mat4 r = identity();
  r.m[a * 4 + a] = c;
  r.m[a * 4 + b] = s;
  r.m[b * 4 + a] = -s;
  r.m[b * 4 + b] = c;
  return r;
}

// glOrtho's matrix.
mat4 orthographic(float half_width, float half_height, float near, float far) {
  mat4 r = identity();
  r.m[0] = 1 / half_width;
  r.m[5] = 1 / half_height;
  // With near -10 and far 10 this is -0.1 and the offset below is 0: eye z of -10 lands at depth
  // 1, the far end.
  r.m[10] = -2 / (far - near);
  r.m[14] = -(far + near) / (far - near);
  return r;
}

void upper_left(const mat4& a, float out[9]) {
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) out[col * 3 + row] = a.m[col * 4 + row];
}

// The scene's view of -2.5 to 2.5 on the shorter side of the image,
// widened on the longer one so that nothing is stretched; the default
// square size is the spheres' own glOrtho.
void view_extent(const render::image_size& size, float& half_width, float& half_height) {
  // An image of 200 x 100 has aspect 2 and gets 5 by 2.5; one of 100 x 200 has aspect 0.5 and gets
  // 2.5 by 5. One unit thus covers equally many pixels both ways.
  const float aspect = float(size.width) / float(size.height);
  half_width = 2.5f * std::max(1.0f, aspect);
  half_height = 2.5f / std::min(1.0f, aspect);
}

// The light of the spheres, in eye space: white, directional, from (1, 1, 1).
const float light_direction[3] = {0.57735027f, 0.57735027f, 0.57735027f};

// Per-pixel lighting that gives what the fixed-function spheres get per
// vertex: the default global ambient of 0.2 and the light's diffuse term,
// both times the material, no specular (the default material has none).
const char* const lit_vertex_shader = R"(#version 120
attribute vec3 position;
attribute vec3 normal;
uniform mat4 transform;
uniform mat3 normal_matrix;
varying vec3 eye_normal;
void main() {
  eye_normal = normal_matrix * normal;
  gl_Position = transform * vec4(position, 1.0);
}
)";
// Interpolation between vertices shortens the normal, hence normalize() for each pixel. Facing the
// light, a red component of 1.0 would reach 1.2 and is cut to 1.0, while a 0.2 becomes 0.24.
const char* const lit_fragment_shader = R"(#version 120
uniform vec3 light;
uniform vec4 colour;
varying vec3 eye_normal;
void main() {
  float diffuse = max(dot(normalize(eye_normal), light), 0.0);
  gl_FragColor = vec4(min(colour.rgb * (0.2 + diffuse), 1.0), colour.a);
}
)";

// Takes two-component positions at z = 0 and has no normal, so only attribute 0 is fed when it
// draws.
const char* const flat_vertex_shader = R"(#version 120
attribute vec2 position;
uniform mat4 transform;
void main() {
  gl_Position = transform * vec4(position, 0.0, 1.0);
}
)";
const char* const flat_fragment_shader = R"(#version 120
uniform vec4 colour;
void main() {
  gl_FragColor = colour;
}
)";

bool compile(GLenum kind, const char* source, GLuint& shader, render::failure& why) {
  const gl_functions& gl = gl2();
  shader = gl.CreateShader(kind);
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  GLint ok = GL_FALSE;
  // glCompileShader() returns nothing, so success has to be asked for. The log is cut to fit its
  // 512 bytes, terminator included.
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return true;
  char log[512] = "";
  gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
  why = common::formatted("cannot compile the scene's %s shader: %s",
                          kind == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
  return false;
}

// Builds either pair of shaders into o.program and looks up the uniforms of both. A name that a
// program lacks, such as light in the flat one, gets location -1.
bool make_program(const char* vertex, const char* fragment, scene_objects& o,
                  render::failure& why) {
  const gl_functions& gl = gl2();
  GLuint shaders[2] = {0, 0};
  if (!compile(GL_VERTEX_SHADER, vertex, shaders[0], why) ||
      !compile(GL_FRAGMENT_SHADER, fragment, shaders[1], why))
    return false;
  o.program = gl.CreateProgram();
  for (GLuint s : shaders) gl.AttachShader(o.program, s);
  // Locations must be fixed before linking to take effect. They let bind_lit_vertices() and
  // draw_draws() use the plain numbers 0 and 1 without asking the program.
  gl.BindAttribLocation(o.program, 0, "position");
  gl.BindAttribLocation(o.program, 1, "normal");
  gl.LinkProgram(o.program);
  // Only marks the shaders for deletion: while attached they live on, and they go when the program
  // does.
  for (GLuint s : shaders) gl.DeleteShader(s);
  GLint ok = GL_FALSE;
  gl.GetProgramiv(o.program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[512] = "";
    gl.GetProgramInfoLog(o.program, sizeof log, nullptr, log);
    why = common::formatted("cannot link the scene's shaders: %s", log);
    return false;
  }
  o.transform = gl.GetUniformLocation(o.program, "transform");
  o.normal_matrix = gl.GetUniformLocation(o.program, "normal_matrix");
  o.light = gl.GetUniformLocation(o.program, "light");
  o.colour = gl.GetUniformLocation(o.program, "colour");
  return true;
}

void upload(const std::vector<float>& data, scene_objects& o) {
  const gl_functions& gl = gl2();
  gl.GenBuffers(1, &o.buffer);
  gl.BindBuffer(GL_ARRAY_BUFFER, o.buffer);
  // glBufferData() copies the data before it returns, so callers may pass a temporary vector, as
  // make_objects() does for the mesh and the square.
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                GL_STATIC_DRAW);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// --- shaded: the spheres of scene.cpp, from one vertex buffer ---

struct shaded_sphere {
  float x, y, z, angle;
  float material[4];
  float radius;
  int slices, stacks;
  // Both this and count are 0 in the table below and are filled in by sphere_vertices();
  // draw_shaded() would draw nothing before that.
  GLint first;  // its first vertex in the buffer
  GLsizei count;
};

shaded_sphere spheres[] = {
    {-0.75f, 0.5f, 0.0f, 90.0f, {1.0f, 0.2f, 0.2f, 1.0f}, 1.5f, 15, 15, 0, 0},
    {-0.75f, -0.5f, 0.0f, 270.0f, {0.2f, 1.0f, 0.2f, 1.0f}, 1.0f, 15, 20, 0, 0},
    {0.75f, 0.0f, -1.0f, 0.0f, {0.2f, 0.2f, 1.0f, 1.0f}, 1.0f, 20, 20, 0, 0},
};

// Positions and normals, interleaved, of the three spheres' triangles,
// tessellated as the toolkit's solid spheres are: slices about z, stacks
// from +z to -z.
const std::vector<float>& sphere_vertices() {
  // Built once per process, however many contexts upload it. Threads that arrive together wait
  // here until the first has finished, so the table's first and count are set by the time any of
  // them gets the data.
  static const std::vector<float> data = [] {
    std::vector<float> v;
    for (shaded_sphere& s : spheres) {
      // Six floats make one vertex. The first sphere has 15 x 15 quads of 6 vertices, 1350 in all,
      // so the second starts at 1350 and, with 1800 of its own, the third at 3150.
      s.first = static_cast<GLint>(v.size() / 6);
      const auto corner = [&](int stack, int slice) {
        // phi runs from 0 at +z to pi at -z, theta once round the z axis. The unit vector n serves
        // as the normal and, times the radius, as the position.
        const float phi = pi * stack / s.stacks, theta = 2 * pi * slice / s.slices;
        const float n[3] = {std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta),
                            std::cos(phi)};
        for (float c : n) v.push_back(c * s.radius);
        for (float c : n) v.push_back(c);
      };
      for (int i = 0; i < s.stacks; ++i)
        for (int j = 0; j < s.slices; ++j) {
          // Two triangles for each quad of the grid. In the first and last stack one of them
          // shrinks to practically no area, as two of its corners meet at the pole.
          corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
          corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
        }
      s.count = static_cast<GLsizei>(v.size() / 6) - s.first;
    }
    return v;
  }();
  return data;
}

// Sets every uniform of the lit program and draws one range of the bound buffer;
// bind_lit_vertices() must have run, since uniforms go to the program in use.
void draw_lit(const scene_objects& o, const mat4& projection, const mat4& model,
              const float colour[4], GLint first, GLsizei count) {
  const gl_functions& gl = gl2();
  const mat4 transform = projection * model;
  float normal_matrix[9];
  upper_left(model, normal_matrix);  // rotations only: its own inverse transpose
  gl.UniformMatrix4fv(o.transform, 1, GL_FALSE, transform.m);
  gl.UniformMatrix3fv(o.normal_matrix, 1, GL_FALSE, normal_matrix);
  gl.Uniform3fv(o.light, 1, light_direction);
  gl.Uniform4fv(o.colour, 1, colour);
  glDrawArrays(GL_TRIANGLES, first, count);
}

void bind_lit_vertices(const scene_objects& o) {
  const gl_functions& gl = gl2();
  gl.UseProgram(o.program);
  gl.BindBuffer(GL_ARRAY_BUFFER, o.buffer);
  gl.EnableVertexAttribArray(0);
  gl.EnableVertexAttribArray(1);
  // A vertex takes 24 bytes, the position at offset 0 and the normal at 12, matching the order in
  // which sphere_vertices() and interleaved() write them.
  gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                         reinterpret_cast<const void*>(3 * sizeof(float)));
}

// Puts back the state without program, buffer or arrays. Pass the number of attributes enabled,
// counted from 0: 2 for the lit vertices, 1 for the flat squares.
void release_vertices(int attributes) {
  const gl_functions& gl = gl2();
  for (int a = 0; a < attributes; ++a) gl.DisableVertexAttribArray(a);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.UseProgram(0);
}

void draw_shaded(const scene_objects& o, const mat4& projection) {
  glEnable(GL_DEPTH_TEST);
  for (int pass = 0; pass < shaded_passes; ++pass) {
    bind_lit_vertices(o);
    for (const shaded_sphere& s : spheres) {
      // The same order as in scene.cpp's matrix calls: the sphere turns about itself, is moved to
      // its place, and then the whole scene tilts by 20 degrees.
      mat4 model = rotation(0, 20) * translation(s.x, s.y, s.z);
      if (s.angle != 0) model = model * rotation(0, s.angle);
      draw_lit(o, projection, model, s.material, s.first, s.count);
    }
  }
  release_vertices(2);
  glDisable(GL_DEPTH_TEST);
}

// --- mesh: the user's mesh, turned so that three sides show ---

const float mesh_colour[4] = {0.9f, 0.6f, 0.2f, 1.0f};

void draw_mesh(const scene_objects& o, const mat4& projection) {
  glEnable(GL_DEPTH_TEST);
  bind_lit_vertices(o);
  // Turned by -30 degrees about y first, then tilted by 20 about x. The buffer holds nothing but
  // the mesh, so drawing starts at vertex 0.
  draw_lit(o, projection, rotation(0, 20) * rotation(1, -30), mesh_colour, 0, o.vertices);
  release_vertices(2);
  glDisable(GL_DEPTH_TEST);
}

std::vector<float> interleaved(const render::mesh_data& mesh) {
  std::vector<float> v;
  // Positions and normals are equally long, three floats for each vertex, so the result has twice
  // the floats of the positions; both are read at the same index.
  v.reserve(mesh.positions.size() * 2);
  for (std::size_t i = 0; i < mesh.positions.size(); i += 3) {
    v.insert(v.end(), &mesh.positions[i], &mesh.positions[i] + 3);
    v.insert(v.end(), &mesh.normals[i], &mesh.normals[i] + 3);
  }
  return v;
}

// --- fill: full-screen layers of one texture, blended ---

// A checkerboard of 8 x 8 squares of two colours, 32 texels a side each.
const std::vector<unsigned char>& fill_texels() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> t(std::size_t(fill_texture_side) * fill_texture_side * 4);
    for (int row = 0; row < fill_texture_side; ++row)
      for (int x = 0; x < fill_texture_side; ++x) {
        // Neighbouring squares differ in parity: texel (0, 0) is in square 0 + 0, light, and texel
        // (32, 0) in square 1 + 0, dark.
        const bool light = ((x / 32) + (row / 32)) % 2 == 0;
        const unsigned char colour[4] = {static_cast<unsigned char>(light ? 255 : 64),
                                         static_cast<unsigned char>(light ? 255 : 128),
                                         static_cast<unsigned char>(light ? 255 : 32), 255};
        std::memcpy(&t[(std::size_t(row) * fill_texture_side + x) * 4], colour, 4);
      }
    return t;
  }();
  return data;
}

void make_fill_texture(scene_objects& o) {
  glGenTextures(1, &o.texture);
  glBindTexture(GL_TEXTURE_2D, o.texture);
  // Needed, not just a matter of looks: the default minifying filter wants mipmaps, and with level
  // 0 alone the texture would be incomplete and not applied.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // draw_fill() uses coordinates beyond 1 as the layers shift; repeating brings the pattern round
  // again.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, fill_texture_side, fill_texture_side, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, fill_texels().data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

// Layer k's colour, which the texture's is multiplied by, and its alpha.
void fill_layer_colour(int k, float colour[4]) {
  // Red stays full, green alternates between 0.5 and 1, and blue steps through 0, 1/3, 2/3 and 1,
  // so the colours recur every four layers. Layer 5 is (1, 1, 1/3).
  colour[0] = 1.0f;
  colour[1] = k % 2 == 0 ? 0.5f : 1.0f;
  colour[2] = static_cast<float>(k % 4) / 3.0f;
  colour[3] = 0.25f;
}

namespace {

// Each layer covers the image with the whole texture, shifted by one
// square a layer, so that every square's colour alternates.
void draw_fill(const scene_objects& o) {
  // With both matrices at identity, the corners at -1 and 1 cover the whole viewport whatever the
  // image's shape. The caller's matrices are saved and put back at the end.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, o.texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_BLEND);
  // The texels are opaque, so a layer's alpha stays 0.25 after modulation: each pixel becomes a
  // quarter new layer and three quarters of what was there. The result depends on the order of the
  // layers.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (int k = 0; k < fill_layers; ++k) {
    float colour[4];
    fill_layer_colour(k, colour);
    // An eighth of the texture is one of its 8 squares: layer 3 starts at 0.375 and ends at 1.375.
    const float shift = static_cast<float>(k) / 8;
    glColor4fv(colour);
    glBegin(GL_QUADS);
    glTexCoord2f(shift, 0), glVertex2f(-1, -1);
    glTexCoord2f(shift + 1, 0), glVertex2f(1, -1);
    glTexCoord2f(shift + 1, 1), glVertex2f(1, 1);
    glTexCoord2f(shift, 1), glVertex2f(-1, 1);
    glEnd();
  }
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  // The current colour outlives glEnd(), so the last layer's is replaced by GL's initial white.
  glColor4f(1, 1, 1, 1);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace

// --- draws: a grid of small turned squares, one draw call each ---

void draws_square(int x, int y, float colour[4], float& angle) {
  // Whole 255ths, so that an 8-bit channel holds them exactly: column 0 gives 2, column 1 gives 6.
  // Up to index 63, which gives 254, the value stays below 1.
  colour[0] = (4.0f * x + 2) / 255;
  colour[1] = (4.0f * y + 2) / 255;
  colour[2] = 0.5f;
  colour[3] = 1.0f;
  // Whole degrees from 0 to 89: x = 10, y = 5 gives 135 % 90 = 45.
  angle = static_cast<float>((x * 7 + y * 13) % 90);
}

namespace {

void draw_draws(const scene_objects& o) {
  const gl_functions& gl = gl2();
  glDisable(GL_DEPTH_TEST);
  gl.UseProgram(o.program);
  gl.BindBuffer(GL_ARRAY_BUFFER, o.buffer);
  gl.EnableVertexAttribArray(0);
  gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  // Clip space is 2 wide, and no projection is applied: the grid fills the image and its cells
  // take on the image's proportions.
  const float cell = 2.0f / draws_per_side;
  for (int y = 0; y < draws_per_side; ++y)
    for (int x = 0; x < draws_per_side; ++x) {
      float colour[4], angle;
      draws_square(x, y, colour, angle);
      // Half a side of 0.35 cells: turned any way, the square stays in its cell.
      const mat4 transform = translation(-1 + cell * (x + 0.5f), -1 + cell * (y + 0.5f), 0) *
                             rotation(2, angle) * scaling(0.35f * cell, 0.35f * cell, 1);
      gl.UniformMatrix4fv(o.transform, 1, GL_FALSE, transform.m);
      gl.Uniform4fv(o.colour, 1, colour);
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
  release_vertices(1);
}

// Needs the slot's context current. The flag made is set only at the end, so after a failure the
// next draw tries again.
bool make_objects(const render::scene_choice& scene, scene_objects& o, render::failure& why) {
  switch (scene.kind) {
    case render::scene_kind::spheres: break;
    case render::scene_kind::shaded:
      if (!make_program(lit_vertex_shader, lit_fragment_shader, o, why)) return false;
      upload(sphere_vertices(), o);
      break;
    case render::scene_kind::mesh:
      if (!make_program(lit_vertex_shader, lit_fragment_shader, o, why)) return false;
      // The pointer is not null here as long as prepare_scene() has accepted this scene.
      upload(interleaved(*scene.mesh), o);
      o.vertices = static_cast<GLsizei>(scene.mesh->triangles() * 3);
      break;
    case render::scene_kind::fill: make_fill_texture(o); break;
    case render::scene_kind::draws: {
      if (!make_program(flat_vertex_shader, flat_fragment_shader, o, why)) return false;
      // Two triangles forming the square from -1 to 1, which draw_draws() scales, turns and moves
      // into each cell.
      upload({-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1}, o);
      break;
    }
  }
  o.made = true;
  return true;
}

}  // namespace

bool prepare_scene(const render::scene_choice& scene, void (*(*lookup)(const char*))(),
                   render::failure& why) {
  // These two kinds use fixed-function calls from the GL library itself, so the lookup is not
  // needed and gl2() is not called for them.
  if (scene.kind == render::scene_kind::spheres || scene.kind == render::scene_kind::fill)
    return true;
  if (scene.kind == render::scene_kind::mesh && scene.mesh == nullptr) {
    why = "the mesh scene has no mesh";
    return false;
  }
  return load_gl_functions(lookup, why);
}

bool clear_and_draw_scene(const render::scene_choice& scene, scene_objects& objects,
                          render::failure& why) {
  // The default size takes exactly the path that the microbenchmark times as render_image_only.
  if (scene.kind == render::scene_kind::spheres && scene.size.is_default()) {
    clear_and_render_image();
    return true;
  }
  float half_width, half_height;
  view_extent(scene.size, half_width, half_height);
  if (scene.kind == render::scene_kind::spheres) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    render_passes_in_view(common::passes_per_image, half_width, half_height);
    return true;
  }
  // Objects are made here rather than in prepare_scene() because they need a current context. The
  // first image drawn with a scene_objects therefore costs more than later ones.
  if (!objects.made && !make_objects(scene, objects, why)) return false;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const mat4 projection = orthographic(half_width, half_height, -10, 10);
  switch (scene.kind) {
    case render::scene_kind::spheres: break;
    case render::scene_kind::shaded: draw_shaded(objects, projection); break;
    case render::scene_kind::mesh: draw_mesh(objects, projection); break;
    case render::scene_kind::fill: draw_fill(objects); break;
    case render::scene_kind::draws: draw_draws(objects); break;
  }
  // Waits until the image is complete, which callers that read the buffer directly rely on. The
  // spheres' paths above end in a glFinish() of their own.
  glFinish();
  return true;
}

}  // namespace backends
