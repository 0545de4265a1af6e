// The scene as rendered into real render slots.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "probes.h"
#include "render/scene.h"
#include "render/slots.h"

namespace {

// Renders the scene into slots and checks the pixels left in their buffers, against expected probe
// colours or byte for byte against another rendering. The slots are created once for the suite and
// released at its end, so the tests share the buffers and contexts: each renders into a slot
// before reading it. Tests that call GL directly bind a slot on their own thread first.
constexpr int tolerance = 12;

class Scene : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_toolkit_error_handler();
    ASSERT_TRUE(create_slots());
  }
  static void TearDownTestSuite() {
    for (int i = 0; i < slot_count; ++i) release_slot(i);
  }

  // The result owns its bytes, so an image taken from a slot survives the next rendering into that
  // slot.
  static std::vector<unsigned char> copy_of(int slot) {
    return std::vector<unsigned char>(buffers[slot], buffers[slot] + buffer_bytes);
  }

  // Renders slot i with the given number of passes on this thread.
  static std::vector<unsigned char> render(int slot, int passes) {
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; after a failed bind the rendering still goes on.
    EXPECT_TRUE(bind_slot(slot));
    // One test renders twice into slot 2, so colour and depth of the first image must not reach
    // the second.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    render_passes(passes);
    return copy_of(slot);
  }
};

TEST_F(Scene, ShowsThreeLitSpheresOverBlack) {
  ASSERT_TRUE(render_into_slot(0));
  const auto failures =
      failed_probes(buffer_reader(buffers[0]), scene_probes(), tolerance);
  EXPECT_TRUE(failures.empty()) << joined(failures);
}

TEST_F(Scene, ProbesRejectAnImageWithoutSpheres) {
  // What a context that draws nothing (gl* calls landing in the wrong
  // library) leaves behind: the cleared background only.
  const std::vector<unsigned char> black(buffer_bytes, 0);
  const auto probes = scene_probes();
  const auto failures = failed_probes(buffer_reader(black.data()), probes, tolerance);
  std::size_t sphere_probes = 0;
  // Each probe on a sphere adds one. Against black these are the ones that should fail, while
  // background probes pass; the check for more than zero keeps the comparison from holding
  // trivially.
  for (const auto& p : probes) sphere_probes += p.on_sphere;
  ASSERT_GT(sphere_probes, 0u);
  EXPECT_EQ(failures.size(), sphere_probes) << joined(failures);
  ASSERT_FALSE(failures.empty());
  EXPECT_NE(failures[0].find("pixel ("), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("expected ("), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("observed (0, 0, 0)"), std::string::npos) << failures[0];
}

TEST_F(Scene, LeavesOrthographicProjectionIdentityModelViewAndStackDepths) {
  ASSERT_TRUE(bind_slot(1));
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Deeper stacks and the other mode than a fresh context has.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // Left in projection mode, so the later check for GL_MODELVIEW passes only if render_image
  // switches the mode itself.
  glMatrixMode(GL_PROJECTION);
  GLint projection_depth = 0, modelview_depth = 0;
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projection_depth);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelview_depth);

  render_image();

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
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(projection[i], ortho[i], 1e-6) << "projection element " << i;
    EXPECT_NEAR(modelview[i], i % 5 == 0 ? 1.0 : 0.0, 1e-6) << "model-view element " << i;
  }
  // Undoes the two pushes, one stack at a time, because the context of slot 1 outlives this test.
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

TEST_F(Scene, TwentyPassesGiveTheImageOfOne) {
  const auto one = render(2, 1);
  const auto twenty = render(2, 20);
  EXPECT_TRUE(one == twenty) << "later passes changed pixels of the first";
  ASSERT_TRUE(render_into_slot(3));
  EXPECT_TRUE(copy_of(3) == twenty) << "render_into_slot differs from 20 passes";
}

TEST_F(Scene, TwoThreadsAtOnceRenderWhatALoneThreadRenders) {
  ASSERT_TRUE(render_into_slot(0));
  const auto lone = copy_of(0);
  for (int round = 0; round < 3; ++round) {
    // After the first round both buffers already hold the right image. Filling them with two
    // different patterns means a thread that draws nothing cannot pass on old pixels.
    std::memset(buffers[1], 0x55, buffer_bytes);
    std::memset(buffers[2], 0xAA, buffer_bytes);
    bool ok1 = false, ok2 = false;
    std::thread first([&] { ok1 = render_into_slot(1); });
    std::thread second([&] { ok2 = render_into_slot(2); });
    first.join();
    second.join();
    // Each thread writes only its own flag, and both are read after the joins.
    ASSERT_TRUE(ok1 && ok2);
    EXPECT_TRUE(copy_of(1) == lone) << "slot 1 differs, round " << round;
    EXPECT_TRUE(copy_of(2) == lone) << "slot 2 differs, round " << round;
  }
}

}  // namespace
