// One image of whichever scene the run draws (render/scene.h), into the
// context current in the calling thread. The spheres are scene.h's
// render_image(); the other scenes draw with GLSL programs, vertex buffers
// and textures that each context makes on its first image and keeps.
#pragma once

#include <GL/gl.h>

#include "render/backend.h"
#include "render/scene.h"

namespace backends {

// What a context keeps of its scene between images: made on the first
// image, so that the first use pays for it as it does with Mesa's own
// shaders. Its names belong to the slot's context, which deletes them
// with itself.
struct scene_objects {
  bool made = false;
  GLuint program = 0, buffer = 0, texture = 0;
  GLint transform = -1, normal_matrix = -1, light = -1, colour = -1;
  GLsizei vertices = 0;
};

// Set-up of the process before the first slot: the shader scenes' GL
// functions, through the back end's lookup. True at once for the spheres,
// which need none.
bool prepare_scene(const render::scene_choice& scene, void (*(*lookup)(const char*))(),
                   render::failure& why);

// Clears colour and depth and draws one image of the scene, finished
// (glFinish()), into the current context, whose viewport is the slot's
// size. Leaves the state in which it found the context (no program, buffer,
// texture or blending in use). False, with why set, when the scene's
// objects cannot be made (a shader that does not compile).
bool clear_and_draw_scene(const render::scene_choice& scene, scene_objects& objects,
                          render::failure& why);

// How many times the scenes draw their geometry into one image.
constexpr int shaded_passes = 20;
constexpr int fill_layers = 32;
constexpr int draws_per_side = 64;  // 64 x 64 squares, one draw call each
constexpr int fill_texture_side = 256;

// Layer k of the fill scene: the colour that the texture's is multiplied by,
// and its alpha.
void fill_layer_colour(int k, float colour[4]);
// The square of the draws scene in column x and row y (from the bottom
// left): its colour and how far it is turned, in degrees.
void draws_square(int x, int y, float colour[4], float& angle);

}  // namespace backends
