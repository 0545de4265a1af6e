// The fixed scene of three lit spheres that the benchmark times. It draws
// into whatever context is current in the calling thread; both back ends
// share it.
#pragma once

namespace backends {

// Draws the scene 20 times over into the context current in the calling
// thread, then waits until the library has finished the image. Leaves the
// projection set to the scene's orthographic one, the model-view matrix and
// both stack depths as it found them, and the matrix mode at model-view.
void render_image();

// The same scene drawn the given number of times over, then glFinish().
// render_image() is render_passes(20).
void render_passes(int passes);

// The same in a view of -half_width to half_width and -half_height to
// half_height (the spheres' glOrtho is 2.5 each way).
void render_passes_in_view(int passes, double half_width, double half_height);

// One image as a slot gets it: clear colour and depth, then render_image().
void clear_and_render_image();

// Lets the toolkit draw its solid spheres without glutInit() (which would
// need an X display): installs an error handler that ignores exactly the
// complaint about a missing glutInit and ends the program with exit status 1,
// after a message on stderr, on any other toolkit error. Call it before the
// first toolkit call.
void install_toolkit_error_handler();

// The toolkit's millisecond clock: glutGet(GLUT_ELAPSED_TIME).
int toolkit_milliseconds();

}  // namespace backends
