#include "backends/scene.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/benchmark_format.h"
#include "common/messages.h"

namespace backends {

namespace {

struct sphere {
  GLfloat x, y, z;  // offset
  GLfloat angle;    // own rotation about the x axis, 0 for none
  const GLfloat* material;
  GLdouble radius;
  GLint slices, stacks;
};

// The toolkit reports a call made before glutInit() with this text in its
// format string; everything it needs for a solid sphere works without it.
constexpr const char* missing_init_complaint = "called without first calling 'glutInit'";

// Runs in whichever thread hit the error, possibly in several at once: it
// keeps no state of its own.
void toolkit_error(const char* format, va_list args) {
  if (std::strstr(format, missing_init_complaint) != nullptr) return;
  char message[512];
  std::vsnprintf(message, sizeof message, format, args);
  const char* text = message;
  while (*text == ' ') ++text;
  common::report_error("toolkit error: %s", text);
  std::fflush(stdout);
  // Other threads may be rendering: leave without running exit handlers.
  std::_Exit(1);
}

}  // namespace

void install_toolkit_error_handler() { glutInitErrorFunc(toolkit_error); }

int toolkit_milliseconds() { return glutGet(GLUT_ELAPSED_TIME); }

void clear_and_render_image() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  render_image();
}

void render_image() { render_passes(common::passes_per_image); }

void render_passes(int passes) { render_passes_in_view(passes, 2.5, 2.5); }

void render_passes_in_view(int passes, double half_width, double half_height) {
  const GLfloat light_ambient[] = {0.0f, 0.0f, 0.0f, 1.0f};
  const GLfloat light_diffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};
  const GLfloat light_specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
  const GLfloat light_position[] = {1.0f, 1.0f, 1.0f, 0.0f};
  const GLfloat red_material[] = {1.0f, 0.2f, 0.2f, 1.0f};
  const GLfloat green_material[] = {0.2f, 1.0f, 0.2f, 1.0f};
  const GLfloat blue_material[] = {0.2f, 0.2f, 1.0f, 1.0f};
  const sphere spheres[] = {
      {-0.75f, 0.5f, 0.0f, 90.0f, red_material, 1.5, 15, 15},
      {-0.75f, -0.5f, 0.0f, 270.0f, green_material, 1.0, 15, 20},
      {0.75f, 0.0f, -1.0f, 0.0f, blue_material, 1.0, 20, 20},
  };

  for (int pass = 0; pass < passes; ++pass) {
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, light_specular);
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);

    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half_width, half_width, -half_height, half_height, -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);

    for (const sphere& s : spheres) {
      glPushMatrix();
      glRotatef(20.0f, 1.0f, 0.0f, 0.0f);
      glPushMatrix();
      glTranslatef(s.x, s.y, s.z);
      if (s.angle != 0.0f) glRotatef(s.angle, 1.0f, 0.0f, 0.0f);
      glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, s.material);
      glutSolidSphere(s.radius, s.slices, s.stacks);
      glPopMatrix();
      glPopMatrix();
    }
  }
  glFinish();
}

}  // namespace backends
