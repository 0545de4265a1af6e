// The program with one of its own calls failing, and with Mesa settings that
// it must refuse: what it reports, how it ends, what it releases and what it
// leaves on disk.
#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "backends.h"
#include "process.h"
#include "run_checked.h"
#include "text.h"

namespace {

enum reached { no_phase, single_phase, both_phases };

// The error codes that the EGL and GL failures below leave, as the EGL and
// OpenGL registries number them (the headers may not be installed).
constexpr int egl_not_initialized = 0x3001, egl_bad_access = 0x3002, egl_bad_alloc = 0x3003,
              egl_bad_match = 0x3009, egl_bad_parameter = 0x300c;
constexpr int gl_invalid_operation = 0x0502;

struct fault_case {
  const char* name;
  const char* backend;   // the back end it applies to, or "" for every one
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
  int times = 1;         // FAULT_TIMES: how many calls fail from that one on
  std::vector<std::string> options = {};  // ahead of the four paths
};

const std::vector<std::string> all_files = four_paths();

// Calls are counted from 1 over the whole run. A binding with a slot counts
// that slot's bindings: with OSMesa 1 to 4 are in the single-thread phase and
// 5 to 8 in the threaded one; with EGL, the first binding sets up the slot's
// framebuffer, then 2 to 5 and 6 to 9. A read-back with a slot counts that
// slot's images, 1 to 4 and 5 to 8. Each file takes one mkostemp (its
// temporary file), one write, one fsync, one close and one rename.
const fault_case fault_cases[] = {
    {"ContextOfSlot0", "osmesa", "OSMesaCreateContext", 1, -1, 0,
     "cannot create off-screen context for slot 0", -1, 0, no_phase, {}, 0, 0},
    {"ContextOfSlot3", "osmesa", "OSMesaCreateContext", 4, -1, 0,
     "cannot create off-screen context for slot 3", -1, 0, no_phase, {}, 3, 3},
    {"BindingInSingleThreadPhase", "osmesa", "OSMesaMakeCurrent", 2, 1, 0,
     "cannot bind the context of slot 1", -1, 0, no_phase, {}, 4, 4},
    {"BindingInThreadedPhase", "osmesa", "OSMesaMakeCurrent", 6, 2, 0,
     "cannot bind the context of slot 2", -1, 0, single_phase, {}, 4, 4},
    // --verbose binds slot 0 before the phases to ask its context what
    // renders, and the run ends there when it cannot.
    {"VerboseBindingOfSlot0", "osmesa", "OSMesaMakeCurrent", 1, 0, 0,
     "cannot read GL_RENDERER and GL_VERSION of slot 0: cannot bind the context of slot 0",
     -1, 0, no_phase, {}, 4, 4, 1, {"--verbose"}},

    // The EGL back end looks for a second kind of display when the first
    // fails: both attempts fail.
    {"NoDisplay", "egl", "eglGetPlatformDisplay", 1, -1, 0,
     "cannot get an EGL display for off-screen rendering (neither Mesa's surfaceless "
     "platform nor its software device is there)", -1, 0, no_phase, {}, 0, 0, 2},
    {"Initialise", "egl", "eglInitialize", 1, -1, egl_not_initialized,
     "cannot initialise EGL on the surfaceless platform: EGL_NOT_INITIALIZED (0x3001)",
     -1, 0, no_phase, {}, 0, 0},
    {"ClientApi", "egl", "eglBindAPI", 1, -1, egl_bad_parameter,
     "cannot choose OpenGL as the EGL client API: EGL_BAD_PARAMETER (0x300c)", -1, 0,
     no_phase, {}, 0, 0},
    {"ContextOfSlot0", "egl", "eglCreateContext", 1, -1, egl_bad_alloc,
     "cannot create off-screen context for slot 0: EGL_BAD_ALLOC (0x3003)", -1, 0,
     no_phase, {}, 0, 0},
    {"ContextOfSlot3", "egl", "eglCreateContext", 4, -1, egl_bad_match,
     "cannot create off-screen context for slot 3: EGL_BAD_MATCH (0x3009)", -1, 0,
     no_phase, {}, 3, 3},
    {"FramebufferOfSlot2", "egl", "glCheckFramebufferStatus", 3, -1, 0,
     "cannot set up the framebuffer of slot 2: GL_FRAMEBUFFER_UNSUPPORTED (0x8cdd)", -1,
     0, no_phase, {}, 3, 3},
    {"BindingWhileCreatingSlot1", "egl", "eglMakeCurrent", 1, 1, egl_bad_alloc,
     "cannot bind the context of slot 1: EGL_BAD_ALLOC (0x3003)", -1, 0, no_phase, {}, 2,
     2},
    {"BindingInSingleThreadPhase", "egl", "eglMakeCurrent", 3, 1, egl_bad_access,
     "cannot bind the context of slot 1: EGL_BAD_ACCESS (0x3002)", -1, 0, no_phase, {},
     4, 4},
    {"BindingInThreadedPhase", "egl", "eglMakeCurrent", 7, 2, egl_bad_access,
     "cannot bind the context of slot 2: EGL_BAD_ACCESS (0x3002)", -1, 0, single_phase,
     {}, 4, 4},
    {"VerboseBindingOfSlot0", "egl", "eglMakeCurrent", 2, 0, egl_bad_access,
     "cannot read GL_RENDERER and GL_VERSION of slot 0: cannot bind the context of slot 0: "
     "EGL_BAD_ACCESS (0x3002)", -1, 0, no_phase, {}, 4, 4, 1, {"--verbose"}},
    {"ReadBackInSingleThreadPhase", "egl", "glReadPixels", 2, 1, 0,
     "cannot read back the image of slot 1: GL_OUT_OF_MEMORY (0x0505)", -1, 0, no_phase,
     {}, 4, 4},
    {"ReadBackInThreadedPhase", "egl", "glReadPixels", 5, 3, gl_invalid_operation,
     "cannot read back the image of slot 3: GL_INVALID_OPERATION (0x0502)", -1, 0,
     single_phase, {}, 4, 4},

    {"BufferOfSlot2", "", "malloc", 3, -1, ENOMEM,
     "cannot allocate the buffer of slot 2", -1, ENOMEM, no_phase, {}, 3, 2},
    {"FirstWorkerStart", "", "pthread_create", 1, -1, EAGAIN,
     "cannot start the worker thread of slot 0", -1, EAGAIN, single_phase, {}, 4, 4},
    {"LaterWorkerStart", "", "pthread_create", 7, -1, EPERM,
     "cannot start the worker thread of slot 2", -1, EPERM, single_phase, {}, 4, 4},
    {"Open", "", "mkostemp", 2, -1, EACCES, "cannot open output file", 1, EACCES,
     both_phases, {"a.ppm", "c.ppm", "d.ppm"}, 4, 4},
    {"Write", "", "write", 1, -1, ENOSPC, "cannot write output file", 0, ENOSPC,
     both_phases, {"b.ppm", "c.ppm", "d.ppm"}, 4, 4},
    {"Sync", "", "fsync", 2, -1, EIO, "cannot write output file", 1, EIO, both_phases,
     {"a.ppm", "c.ppm", "d.ppm"}, 4, 4},
    {"CloseOfThirdFile", "", "close", 3, -1, EDQUOT, "cannot write output file", 2,
     EDQUOT, both_phases, {"a.ppm", "b.ppm", "d.ppm"}, 4, 4},
    {"RenameOfLastFile", "", "rename", 4, -1, EROFS, "cannot write output file", 3,
     EROFS, both_phases, {"a.ppm", "b.ppm", "c.ppm"}, 4, 4},
};

// The benchmark with four paths on the given back end, under the fault
// library with the given settings.
run_request faulty_request(const temp_dir& dir, const std::string& backend,
                           std::vector<std::pair<std::string, std::string>> settings,
                           const std::string& tally_path,
                           const std::vector<std::string>& paths = all_files) {
  run_request request = bench_request(dir, paths, backend);
  preload_faults(request, std::move(settings), tally_path);
  return request;
}

// What the tally must say of every run: each context, slot buffer,
// framebuffer and display that the program made was released exactly once.
void expect_all_released(std::map<std::string, int>& tally, int contexts, int buffers) {
  EXPECT_EQ(tally["contexts_created"], contexts);
  EXPECT_EQ(tally["contexts_destroyed"], contexts);
  EXPECT_EQ(tally["bad_destroys"], 0);
  EXPECT_EQ(tally["buffers_allocated"], buffers);
  EXPECT_EQ(tally["buffers_freed"], buffers);
  EXPECT_EQ(tally["bad_frees"], 0);
  EXPECT_EQ(tally["framebuffers_created"], tally["framebuffers_deleted"]);
  EXPECT_EQ(tally["displays_initialised"], tally["displays_terminated"]);
}

class InjectedFault : public ::testing::TestWithParam<case_on_backend<fault_case>> {};

TEST_P(InjectedFault, IsReportedReleasesEverythingAndLeavesNoPartialFile) {
  const fault_case& c = *GetParam().c;
  temp_dir dir, tally_dir;
  std::vector<std::pair<std::string, std::string>> settings = {
      {"FAULT_FUNCTION", c.function}, {"FAULT_CALL", std::to_string(c.call)}};
  if (c.times != 1) settings.emplace_back("FAULT_TIMES", std::to_string(c.times));
  if (c.slot >= 0) settings.emplace_back("FAULT_SLOT", std::to_string(c.slot));
  if (c.error != 0) settings.emplace_back("FAULT_ERRNO", std::to_string(c.error));
  std::vector<std::string> args = c.options;
  args.insert(args.end(), all_files.begin(), all_files.end());
  const run_result result = run_program(
      faulty_request(dir, GetParam().backend, settings, tally_dir / "tally", args));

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
  EXPECT_EQ(tally["faults_injected"], c.times);
  expect_all_released(tally, c.contexts, c.buffers);
}

INSTANTIATE_TEST_SUITE_P(OwnCalls, InjectedFault,
                         ::testing::ValuesIn(on_its_backends(fault_cases)),
                         backend_and_case_name());

// A stop signal at a chosen moment: the fault library raises it in one of
// the program's own calls, which then goes ahead.
struct signal_case {
  const char* name;
  const char* function;  // the call that raises it, and which one
  int call;
  int signal;
  bool ignored_at_start;  // the caller ignores it (nohup, a background job)
  // The files left, all complete: a file whose last write was under way is
  // completed, since it replaces the old one in a single step; one that was
  // only opened is dropped with its temporary file.
  std::vector<std::string> written;
};

const signal_case signal_cases[] = {
    {"BeforeTheWriting", "pthread_create", 5, SIGHUP, false, {}},
    {"OpeningTheSecondFile", "mkostemp", 2, SIGTERM, false, {"a.ppm"}},
    {"WritingTheSecondFile", "write", 2, SIGINT, false, {"a.ppm", "b.ppm"}},
    {"IgnoredAtTheStart", "mkostemp", 2, SIGINT, true, all_files},
};

class StopSignal : public ::testing::TestWithParam<case_on_backend<signal_case>> {};

TEST_P(StopSignal, EndsTheProgramByItLeavingOnlyCompleteFiles) {
  const signal_case& c = *GetParam().c;
  temp_dir dir, tally_dir;
  run_request request = faulty_request(
      dir, GetParam().backend,
      {{"FAULT_FUNCTION", c.function}, {"FAULT_CALL", std::to_string(c.call)},
       {"FAULT_SIGNAL", std::to_string(c.signal)}},
      tally_dir / "tally");
  const int sig = c.signal;
  const bool ignored = c.ignored_at_start;
  request.in_child = [sig, ignored] { signal(sig, ignored ? SIG_IGN : SIG_DFL); };

  const run_result result = run_program(request);

  if (c.ignored_at_start) {
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(has(result.out, "\nall done.\n")) << result.out;
  } else {
    EXPECT_FALSE(result.exited) << "exit status " << result.exit_code << "\n" << result.err;
    EXPECT_EQ(result.signal, c.signal) << result.err;
  }
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.entries(), c.written) << "a temporary or an incomplete file was left";
  for (const auto& name : c.written)
    EXPECT_EQ(read_file(dir / name).size(), bench_file_bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(WhileWriting, StopSignal,
                         ::testing::ValuesIn(on_every_backend(signal_cases)),
                         backend_and_case_name());

class Backend : public ::testing::TestWithParam<std::string> {};

// The same program with the library loaded but no fault chosen: the
// library's counting sees the program's four slots and nothing of Mesa's.
TEST_P(Backend, NoFaultChosenRunsAsUsualAndTalliesFourSlots) {
  temp_dir dir, tally_dir;
  const run_result result =
      run_program(faulty_request(dir, GetParam(), {}, tally_dir / "tally"));
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.entries(), all_files);
  auto tally = read_tally(tally_dir / "tally");
  EXPECT_EQ(tally["faults_injected"], 0);
  expect_all_released(tally, 4, 4);
  const bool egl = GetParam() == "egl";
  EXPECT_EQ(tally["framebuffers_created"], egl ? 4 : 0);
  EXPECT_EQ(tally["displays_initialised"], egl ? 1 : 0);
}

// Without Mesa's surfaceless platform the EGL back end renders on Mesa's
// software device instead, as on a system whose EGL lacks the platform; and
// --verbose names that device, not the platform it first asked for.
TEST(EglBackend, FallsBackToTheSoftwareDeviceWithoutTheSurfacelessPlatform) {
  if (!backend_built("egl")) GTEST_SKIP() << "the EGL back end is not built";
  temp_dir dir, tally_dir;
  const run_result result = run_program(faulty_request(
      dir, "egl", {{"FAULT_FUNCTION", "eglGetPlatformDisplay"}, {"FAULT_CALL", "1"}},
      tally_dir / "tally", {"--verbose", "a.ppm"}));
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.ppm"});
  EXPECT_TRUE(has(result.err, "\nPlatform:     EGL ")) << result.err;
  EXPECT_TRUE(has(result.err, ") on Mesa's software device\nGL_RENDERER:  llvmpipe ("))
      << result.err;
  auto tally = read_tally(tally_dir / "tally");
  EXPECT_EQ(tally["faults_injected"], 1);
  EXPECT_EQ(tally["displays_initialised"], 1);
  expect_all_released(tally, 4, 4);
}

INSTANTIATE_TEST_SUITE_P(Backends, Backend, ::testing::ValuesIn(built_backends()),
                         backend_name());

struct driver_case {
  const char* backend;
  const char* value;
  bool accepted;
};

std::ostream& operator<<(std::ostream& out, const driver_case& c) {
  return out << c.backend << " '" << c.value << "'";
}

// Mesa 22.3's off-screen library has llvmpipe and softpipe. Any other name,
// however close, makes OSMesaCreateContext dereference a null screen; an
// empty value is Mesa's default, as if unset. Mesa's EGL refuses an unknown
// driver itself, in eglInitialize.
const driver_case driver_cases[] = {
    {"osmesa", "bogus", false},    {"osmesa", "swrast", false},
    {"osmesa", "zink", false},     {"osmesa", "LLVMPIPE", false},
    {"osmesa", "llvmpipe ", false}, {"osmesa", "llvmpipe", true},
    {"osmesa", "softpipe", true},  {"osmesa", "", true},
    {"egl", "bogus", false},       {"egl", "llvmpipe", true},
    {"egl", "softpipe", true},     {"egl", "", true},
};

std::vector<driver_case> built_driver_cases() {
  std::vector<driver_case> cases;
  for (const driver_case& c : driver_cases)
    if (backend_built(c.backend)) cases.push_back(c);
  return cases;
}

class MesaDriverSetting : public ::testing::TestWithParam<driver_case> {};

TEST_P(MesaDriverSetting, IsRefusedBeforeAnyContextUnlessTheLibraryHasIt) {
  const driver_case& c = GetParam();
  temp_dir dir, tally_dir;
  run_request request = faulty_request(dir, c.backend, {}, tally_dir / "tally", {"a.ppm"});
  request.set.emplace_back("GALLIUM_DRIVER", c.value);

  const run_result result = run_program(request);

  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  auto tally = read_tally(tally_dir / "tally");
  if (c.accepted) {
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(has(result.out, "\nall done.\n")) << result.out;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.ppm"});
    expect_all_released(tally, 4, 4);
    return;
  }
  EXPECT_EQ(result.exit_code, 1);
  const std::string osmesa_message =
      std::string("offscreen-bench: GALLIUM_DRIVER=") + c.value +
      ": not a driver of the off-screen library (use llvmpipe or softpipe, or leave it "
      "unset)\n";
  const std::string egl_message =
      std::string("offscreen-bench: cannot initialise EGL on the surfaceless platform: "
                  "EGL_NOT_INITIALIZED (0x3001); GALLIUM_DRIVER=") +
      c.value + " may name a driver that this Mesa does not have\n";
  if (std::string(c.backend) == "osmesa") {
    EXPECT_EQ(result.err, osmesa_message);
  } else {
    // Mesa says something of its own first.
    EXPECT_TRUE(result.err.size() >= egl_message.size() &&
                result.err.compare(result.err.size() - egl_message.size(),
                                   egl_message.size(), egl_message) == 0)
        << result.err;
  }
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(dir.entries().empty());
  ASSERT_FALSE(tally.empty());
  EXPECT_EQ(tally["contexts_created"], 0);
  EXPECT_EQ(tally["buffers_allocated"], 0);
}

INSTANTIATE_TEST_SUITE_P(Values, MesaDriverSetting, ::testing::ValuesIn(built_driver_cases()),
                         [](const auto& info) {
                           std::string name = std::string(info.param.backend) + "_";
                           for (const char* p = info.param.value; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p))
                                         ? *p
                                         : '_';
                           return *info.param.value ? name : name + "Empty";
                         });

}  // namespace
