// The program with one of its own calls failing, and with Mesa settings that
// it must refuse: what it reports, how it ends, what it releases and what it
// leaves on disk.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "process.h"
#include "run_checked.h"

namespace {

enum reached { no_phase, single_phase, both_phases };

struct fault_case {
  const char* name;
  const char* function;  // the failing call: FAULT_FUNCTION, FAULT_CALL
  int call;
  int slot;              // FAULT_SLOT, -1 for none
  int error;             // FAULT_ERRNO, 0 for the library's default
  // The one message expected on stderr: "offscreen-bench: <what>", then
  // ": <path of slot file_slot>" if file_slot >= 0, then ": strerror(reason)"
  // if reason != 0.
  const char* what;
  int file_slot;
  int reason;
  reached phases;        // which runtime lines were printed
  std::vector<std::string> written;  // files left, all complete
  int contexts;          // contexts, and slot buffers, the program created
  int buffers;
};

std::ostream& operator<<(std::ostream& out, const fault_case& c) { return out << c.name; }

const std::vector<std::string> all_files = four_paths();

// Calls are counted from 1 over the whole run. OSMesaMakeCurrent with a slot
// counts that slot's bindings: 1 to 4 are in the single-thread phase, 5 to 8
// in the threaded one. Each file takes two fopen and two fclose calls (the
// header stream, then the pixel stream), one fprintf and 512 fwrite calls.
const fault_case fault_cases[] = {
    {"ContextOfSlot0", "OSMesaCreateContext", 1, -1, 0,
     "cannot create off-screen context for slot 0", -1, 0, no_phase, {}, 0, 0},
    {"ContextOfSlot3", "OSMesaCreateContext", 4, -1, 0,
     "cannot create off-screen context for slot 3", -1, 0, no_phase, {}, 3, 3},
    {"BufferOfSlot2", "malloc", 3, -1, ENOMEM,
     "cannot allocate the buffer of slot 2", -1, ENOMEM, no_phase, {}, 3, 2},
    {"BindingInSingleThreadPhase", "OSMesaMakeCurrent", 2, 1, 0,
     "cannot bind the context of slot 1", -1, 0, no_phase, {}, 4, 4},
    {"BindingInThreadedPhase", "OSMesaMakeCurrent", 6, 2, 0,
     "cannot bind the context of slot 2", -1, 0, single_phase, {}, 4, 4},
    {"FirstWorkerStart", "pthread_create", 1, -1, EAGAIN,
     "cannot start the worker thread of slot 0", -1, EAGAIN, single_phase, {}, 4, 4},
    {"LaterWorkerStart", "pthread_create", 7, -1, EPERM,
     "cannot start the worker thread of slot 2", -1, EPERM, single_phase, {}, 4, 4},
    {"FirstOpen", "fopen", 3, -1, EACCES, "cannot open output file", 1, EACCES,
     both_phases, {"a.ppm", "c.ppm", "d.ppm"}, 4, 4},
    {"SecondOpen", "fopen", 6, -1, EMFILE, "cannot reopen output file", 2, EMFILE,
     both_phases, {"a.ppm", "b.ppm", "d.ppm"}, 4, 4},
    {"HeaderWrite", "fprintf", 1, -1, ENOSPC, "cannot write output file", 0, ENOSPC,
     both_phases, {"b.ppm", "c.ppm", "d.ppm"}, 4, 4},
    {"PixelWrite", "fwrite", 700, -1, EIO, "cannot write output file", 1, EIO,
     both_phases, {"a.ppm", "c.ppm", "d.ppm"}, 4, 4},
    {"HeaderClose", "fclose", 5, -1, EDQUOT, "cannot write output file", 2, EDQUOT,
     both_phases, {"a.ppm", "b.ppm", "d.ppm"}, 4, 4},
    {"FinalClose", "fclose", 8, -1, ENOSPC, "cannot write output file", 3, ENOSPC,
     both_phases, {"a.ppm", "b.ppm", "c.ppm"}, 4, 4},
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class InjectedFault : public ::testing::TestWithParam<fault_case> {};

TEST_P(InjectedFault, IsReportedReleasesEverythingAndLeavesNoPartialFile) {
  const fault_case& c = GetParam();
  temp_dir dir, tally_dir;
  run_request request = bench_request(dir, all_files);
  std::vector<std::pair<std::string, std::string>> settings = {
      {"FAULT_FUNCTION", c.function}, {"FAULT_CALL", std::to_string(c.call)}};
  if (c.slot >= 0) settings.emplace_back("FAULT_SLOT", std::to_string(c.slot));
  if (c.error != 0) settings.emplace_back("FAULT_ERRNO", std::to_string(c.error));
  preload_faults(request, settings, tally_dir / "tally");

  const run_result result = run_program(request);

  ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
  EXPECT_EQ(result.exit_code, 1);
  std::string message = std::string("offscreen-bench: ") + c.what;
  if (c.file_slot >= 0) message += ": " + all_files[c.file_slot];
  if (c.reason != 0) message += std::string(": ") + std::strerror(c.reason);
  EXPECT_EQ(result.err, message + "\n");

  EXPECT_EQ(has(result.out, "Single thread runtime:"), c.phases >= single_phase)
      << result.out;
  EXPECT_EQ(has(result.out, "Multithreaded runtime:"), c.phases == both_phases)
      << result.out;
  EXPECT_EQ(has(result.out, "\nall done.\n"), c.phases == both_phases) << result.out;

  EXPECT_EQ(dir.entries(), c.written);
  for (const auto& name : c.written) {
    EXPECT_EQ(read_file(dir / name).size(), bench_file_bytes) << name;
    EXPECT_TRUE(read_file(dir / name) == read_file(dir / c.written[0])) << name;
  }

  auto tally = read_tally(tally_dir / "tally");
  ASSERT_FALSE(tally.empty()) << "the program did not reach exit()";
  EXPECT_EQ(tally["faults_injected"], 1);
  EXPECT_EQ(tally["contexts_created"], c.contexts);
  EXPECT_EQ(tally["contexts_destroyed"], c.contexts);
  EXPECT_EQ(tally["bad_destroys"], 0);
  EXPECT_EQ(tally["buffers_allocated"], c.buffers);
  EXPECT_EQ(tally["buffers_freed"], c.buffers);
  EXPECT_EQ(tally["bad_frees"], 0);
}

INSTANTIATE_TEST_SUITE_P(OwnCalls, InjectedFault, ::testing::ValuesIn(fault_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same program with the library loaded but no fault chosen: the
// library's counting sees the program's four slots and nothing of Mesa's.
TEST(InjectedFault, NoneChosenRunsAsUsualAndTalliesFourSlots) {
  temp_dir dir, tally_dir;
  run_request request = bench_request(dir, all_files);
  preload_faults(request, {}, tally_dir / "tally");
  const run_result result = run_program(request);
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.entries(), all_files);
  auto tally = read_tally(tally_dir / "tally");
  EXPECT_EQ(tally["faults_injected"], 0);
  for (const char* count : {"contexts_created", "contexts_destroyed",
                            "buffers_allocated", "buffers_freed"})
    EXPECT_EQ(tally[count], 4) << count;
  EXPECT_EQ(tally["bad_destroys"] + tally["bad_frees"], 0);
}

struct driver_case {
  const char* value;
  bool accepted;
};

std::ostream& operator<<(std::ostream& out, const driver_case& c) {
  return out << '"' << c.value << '"';
}

// Mesa 22.3's off-screen library has llvmpipe and softpipe. Any other name,
// however close, makes OSMesaCreateContext dereference a null screen; an
// empty value is Mesa's default, as if unset.
const driver_case driver_cases[] = {
    {"bogus", false},    {"swrast", false},   {"zink", false},
    {"LLVMPIPE", false}, {"llvmpipe ", false}, {"llvmpipe", true},
    {"softpipe", true},  {"", true},
};

class MesaDriverSetting : public ::testing::TestWithParam<driver_case> {};

TEST_P(MesaDriverSetting, IsRefusedBeforeAnyContextUnlessTheLibraryHasIt) {
  const driver_case& c = GetParam();
  temp_dir dir, tally_dir;
  run_request request = bench_request(dir, {"a.ppm"});
  preload_faults(request, {}, tally_dir / "tally");
  request.set.emplace_back("GALLIUM_DRIVER", c.value);

  const run_result result = run_program(request);

  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  auto tally = read_tally(tally_dir / "tally");
  if (c.accepted) {
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(has(result.out, "\nall done.\n")) << result.out;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.ppm"});
    EXPECT_EQ(tally["contexts_created"], 4);
    EXPECT_EQ(tally["contexts_destroyed"], 4);
  } else {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, std::string("offscreen-bench: GALLIUM_DRIVER=") + c.value +
                              ": not a driver of the off-screen library (use "
                              "llvmpipe or softpipe, or leave it unset)\n");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(dir.entries().empty());
    ASSERT_FALSE(tally.empty());
    EXPECT_EQ(tally["contexts_created"], 0);
    EXPECT_EQ(tally["buffers_allocated"], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, MesaDriverSetting, ::testing::ValuesIn(driver_cases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.value; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p))
                                         ? *p
                                         : '_';
                           return name.empty() ? std::string("Empty") : name;
                         });

}  // namespace
