// Configuration settings as the commands read them from their command lines,
// and the labels under which they show them again.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/configuration_settings.h"

namespace {

using settings::configuration_settings;
using settings::parse_env_option;
using settings::parse_settings;
using settings::read_workload_option;

// Checks the text form of a configuration in both directions: parse_settings splits a line of
// items into fields, and label() writes the fields as a line that must parse to the same
// configuration. Tables pair readable texts with their fields and labels, and refused texts with
// the whole message. The other tests cover same_as, the shorter labels, and parse_env_option and
// read_workload_option, which take one value without unescaping it. The back ends listed here are
// handed to each parse_settings call, and their order shows in the message for an unknown one.
const std::vector<std::string> backends = {"osmesa", "egl"};

// The label has a fixed order whatever the order of the text: back end, device, bench, then the
// variables as they were given. Runs of blanks and tabs between items shrink to one blank. Only
// the first '=' splits an item, so C=x=y sets C to 'x=y', and a backslash takes the next character
// literally, be it a blank, a line break or another backslash.
TEST(configuration_settings, reads_back_end_and_settings_and_gives_its_label_back) {
  struct {
    std::string text;
    std::optional<std::string> backend;
    std::vector<process::env_setting> settings;
    std::string label;
    std::optional<std::string> device;
    std::optional<std::string> bench;
  } const cases[] = {
      {"LP_NUM_THREADS=1",
       std::nullopt,
       {{"LP_NUM_THREADS", "1"}},
       "LP_NUM_THREADS=1",
       std::nullopt,
       std::nullopt},
      {"backend=egl", "egl", {}, "backend=egl", std::nullopt, std::nullopt},
      {"  GALLIUM_DRIVER=softpipe \t backend=osmesa  A=",
       "osmesa",
       {{"GALLIUM_DRIVER", "softpipe"}, {"A", ""}},
       "backend=osmesa GALLIUM_DRIVER=softpipe A=",
       std::nullopt,
       std::nullopt},
      {"A=two\\ words B=back\\\\slash C=x=y",
       std::nullopt,
       {{"A", "two words"}, {"B", "back\\slash"}, {"C", "x=y"}},
       "A=two\\ words B=back\\\\slash C=x=y",
       std::nullopt,
       std::nullopt},
      {"A=line\\\nbreak",
       std::nullopt,
       {{"A", "line\nbreak"}},
       "A=line\\\nbreak",
       std::nullopt,
       std::nullopt},
      // The device comes after the back end in the label, wherever it was.
      {"A=1 device=software backend=egl",
       "egl",
       {{"A", "1"}},
       "backend=egl device=software A=1",
       "software",
       std::nullopt},
      {"device=/dev/dri/by\\ path/x",
       std::nullopt,
       {},
       "device=/dev/dri/by\\ path/x",
       "/dev/dri/by path/x",
       std::nullopt},
      {"device=0", std::nullopt, {}, "device=0", "0", std::nullopt},
      // The bench comes after the device, its path escaped as a value is.
      {"A=1 bench=/ci/head\\ build/offscreen-bench backend=egl",
       "egl",
       {{"A", "1"}},
       "backend=egl bench=/ci/head\\ build/offscreen-bench A=1",
       std::nullopt,
       "/ci/head build/offscreen-bench"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_settings(c.text, backends);
    // A text that fails to parse ends the whole test, not just its row, since the fields compared
    // below would mean nothing.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.value.backend, c.backend);
    // Compared in order, so the variables must be kept as given, and 'A=' must stay as a variable
    // with an empty value rather than be dropped.
    EXPECT_EQ(parsed.value.environment, c.settings);
    EXPECT_EQ(parsed.value.device, c.device);
    EXPECT_EQ(parsed.value.bench, c.bench);
    EXPECT_EQ(parsed.value.label(), c.label);
    // The label reads back as the same configuration.
    const auto again = parse_settings(parsed.value.label(), backends);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_TRUE(again.value.same_as(parsed.value));
  }
}

// A device clashes with a named osmesa whichever of the two comes first, so the outcome must not
// depend on the order of the items. A device with no back end named is accepted by the parser, as
// the test above shows; first_conflict deals with it once the back ends are known. '=x' has its
// '=' and so fails on the empty name, while 'softpipe' fails for having no '=' at all.
TEST(configuration_settings, refuses_what_it_cannot_read) {
  struct {
    std::string text, error;
  } const cases[] = {
      {"", "it sets nothing (use NAME=VALUE, backend=NAME or device=DEVICE)"},
      {"   ", "it sets nothing (use NAME=VALUE, backend=NAME or device=DEVICE)"},
      {"softpipe", "'softpipe' is not NAME=VALUE, backend=NAME or device=DEVICE"},
      {"device=", "'device=' names no device (use device=INDEX, device=/dev/dri/NODE or "
                  "device=software)"},
      {"device=gpu0", "'device=gpu0' is not an EGL device index, a DRM node path or "
                      "'software'"},
      {"device=-1", "'device=-1' is not an EGL device index, a DRM node path or 'software'"},
      {"device=0 device=1", "the device is given twice"},
      {"backend=osmesa device=0", "'device=0' is for the egl back end, not osmesa"},
      {"device=software backend=osmesa A=1",
       "'device=software' is for the egl back end, not osmesa"},
      {"backend=vulkan", "unknown back end 'vulkan' (built: osmesa, egl)"},
      {"backend=egl backend=osmesa", "the back end is given twice"},
      {"A=1 A=2", "variable A given twice"},
      {"bench=", "'bench=' names no program (use bench=PATH)"},
      {"bench=a bench=b", "the bench is given twice"},
      {"1A=x", "invalid variable name in '1A=x' (letters, digits and '_', not starting "
               "with a digit)"},
      {"=x", "invalid variable name in '=x' (letters, digits and '_', not starting with a "
             "digit)"},
      {"A=x\\", "a backslash at the end escapes nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_settings(c.text, backends);
    EXPECT_FALSE(parsed.ok);
    // The text is quoted as it was given, blanks included, and the whole message is compared, so a
    // change of wording has to be made here too.
    EXPECT_EQ(parsed.error, "invalid configuration '" + c.text + "': " + c.error);
  }
}

TEST(configuration_settings, env_option_takes_the_value_as_it_is) {
  const auto parsed = parse_env_option("A=x\\ y z");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.value.environment, (std::vector<process::env_setting>{{"A", "x\\ y z"}}));
  EXPECT_EQ(parsed.value.label(), "A=x\\\\\\ y\\ z");
  EXPECT_EQ(parse_env_option("novalue").error, "invalid --env 'novalue' (use NAME=VALUE)");
}

TEST(configuration_settings, same_changes_in_any_order_are_the_same_configuration) {
  const auto a = parse_settings("A=1 B=2 backend=egl", backends).value;
  const auto b = parse_settings("backend=egl B=2 A=1", backends).value;
  const auto c = parse_settings("A=1 B=2", backends).value;
  const auto d = parse_settings("A=1 B=3 backend=egl", backends).value;
  EXPECT_TRUE(a.same_as(b));
  // Leaving out the back end makes another configuration, even with equal variables; so does one
  // different value, as in d.
  EXPECT_FALSE(a.same_as(c));
  EXPECT_FALSE(a.same_as(d));
  EXPECT_TRUE(configuration_settings{}.same_as(configuration_settings{}));
  // A device is part of what runs: one by index and one by name may be the
  // same device, but they are asked for as different configurations.
  const auto on_0 = parse_settings("backend=egl device=0 A=1", backends).value;
  const auto on_software = parse_settings("A=1 device=software backend=egl", backends).value;
  EXPECT_FALSE(on_0.same_as(on_software));
  EXPECT_FALSE(on_0.same_as(parse_settings("backend=egl A=1", backends).value));
  EXPECT_TRUE(
      on_software.same_as(parse_settings("backend=egl device=software A=1", backends).value));
  // The first label drops the back end alone and keeps the device; the second keeps nothing but
  // the variables.
  EXPECT_EQ(on_software.label_without_backend(), "device=software A=1");
  EXPECT_EQ(on_software.environment_label(), "A=1");
  // Two builds are two configurations, and a bench alone is a change.
  const auto head = parse_settings("bench=/ci/head/offscreen-bench", backends).value;
  EXPECT_FALSE(head.unchanged());
  EXPECT_FALSE(head.same_as(parse_settings("bench=/ci/base/offscreen-bench", backends).value));
  EXPECT_FALSE(head.same_as(configuration_settings{}));
  EXPECT_EQ(head.label_without_backend(), "bench=/ci/head/offscreen-bench");
}

// The scene and the size: read as the benchmark reads --scene and --size,
// shown after the device, and the defaults spelt out are the defaults, so
// that an export made before scenes matches a configuration that names the
// spheres at 512x512.
TEST(configuration_settings, scene_and_size_are_settings_and_their_defaults_are_none) {
  // The label shows only what was asked for, while the drawn scene and size fill the gaps with the
  // defaults: 'size=064x0064' has no scene in its label but draws the spheres. Scene and size
  // stand after the device and before the variables.
  struct {
    std::string text, label, scene, size;  // scene and size as drawn
  } const cases[] = {
      {"size=1920x1080 scene=fill A=1", "scene=fill size=1920x1080 A=1", "fill", "1920x1080"},
      {"scene=mesh:my\\ model.obj", "scene=mesh:my\\ model.obj", "mesh:my model.obj", "512x512"},
      {"scene=draws backend=egl device=0", "backend=egl device=0 scene=draws", "draws", "512x512"},
      // Leading zeros are the same size, and shown without them.
      {"size=064x0064", "size=64x64", "spheres", "64x64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_settings(c.text, backends);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.value.label(), c.label);
    EXPECT_EQ(parsed.value.scene_drawn(), c.scene);
    EXPECT_EQ(parsed.value.size_drawn(), c.size);
    const auto again = parse_settings(parsed.value.label(), backends);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_TRUE(again.value.same_as(parsed.value));
  }
  // same_as goes by what is drawn and unchanged() by whether anything was given, so this one
  // equals the empty configuration and still is not unchanged. Neither can stand in for the other.
  const auto defaults = parse_settings("scene=spheres size=512x512", backends).value;
  EXPECT_TRUE(defaults.same_as(configuration_settings{}));
  EXPECT_FALSE(defaults.unchanged()) << "it was asked for, and is shown";
  EXPECT_FALSE(parse_settings("scene=fill", backends).value.same_as(configuration_settings{}));
  // Both sizes have 131,072 pixels; width and height must be compared separately.
  EXPECT_FALSE(parse_settings("size=512x256", backends)
                   .value.same_as(parse_settings("size=256x512", backends).value));
  // Four bytes a pixel, here 1,228,800. The unsigned first factor makes the whole product
  // unsigned.
  EXPECT_EQ(parse_settings("size=640x480", backends).value.size_in_pixels().buffer_bytes(),
            640u * 480 * 4);

  // Shared by the malformed and the out-of-bounds message. An empty size counts as malformed,
  // whereas an empty scene has a message of its own, and 8x8 is well formed but below 16. A second
  // scene or size is refused even if it equals the first.
  const std::string bounds = " (WxH, each side 16 to 8192, such as 1920x1080)";
  struct {
    std::string text, error;
  } const refused[] = {
      {"scene=", "'scene=' names no scene (spheres, shaded, fill, draws, mesh:FILE)"},
      {"scene=cubes", "unknown scene 'cubes' (spheres, shaded, fill, draws, mesh:FILE)"},
      {"scene=mesh:", "'mesh:' needs a file (mesh:FILE)"},
      {"scene=fill scene=fill", "the scene is given twice"},
      {"size=", "malformed size ''" + bounds},
      {"size=8x8", "size '8x8' out of bounds" + bounds},
      {"size=64x64 size=64x64", "the size is given twice"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_settings(c.text, backends);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, "invalid configuration '" + c.text + "': " + c.error);
  }
}

// --scene and --size of the report and the scaling command: the value read
// as the items read it, the option named in what is wrong with it.
TEST(configuration_settings, scene_and_size_options_name_the_option) {
  // An empty error marks a value that is accepted. The value is taken raw, so 'mesh:a b.obj' needs
  // no backslash here, unlike in a configuration, but a size still loses its leading zeros: 064x48
  // is kept as 64x48. 8193 is one above the largest side.
  struct {
    std::string option, given, value, error;  // value as kept
  } const cases[] = {
      {"--scene", "fill", "fill", ""},
      {"--scene", "mesh:a b.obj", "mesh:a b.obj", ""},
      {"--size", "064x48", "64x48", ""},
      {"--scene", "cube", "",
       "option '--scene': unknown scene 'cube' (spheres, shaded, fill, draws, mesh:FILE)"},
      {"--scene", "", "",
       "option '--scene' needs a value (spheres, shaded, fill, draws, mesh:FILE)"},
      {"--scene", "mesh:", "", "option '--scene': 'mesh:' needs a file (mesh:FILE)"},
      {"--size", "512", "",
       "option '--size': malformed size '512' (WxH, each side 16 to 8192, such as 1920x1080)"},
      {"--size", "8193x16", "",
       "option '--size': size '8193x16' out of bounds (WxH, each side 16 to 8192, such as "
       "1920x1080)"},
      {"--size", "", "", "option '--size' needs a value (WxH)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + " '" + c.given + "'");
    // A new optional for each row, so that nothing kept from an earlier row can show up in a
    // refused one.
    std::optional<std::string> value;
    EXPECT_EQ(read_workload_option(c.option, c.given, value), c.error);
    // A refused value must leave nothing behind; value_or does not tell an unset value from an
    // empty one.
    EXPECT_EQ(value.value_or(""), c.value);
  }
}

}  // namespace
