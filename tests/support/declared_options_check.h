// What holds for every command's declared options, checked on each
// command's own: every option reaches the option loop, --help and the usage
// line, and every one that may be given once is refused the second time,
// under each of its names.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/declared_options.h"

namespace test_support {

// The complaint of a command line ("" when it is taken).
using command_line_error = std::function<std::string(const std::vector<std::string>& args)>;

// samples: a value that the command takes, for each option that takes
// one; an option without a sample is a failure, so that one added later
// is checked too.
inline void expect_declarations_hold(const cli::declared_options& declared, const std::string& help,
                                     const std::string& usage, const command_line_error& error_of,
                                     const std::map<std::string, std::string>& samples) {
  for (const cli::option_help& entry : declared.help_list()) {
    EXPECT_NE(help.find("\n  " + entry.option), std::string::npos) << entry.option;
    EXPECT_NE(help.find(entry.meaning.substr(0, entry.meaning.find('\n'))), std::string::npos)
        << entry.option;
  }
  for (const cli::option_declaration& o : declared.list()) {
    const std::string name = "--" + o.long_name;
    SCOPED_TRACE(name);
    if (o.usage != cli::usage_place::unnamed) {
      const std::string written = o.short_name != 0 ? std::string("[-") + o.short_name : name;
      EXPECT_NE(usage.find(written), std::string::npos) << usage;
    }
    std::string sample;
    if (o.argument == cli::takes::value) {
      const auto found = samples.find(o.long_name);
      if (found == samples.end()) {
        ADD_FAILURE() << "no sample value for " << name;
        continue;
      }
      sample = found->second;
    }
    const std::string given = sample.empty() ? name : name + "=" + sample;
    const std::string alone = error_of({given});
    for (const char* refused : {"unknown option", "needs a value", "takes no value"})
      EXPECT_EQ(alone.find(refused), std::string::npos) << alone;
    for (const std::string& alias : o.aliases)
      EXPECT_EQ(error_of({"--" + alias + (sample.empty() ? "" : "=" + sample)}).find("unknown"),
                std::string::npos);
    const std::string twice = "option '" + name + "' given twice";
    if (o.repeats != cli::again::refused) {
      // Its own check may refuse the same value twice, in its own words.
      EXPECT_NE(error_of({given, given}), twice);
      continue;
    }
    EXPECT_EQ(error_of({given, given}), twice);
    if (o.short_name != 0) {
      const std::string short_name = std::string("-") + o.short_name;
      std::vector<std::string> args = {short_name};
      if (!sample.empty()) args.push_back(sample);
      args.push_back(given);
      EXPECT_EQ(error_of(args), twice);
      EXPECT_EQ(error_of({given, short_name + sample}), twice);
    }
  }
}

}  // namespace test_support
