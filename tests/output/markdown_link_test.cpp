// The Markdown's link to the SVG: by name beside it, by an absolute or a
// relative path elsewhere, from where each file is really written, and none
// to what a link cannot reach later.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "output/markdown_link.h"
#include "process.h"

namespace {

using output::link_form;
using output::markdown_link;

class markdown_links : public ::testing::Test {
 protected:
  void SetUp() override {
    char* real = realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    root = real;
    std::free(real);
    for (const char* sub : {"sub dir", "other", "other/deep"})
      ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0) << sub;
  }

  temp_dir dir;
  std::string root;  // dir without any link in its path
};

TEST_F(markdown_links, names_the_svg_from_where_the_markdown_is) {
  ASSERT_EQ(symlink("other/deep/r.md", (dir / "to-deep.md").c_str()), 0);
  ASSERT_EQ(symlink("sub dir/c (1).svg", (dir / "to-sub.svg").c_str()), 0);
  const struct {
    const char* what;
    std::string markdown, svg;
    std::string absolute, relative;
  } cases[] = {
      {"side by side", dir / "r.md", dir / "c.svg", "c.svg", "c.svg"},
      {"spelt two ways", dir / "r.md", dir / "other/../c.svg", "c.svg", "c.svg"},
      {"below, with characters a link must not hold", dir / "r.md", dir / "sub dir/c (1).svg",
       root + "/sub%20dir/c%20%281%29.svg", "sub%20dir/c%20%281%29.svg"},
      // Nor HTML, a control character or a byte beyond ASCII.
      {"below, with HTML and control characters", dir / "r.md", dir / "sub dir/<i>&\x1b]\"é.svg",
       root + "/sub%20dir/%3Ci%3E%26%1B%5D%22%C3%A9.svg",
       "sub%20dir/%3Ci%3E%26%1B%5D%22%C3%A9.svg"},
      {"above", dir / "other/deep/r.md", dir / "c.svg", root + "/c.svg", "../../c.svg"},
      // The Markdown is written into other/deep: the link starts there.
      {"through a link to the markdown", dir / "to-deep.md", dir / "c.svg", root + "/c.svg",
       "../../c.svg"},
      {"through a link to the svg", dir / "r.md", dir / "to-sub.svg",
       root + "/sub%20dir/c%20%281%29.svg", "sub%20dir/c%20%281%29.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(markdown_link(c.markdown, c.svg, link_form::absolute), c.absolute);
    EXPECT_EQ(markdown_link(c.markdown, c.svg, link_form::relative), c.relative);
  }
}

TEST_F(markdown_links, none_to_what_a_link_cannot_reach) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo", (dir / "to-fifo").c_str()), 0);
  for (const std::string& svg : {dir / "fifo", dir / "to-fifo", dir / "missing/c.svg"}) {
    SCOPED_TRACE(svg);
    for (link_form form : {link_form::absolute, link_form::relative})
      EXPECT_EQ(markdown_link(dir / "r.md", svg, form), "");
  }

  // An SVG written through a descriptor of the caller's goes among what
  // else that descriptor writes: by the descriptor's name or by the file's.
  const int fd = open((dir / "log.svg").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const bool none_closed[3] = {false, false, false};
  const output::given_descriptors given = output::given_descriptors::read(none_closed);
  for (const std::string& svg : {"/proc/self/fd/" + std::to_string(fd), dir / "log.svg"}) {
    SCOPED_TRACE(svg);
    EXPECT_EQ(markdown_link(dir / "r.md", svg, link_form::relative, given), "");
  }
  EXPECT_EQ(markdown_link(dir / "r.md", dir / "log.svg", link_form::relative), "log.svg")
      << "with no descriptor given, it is a file like any other";
  close(fd);
}

}  // namespace
