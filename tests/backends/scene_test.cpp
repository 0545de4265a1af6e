// The scene as rendered into real render slots of one back end (this
// executable is built once per back end, linked to it directly).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include BACKEND_HEADER
#include "backends/scene.h"
#include "bench/stopwatch.h"
#include "probes.h"
#include "process.h"
#include "render/backend.h"
#include "render/mesh.h"
#include "scene_probes.h"

namespace {

// Slack for the probes only; images rendered here are compared with each other byte for byte.
constexpr int tolerance = 12;

render::backend& backend = backends::BACKEND_FACTORY();

using image = std::vector<unsigned char>;

// The back end and its slots are started once and shared by the whole suite, so a slot still holds
// what an earlier test drew. Each test therefore clears or overwrites a slot before it judges its
// pixels.
class scene : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    render::failure why;
    ASSERT_TRUE(backend.start(why)) << why;
    for (int i = 0; i < common::slot_count; ++i) {
      slots.push_back(backend.create_slot(i, why));
      ASSERT_NE(slots.back(), nullptr) << why;
    }
  }
  static void TearDownTestSuite() {
    // Destroys the slots while the back end is still running; the static vector would otherwise
    // keep them until program exit, after stop().
    slots.clear();
    backend.stop();
  }
  // A context may be current in one thread only: the next test may render
  // the same slot from another thread.
  void TearDown() override { backend.unbind(); }

  static render::slot& slot(int i) { return *slots[i]; }

  static image copy_of(int i) {
    return image(slot(i).pixels(), slot(i).pixels() + common::buffer_bytes);
  }

  // Reports through EXPECT and returns the result, because gtest's ASSERT macros work only in
  // functions returning void; callers wrap the call in ASSERT_TRUE themselves.
  static bool render_into(int i) {
    render::failure why;
    const bool ok = backend.render_into_slot(slot(i), why);
    EXPECT_TRUE(ok) << why;
    return ok;
  }

  // The image of the slot bound in this thread, as it stands in the
  // context's colour buffer (which for a back end that reads back is not yet
  // the slot's buffer).
  static image drawn_image(int i) {
    // Four bytes a pixel make every row a multiple of four, so GL's default pack alignment adds no
    // padding between rows.
    image pixels(common::buffer_bytes);
    glReadPixels(0, 0, common::image_width, common::image_height, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    // GL keeps an error until it is asked for, so this also catches one raised by the clear or the
    // passes before the read.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "slot " << i;
    return pixels;
  }

  // Renders slot i with the given number of passes on this thread.
  static image render(int i, int passes) {
    render::failure why;
    EXPECT_TRUE(backend.bind(slot(i), why)) << why;
    // Without the clear, a second render into the same slot would start from the first one's
    // colours and depths, and comparing the two would prove little.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    backends::render_passes(passes);
    return drawn_image(i);
  }

  static std::vector<std::unique_ptr<render::slot>> slots;
};

std::vector<std::unique_ptr<render::slot>> scene::slots;

TEST_F(scene, shows_three_lit_spheres_over_black_in_every_slot) {
  for (int i = 0; i < common::slot_count; ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    std::memset(slot(i).pixels(), 0x55, common::buffer_bytes);
    ASSERT_TRUE(render_into(i));
    const auto failures = failed_probes(buffer_reader(slot(i).pixels()), scene_probes(), tolerance);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    EXPECT_TRUE(copy_of(i) == copy_of(0)) << "slot differs from slot 0";
  }
}

TEST_F(scene, probes_reject_an_image_without_spheres) {
  // What a context that draws nothing (gl* calls landing in the wrong
  // library) leaves behind: the cleared background only.
  const image black(common::buffer_bytes, 0);
  const auto probes = scene_probes();
  const auto failures = failed_probes(buffer_reader(black.data()), probes, tolerance);
  std::size_t sphere_probes = 0;
  // Adds 1 for each probe on a sphere. On a black image exactly those must fail, while the probes
  // of the background still pass.
  for (const auto& p : probes) sphere_probes += p.on_sphere;
  // With no sphere probes the comparison below would hold as 0 == 0 and show nothing.
  ASSERT_GT(sphere_probes, 0u);
  EXPECT_EQ(failures.size(), sphere_probes) << joined(failures);
  ASSERT_FALSE(failures.empty());
  EXPECT_NE(failures[0].find("pixel ("), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("expected ("), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("observed (0, 0, 0)"), std::string::npos) << failures[0];
}

TEST_F(scene, leaves_orthographic_projection_identity_model_view_and_stack_depths) {
  render::failure why;
  ASSERT_TRUE(backend.bind(slot(1), why)) << why;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Deeper stacks and the other mode than a fresh context has.
  glMatrixMode(GL_PROJECTION);
  // Each push lands on the stack of the current mode, so both stacks end up one deeper. Projection
  // is then left current, so that render_image has to select model-view itself for the mode check
  // to pass.
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glMatrixMode(GL_PROJECTION);
  GLint projection_depth = 0, modelview_depth = 0;
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projection_depth);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelview_depth);

  backends::render_image();

  GLint mode = 0, projection_after = 0, modelview_after = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projection_after);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelview_after);
  EXPECT_EQ(mode, GL_MODELVIEW);
  EXPECT_EQ(projection_after, projection_depth);
  EXPECT_EQ(modelview_after, modelview_depth);

  GLdouble projection[16], modelview[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  // glOrtho(-2.5, 2.5, -2.5, 2.5, -10, 10), column-major.
  const GLdouble ortho[16] = {0.4, 0, 0, 0, 0, 0.4, 0, 0, 0, 0, -0.1, 0, 0, 0, 0, 1};
  // The scales are 2 / 5 = 0.4 and -2 / 20 = -0.1, and the symmetric ranges make the offsets 0.
  // Elements 0, 5, 10 and 15 are the diagonal, hence i % 5 for the identity.
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(projection[i], ortho[i], 1e-6) << "projection element " << i;
    EXPECT_NEAR(modelview[i], i % 5 == 0 ? 1.0 : 0.0, 1e-6) << "model-view element " << i;
  }
  // Undoes the two pushes, since slot 1 and its context outlive this test.
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

TEST_F(scene, twenty_passes_give_the_image_of_one) {
  const image one = render(2, 1);
  const image twenty = render(2, 20);
  EXPECT_TRUE(one == twenty) << "later passes changed pixels of the first";
  // The earlier images were read from the colour buffer, this one comes from the slot's own
  // buffer, so the check also covers how pixels reach the slot.
  ASSERT_TRUE(render_into(3));
  EXPECT_TRUE(copy_of(3) == twenty) << "render_into_slot differs from 20 passes";
}

TEST_F(scene, two_threads_at_once_render_what_a_lone_thread_renders) {
  ASSERT_TRUE(render_into(0));
  const image lone = copy_of(0);
  for (int round = 0; round < 3; ++round) {
    // Refilled each round with a different byte per slot, so a worker that draws nothing cannot
    // pass on the previous round's image.
    std::memset(slot(1).pixels(), 0x55, common::buffer_bytes);
    std::memset(slot(2).pixels(), 0xAA, common::buffer_bytes);
    bool ok1 = false, ok2 = false;
    render::failure why1, why2;
    // Each worker writes only its own flag and failure, which the main thread reads after the
    // joins, so no lock is needed.
    auto worker = [](int i, bool& ok, render::failure& why) {
      ok = backend.render_into_slot(slot(i), why);
      // The next round renders the same slot from a new thread, so the context must be released
      // before this one ends.
      backend.unbind();
    };
    // std::thread copies its arguments; std::ref makes the worker write to the variables here.
    std::thread first(worker, 1, std::ref(ok1), std::ref(why1));
    std::thread second(worker, 2, std::ref(ok2), std::ref(why2));
    first.join();
    second.join();
    // Asserted only after both joins: returning early with a joinable std::thread would terminate
    // the program.
    ASSERT_TRUE(ok1 && ok2) << why1 << why2;
    EXPECT_TRUE(copy_of(1) == lone) << "slot 1 differs, round " << round;
    EXPECT_TRUE(copy_of(2) == lone) << "slot 2 differs, round " << round;
  }
}

TEST_F(scene, stopwatch_reads_milliseconds_without_toolkit_initialisation) {
  const int first = backend.stopwatch_reading();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const int second = backend.stopwatch_reading();
  const double seconds = bench::elapsed_seconds(first, second);
  // Leaves 1 ms of slack below the sleep. The upper bound is wide because a sleep may overrun on a
  // busy machine, yet microseconds taken for milliseconds would show as about 120 s and fail.
  EXPECT_GE(seconds, 0.119);
  EXPECT_LT(seconds, 60.0) << "not milliseconds";
}

TEST_F(scene, describes_its_renderer_as_a_mesa_compatibility_context) {
  render::gl_strings strings;
  render::failure why;
  ASSERT_TRUE(backend.describe(strings, why)) << why;
  EXPECT_NE(strings.version.find("Mesa"), std::string::npos) << strings.version;
  EXPECT_NE(strings.version.find("Compatibility Profile"), std::string::npos) << strings.version;
  EXPECT_FALSE(strings.renderer.empty());
}

// ---- every scene, at several sizes ----------------------------------------------

struct scene_case {
  std::string scene;  // as --scene names it; "cube" for the mesh of cube_obj_text()
  render::image_size size;
};

void PrintTo(const scene_case& c, std::ostream* out) { *out << c.scene << " " << c.size.text(); }

std::string case_name(const ::testing::TestParamInfo<scene_case>& info) {
  return info.param.scene + "_" + info.param.size.text();
}

class every_scene : public ::testing::TestWithParam<scene_case> {
 protected:
  // The back end started for the case's scene and size, with four slots.
  void SetUp() override {
    const scene_case& c = GetParam();
    render::scene_choice choice;
    std::string why;
    if (c.scene == "cube") {
      write_file(dir_ / "cube.obj", cube_obj_text());
      ASSERT_TRUE(render::parse_scene("mesh:" + dir_ / "cube.obj", choice, why)) << why;
      choice.mesh = render::read_mesh(choice.mesh_path, why);
      ASSERT_NE(choice.mesh, nullptr) << why;
    } else {
      ASSERT_TRUE(render::parse_scene(c.scene, choice, why)) << why;
    }
    choice.size = c.size;
    backend.use_scene(choice);
    ASSERT_TRUE(backend.start(why)) << why;
    started_ = true;
    for (int i = 0; i < common::slot_count; ++i) {
      slots_.push_back(backend.create_slot(i, why));
      ASSERT_NE(slots_.back(), nullptr) << why;
    }
  }
  void TearDown() override {
    backend.unbind();
    slots_.clear();
    if (started_) backend.stop();
    backend.use_scene({});
  }

  image copy_of(int i) const {
    return image(slots_[i]->pixels(), slots_[i]->pixels() + GetParam().size.buffer_bytes());
  }

  temp_dir dir_;
  bool started_ = false;
  std::vector<std::unique_ptr<render::slot>> slots_;
};

// As the benchmark renders them: each slot's first image from this
// thread, then all four at once from a thread each. Every image must be
// the first slot's first one, and that one must show the scene.
TEST_P(every_scene, renders_the_same_correct_image_in_every_slot_and_both_phases) {
  const scene_case& c = GetParam();
  const int width = c.size.width, height = c.size.height;
  for (auto& slot : slots_) {
    std::memset(slot->pixels(), 0x55, c.size.buffer_bytes());
    render::failure why;
    ASSERT_TRUE(backend.render_into_slot(*slot, why)) << why;
  }
  backend.unbind();
  const image first = copy_of(0);
  for (int i = 1; i < common::slot_count; ++i)
    EXPECT_TRUE(copy_of(i) == first) << "slot " << i << "'s first image differs from slot 0's";

  for (auto& slot : slots_) std::memset(slot->pixels(), 0xAA, c.size.buffer_bytes());
  std::vector<std::thread> threads;
  bool ok[common::slot_count] = {};
  render::failure why[common::slot_count];
  for (int i = 0; i < common::slot_count; ++i)
    threads.emplace_back([&, i] {
      ok[i] = backend.render_into_slot(*slots_[i], why[i]);
      backend.unbind();
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < common::slot_count; ++i) {
    ASSERT_TRUE(ok[i]) << why[i];
    EXPECT_TRUE(copy_of(i) == first) << "slot " << i << " from a worker thread differs";
  }

  const scene_probe_set set = probes_of(c.scene, width, height);
  std::size_t on_object = 0;
  for (const probe& p : set.probes) on_object += p.on_sphere;
  ASSERT_GE(on_object, 5u) << "too few probes to tell the scene";
  const auto failures =
      failed_probes(sized_buffer_reader(first.data(), width), set.probes, set.tolerance);
  EXPECT_TRUE(failures.empty()) << joined(failures);

  // The probes tell an image that drew nothing, and one whose channels
  // are swapped, from the scene.
  const image black(c.size.buffer_bytes(), 0);
  EXPECT_EQ(
      failed_probes(sized_buffer_reader(black.data(), width), set.probes, set.tolerance).size(),
      on_object);
  const image swapped = red_blue_swapped(first.data(), width, height);
  EXPECT_FALSE(
      failed_probes(sized_buffer_reader(swapped.data(), width), set.probes, set.tolerance).empty());
}

// A wide and a tall image, the smallest, the default and a frame's size.
INSTANTIATE_TEST_SUITE_P(
    sizes, every_scene,
    ::testing::Values(scene_case{"spheres", {320, 200}}, scene_case{"spheres", {16, 16}},
                      scene_case{"spheres", {512, 512}}, scene_case{"shaded", {512, 512}},
                      scene_case{"shaded", {200, 320}}, scene_case{"shaded", {16, 16}},
                      scene_case{"fill", {512, 512}}, scene_case{"fill", {1920, 1080}},
                      scene_case{"fill", {16, 16}}, scene_case{"draws", {512, 512}},
                      scene_case{"draws", {128, 200}}, scene_case{"cube", {512, 512}},
                      scene_case{"cube", {300, 160}}, scene_case{"cube", {64, 64}}),
    case_name);

}  // namespace
