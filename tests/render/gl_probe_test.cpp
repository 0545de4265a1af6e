// The lines in which a child tells its parent what a context said and
// which device it rendered on: read back exactly as written, and anything
// else refused, since the parent trusts no child's output.
#include <gtest/gtest.h>

#include <string>

#include "render/gl_probe.h"

namespace {

using render::probe_report;

TEST(gl_probe, reads_back_what_it_wrote_and_nothing_else) {
  probe_report gpu;
  gpu.gl = {"4.6 (Compatibility Profile) Mesa 26.2.6", "AMD Radeon (radeonsi)"};
  render::device_description d;
  d.index = 12;
  d.primary_node = "/dev/dri/card1";
  d.render_node = "/dev/dri/render D129";  // a space is kept
  d.pci_bus = "0000:65:00.0";
  gpu.device = d;
  probe_report cpu;
  cpu.gl = {"4.5 (Compatibility Profile) Mesa 22.3.6", "llvmpipe (LLVM 15.0.6, 256 bits)"};
  render::device_description software;
  software.software = true;
  cpu.device = software;
  probe_report platform;
  platform.gl = cpu.gl;

  for (const probe_report& written : {gpu, cpu, platform}) {
    SCOPED_TRACE(written.gl.renderer);
    const std::string text = render::probe_lines(written) + "what follows";
    probe_report read;
    std::size_t rest = 0;
    ASSERT_TRUE(render::read_probe_lines(text, read, rest));
    EXPECT_EQ(text.substr(rest), "what follows");
    EXPECT_EQ(read.gl.version, written.gl.version);
    EXPECT_EQ(read.gl.renderer, written.gl.renderer);
    ASSERT_EQ(read.device.has_value(), written.device.has_value());
    if (!written.device) continue;
    EXPECT_EQ(read.device->index, written.device->index);
    EXPECT_EQ(read.device->software, written.device->software);
    EXPECT_EQ(read.device->primary_node, written.device->primary_node);
    EXPECT_EQ(read.device->render_node, written.device->render_node);
    EXPECT_EQ(read.device->pci_bus, written.device->pci_bus);
  }
  EXPECT_EQ(render::probe_lines(cpu),
            std::string("4.5 (Compatibility Profile) Mesa 22.3.6\n") +
                "llvmpipe (LLVM 15.0.6, 256 bits)\n0\tsoftware\t-\t-\t-\n");

  const char* const refused[] = {
      "",
      "4.5\nllvmpipe\n",                     // no device line
      "4.5\nllvmpipe\n-",                    // not ended
      "4.5\nllvmpipe\n0\tsoftware\t-\t-\n",  // a field short
      "4.5\nllvmpipe\n0\tsoftware\t-\t-\t-\t-\n",
      "4.5\nllvmpipe\nx\tsoftware\t-\t-\t-\n",  // not an index
      "4.5\nllvmpipe\n-1\tsoftware\t-\t-\t-\n",
      "4.5\nllvmpipe\n\tsoftware\t-\t-\t-\n",
      "4.5\nllvmpipe\n1234567890123456789\thardware\t-\t-\t-\n",  // beyond any list
      "4.5\nllvmpipe\n0\tSoftware\t-\t-\t-\n",
      "4.5\nllvmpipe\n0 software - - -\n",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    probe_report read;
    read.gl.renderer = "untouched";
    std::size_t rest = 7;
    EXPECT_FALSE(render::read_probe_lines(text, read, rest));
    EXPECT_EQ(read.gl.renderer, "untouched");
    EXPECT_EQ(rest, 7u);
  }
}

}  // namespace
