// The program with one of its own calls failing, and with Mesa settings that
// it must refuse: what it reports, how it ends, what it releases and what it
// leaves on disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
  int slot;   // FAULT_SLOT, -1 for none
  int error;  // FAULT_ERRNO, 0 for the library's default
  // The one message expected on stderr: "offscreen-bench: <what>", then
  // ": <path of slot file_slot>" if file_slot >= 0, then ": strerror(reason)"
  // if reason != 0.
  const char* what;
  int file_slot;
  int reason;
  reached phases;                    // which runtime lines were printed
  std::vector<std::string> written;  // files left, all complete
  int contexts;                      // contexts, and slot buffers, the program created
  int buffers;
  int times = 1;                          // FAULT_TIMES: how many calls fail from that one on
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
    {"context_of_slot0",
     "osmesa",
     "OSMesaCreateContext",
     1,
     -1,
     0,
     "cannot create off-screen context for slot 0",
     -1,
     0,
     no_phase,
     {},
     0,
     0},
    {"context_of_slot3",
     "osmesa",
     "OSMesaCreateContext",
     4,
     -1,
     0,
     "cannot create off-screen context for slot 3",
     -1,
     0,
     no_phase,
     {},
     3,
     3},
    {"binding_in_single_thread_phase",
     "osmesa",
     "OSMesaMakeCurrent",
     2,
     1,
     0,
     "cannot bind the context of slot 1",
     -1,
     0,
     no_phase,
     {},
     4,
     4},
    {"binding_in_threaded_phase",
     "osmesa",
     "OSMesaMakeCurrent",
     6,
     2,
     0,
     "cannot bind the context of slot 2",
     -1,
     0,
     single_phase,
     {},
     4,
     4},
    // --verbose binds slot 0 before the phases to ask its context what
    // renders, and the run ends there when it cannot.
    {"verbose_binding_of_slot0",
     "osmesa",
     "OSMesaMakeCurrent",
     1,
     0,
     0,
     "cannot read GL_RENDERER and GL_VERSION of slot 0: cannot bind the context of slot 0",
     -1,
     0,
     no_phase,
     {},
     4,
     4,
     1,
     {"--verbose"}},

    // The EGL back end looks for a second kind of display when the first
    // fails: both attempts fail.
    {"no_display",
     "egl",
     "eglGetPlatformDisplay",
     1,
     -1,
     0,
     "cannot get an EGL display for off-screen rendering (neither Mesa's surfaceless "
     "platform nor its software device is there)",
     -1,
     0,
     no_phase,
     {},
     0,
     0,
     2},
    {"initialise",
     "egl",
     "eglInitialize",
     1,
     -1,
     egl_not_initialized,
     "cannot initialise EGL on the surfaceless platform: EGL_NOT_INITIALIZED (0x3001)",
     -1,
     0,
     no_phase,
     {},
     0,
     0},
    {"client_api",
     "egl",
     "eglBindAPI",
     1,
     -1,
     egl_bad_parameter,
     "cannot choose OpenGL as the EGL client API: EGL_BAD_PARAMETER (0x300c)",
     -1,
     0,
     no_phase,
     {},
     0,
     0},
    {"context_of_slot0",
     "egl",
     "eglCreateContext",
     1,
     -1,
     egl_bad_alloc,
     "cannot create off-screen context for slot 0: EGL_BAD_ALLOC (0x3003)",
     -1,
     0,
     no_phase,
     {},
     0,
     0},
    {"context_of_slot3",
     "egl",
     "eglCreateContext",
     4,
     -1,
     egl_bad_match,
     "cannot create off-screen context for slot 3: EGL_BAD_MATCH (0x3009)",
     -1,
     0,
     no_phase,
     {},
     3,
     3},
    {"framebuffer_of_slot2",
     "egl",
     "glCheckFramebufferStatus",
     3,
     -1,
     0,
     "cannot set up the framebuffer of slot 2: GL_FRAMEBUFFER_UNSUPPORTED (0x8cdd)",
     -1,
     0,
     no_phase,
     {},
     3,
     3},
    {"binding_while_creating_slot1",
     "egl",
     "eglMakeCurrent",
     1,
     1,
     egl_bad_alloc,
     "cannot bind the context of slot 1: EGL_BAD_ALLOC (0x3003)",
     -1,
     0,
     no_phase,
     {},
     2,
     2},
    {"binding_in_single_thread_phase",
     "egl",
     "eglMakeCurrent",
     3,
     1,
     egl_bad_access,
     "cannot bind the context of slot 1: EGL_BAD_ACCESS (0x3002)",
     -1,
     0,
     no_phase,
     {},
     4,
     4},
    {"binding_in_threaded_phase",
     "egl",
     "eglMakeCurrent",
     7,
     2,
     egl_bad_access,
     "cannot bind the context of slot 2: EGL_BAD_ACCESS (0x3002)",
     -1,
     0,
     single_phase,
     {},
     4,
     4},
    {"verbose_binding_of_slot0",
     "egl",
     "eglMakeCurrent",
     2,
     0,
     egl_bad_access,
     "cannot read GL_RENDERER and GL_VERSION of slot 0: cannot bind the context of slot 0: "
     "EGL_BAD_ACCESS (0x3002)",
     -1,
     0,
     no_phase,
     {},
     4,
     4,
     1,
     {"--verbose"}},
    {"read_back_in_single_thread_phase",
     "egl",
     "glReadPixels",
     2,
     1,
     0,
     "cannot read back the image of slot 1: GL_OUT_OF_MEMORY (0x0505)",
     -1,
     0,
     no_phase,
     {},
     4,
     4},
    {"read_back_in_threaded_phase",
     "egl",
     "glReadPixels",
     5,
     3,
     gl_invalid_operation,
     "cannot read back the image of slot 3: GL_INVALID_OPERATION (0x0502)",
     -1,
     0,
     single_phase,
     {},
     4,
     4},

    {"buffer_of_slot2",
     "",
     "malloc",
     3,
     -1,
     ENOMEM,
     "cannot allocate the buffer of slot 2",
     -1,
     ENOMEM,
     no_phase,
     {},
     3,
     2},
    {"first_worker_start",
     "",
     "pthread_create",
     1,
     -1,
     EAGAIN,
     "cannot start the worker thread of slot 0",
     -1,
     EAGAIN,
     single_phase,
     {},
     4,
     4},
    {"later_worker_start",
     "",
     "pthread_create",
     7,
     -1,
     EPERM,
     "cannot start the worker thread of slot 2",
     -1,
     EPERM,
     single_phase,
     {},
     4,
     4},
    {"open",
     "",
     "mkostemp",
     2,
     -1,
     EACCES,
     "cannot open output file",
     1,
     EACCES,
     both_phases,
     {"a.ppm", "c.ppm", "d.ppm"},
     4,
     4},
    {"write",
     "",
     "write",
     1,
     -1,
     ENOSPC,
     "cannot write output file",
     0,
     ENOSPC,
     both_phases,
     {"b.ppm", "c.ppm", "d.ppm"},
     4,
     4},
    {"sync",
     "",
     "fsync",
     2,
     -1,
     EIO,
     "cannot write output file",
     1,
     EIO,
     both_phases,
     {"a.ppm", "c.ppm", "d.ppm"},
     4,
     4},
    {"close_of_third_file",
     "",
     "close",
     3,
     -1,
     EDQUOT,
     "cannot write output file",
     2,
     EDQUOT,
     both_phases,
     {"a.ppm", "b.ppm", "d.ppm"},
     4,
     4},
    {"rename_of_last_file",
     "",
     "rename",
     4,
     -1,
     EROFS,
     "cannot write output file",
     3,
     EROFS,
     both_phases,
     {"a.ppm", "b.ppm", "c.ppm"},
     4,
     4},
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

class injected_fault : public ::testing::TestWithParam<case_on_backend<fault_case>> {};

TEST_P(injected_fault, is_reported_releases_everything_and_leaves_no_partial_file) {
  const fault_case& c = *GetParam().c;
  temp_dir dir, tally_dir;
  std::vector<std::pair<std::string, std::string>> settings = {
      {"FAULT_FUNCTION", c.function}, {"FAULT_CALL", std::to_string(c.call)}};
  if (c.times != 1) settings.emplace_back("FAULT_TIMES", std::to_string(c.times));
  if (c.slot >= 0) settings.emplace_back("FAULT_SLOT", std::to_string(c.slot));
  if (c.error != 0) settings.emplace_back("FAULT_ERRNO", std::to_string(c.error));
  std::vector<std::string> args = c.options;
  args.insert(args.end(), all_files.begin(), all_files.end());
  const run_result result =
      run_program(faulty_request(dir, GetParam().backend, settings, tally_dir / "tally", args));

  ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
  EXPECT_EQ(result.exit_code, 1);
  std::string message = std::string("offscreen-bench: ") + c.what;
  if (c.file_slot >= 0) message += ": " + all_files[c.file_slot];
  if (c.reason != 0) message += std::string(": ") + std::strerror(c.reason);
  EXPECT_EQ(result.err, message + "\n");

  EXPECT_EQ(has(result.out, "Single thread runtime:"), c.phases >= single_phase) << result.out;
  EXPECT_EQ(has(result.out, "Multithreaded runtime:"), c.phases == both_phases) << result.out;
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

INSTANTIATE_TEST_SUITE_P(own_calls, injected_fault,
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
    {"before_the_writing", "pthread_create", 5, SIGHUP, false, {}},
    {"opening_the_second_file", "mkostemp", 2, SIGTERM, false, {"a.ppm"}},
    {"writing_the_second_file", "write", 2, SIGINT, false, {"a.ppm", "b.ppm"}},
    {"ignored_at_the_start", "mkostemp", 2, SIGINT, true, all_files},
};

class stop_signal : public ::testing::TestWithParam<case_on_backend<signal_case>> {};

TEST_P(stop_signal, ends_the_program_by_it_leaving_only_complete_files) {
  const signal_case& c = *GetParam().c;
  temp_dir dir, tally_dir;
  run_request request = faulty_request(dir, GetParam().backend,
                                       {{"FAULT_FUNCTION", c.function},
                                        {"FAULT_CALL", std::to_string(c.call)},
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

INSTANTIATE_TEST_SUITE_P(while_writing, stop_signal,
                         ::testing::ValuesIn(on_every_backend(signal_cases)),
                         backend_and_case_name());

class backend : public ::testing::TestWithParam<std::string> {};

// The same program with the library loaded but no fault chosen: the
// library's counting sees the program's four slots and nothing of Mesa's.
TEST_P(backend, no_fault_chosen_runs_as_usual_and_tallies_four_slots) {
  temp_dir dir, tally_dir;
  const run_result result = run_program(faulty_request(dir, GetParam(), {}, tally_dir / "tally"));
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
TEST(egl_backend, falls_back_to_the_software_device_without_the_surfaceless_platform) {
  if (!backend_built("egl")) GTEST_SKIP() << "the EGL back end is not built";
  temp_dir dir, tally_dir;
  const run_result result = run_program(
      faulty_request(dir, "egl", {{"FAULT_FUNCTION", "eglGetPlatformDisplay"}, {"FAULT_CALL", "1"}},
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

INSTANTIATE_TEST_SUITE_P(backends, backend, ::testing::ValuesIn(built_backends()), backend_name());

// ---- EGL devices under an EGL that differs from this machine's -------------------

// The program on the egl back end with the given arguments, under the fault
// library with the given settings.
run_request device_request(const temp_dir& dir, const std::vector<std::string>& args,
                           std::vector<std::pair<std::string, std::string>> settings,
                           const std::string& tally_path) {
  run_request request = bench_request(dir, args, "egl");
  preload_faults(request, std::move(settings), tally_path);
  return request;
}

class egl_devices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!backend_built("egl")) GTEST_SKIP() << "the egl back end is not built";
  }
};

// An EGL that lacks what the device path needs: the listing and --device
// name the missing extension, and render nothing; the surfaceless platform
// does without them, as before. An empty device list is no error for the
// listing, but leaves nothing to choose.
TEST_F(egl_devices, an_egl_without_devices_says_what_it_lacks) {
  const char* no_enumeration = "EGL_EXT_device_enumeration EGL_EXT_device_base";
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> args;
    int exit_code;
    std::string out, err;  // the whole of each; out "-" for the benchmark's lines
  } const cases[] = {
      {"ListingWithoutEnumeration",
       {{"FAULT_HIDE_EXTENSIONS", no_enumeration}},
       {"--list-devices"},
       1,
       "",
       "offscreen-bench: cannot list the EGL devices: this EGL lacks "
       "EGL_EXT_device_enumeration\n"},
      {"DeviceWithoutEnumeration",
       {{"FAULT_HIDE_EXTENSIONS", no_enumeration}},
       {"--device=0", "a.ppm"},
       1,
       "",
       "offscreen-bench: cannot render on EGL device 0: this EGL lacks "
       "EGL_EXT_device_enumeration\n"},
      {"DeviceWithoutQuery",
       {{"FAULT_HIDE_EXTENSIONS", "EGL_EXT_device_query EGL_EXT_device_base"}},
       {"--device=software", "a.ppm"},
       1,
       "",
       "offscreen-bench: cannot render on EGL device software: this EGL lacks "
       "EGL_EXT_device_query\n"},
      {"DeviceWithoutPlatform",
       {{"FAULT_HIDE_EXTENSIONS", "EGL_EXT_platform_device"}},
       {"--device=0", "a.ppm"},
       1,
       "",
       "offscreen-bench: cannot render on EGL device 0: this EGL lacks "
       "EGL_EXT_platform_device\n"},
      {"SurfacelessPlatformWithoutThem",
       {{"FAULT_HIDE_EXTENSIONS",
         "EGL_EXT_device_enumeration EGL_EXT_device_query EGL_EXT_device_base"}},
       {"a.ppm"},
       0,
       "-",
       ""},
      {"EmptyListing", {{"FAULT_DEVICES", "0"}}, {"--list-devices"}, 0, "no EGL device\n", ""},
      {"EmptyListingAsJson",
       {{"FAULT_DEVICES", "0"}},
       {"--list-devices=json"},
       0,
       "{\n  \"devices\": []\n}\n",
       ""},
      {"IndexOfAnEmptyList",
       {{"FAULT_DEVICES", "0"}},
       {"--device=0", "a.ppm"},
       1,
       "",
       "offscreen-bench: cannot render on EGL device 0: the EGL lists no device\n"},
      {"SoftwareOfAnEmptyList",
       {{"FAULT_DEVICES", "0"}},
       {"--device=software", "a.ppm"},
       1,
       "",
       "offscreen-bench: cannot render on EGL device software: the EGL lists no device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir, tally_dir;
    const run_result result =
        run_program(device_request(dir, c.args, c.settings, tally_dir / "tally"));
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, c.err);
    if (c.out == "-") {
      EXPECT_TRUE(has(result.out, "\nall done.\n")) << result.out;
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.ppm"});
    } else {
      EXPECT_EQ(result.out, c.out);
      EXPECT_TRUE(dir.entries().empty());
    }
    auto tally = read_tally(tally_dir / "tally");
    ASSERT_FALSE(tally.empty()) << "the program did not reach exit()";
    expect_all_released(tally, tally["contexts_created"], tally["buffers_allocated"]);
  }
}

// Several devices: the EGL's one software device listed three times, the
// second and third as GPUs with DRM nodes of the test's own. The index, a
// node (by its path, through a link, or as another node of the same
// device number) and "software" each choose their device, which the
// fault library sees the display made on; the others are listed when the
// choice is not there.
TEST_F(egl_devices, the_choice_selects_the_device_among_several) {
  temp_dir nodes;
  const std::vector<std::pair<std::string, std::string>> three = {
      {"FAULT_DEVICES", "3"}, {"FAULT_DEVICE_NODES", nodes.path()}};
  const bool root = make_char_device(nodes / "renderD130", 226, 130) &&
                    make_char_device(nodes / "elsewhere", 226, 130);
  if (root) {
    ASSERT_EQ(mkdir((nodes / "by-path").c_str(), 0755), 0);
    ASSERT_EQ(symlink("../renderD130", (nodes / "by-path/pci-0000:02:00.0-render").c_str()), 0);
  }
  const std::string others = " (EGL devices: 0 software, nodes -; 1 hardware, nodes " +
                             nodes / "card1" + " " + nodes / "renderD129" + "; 2 hardware, nodes " +
                             nodes / "card2" + " " + nodes / "renderD130" + ")\n";
  struct {
    std::string given;
    bool needs_root;
    int chosen;         // the device's index; -1: refused
    std::string error;  // after "cannot render on EGL device DEVICE: "
  } const cases[] = {
      {"0", false, 0, ""},
      {"2", false, 2, ""},
      {"software", false, 0, ""},
      {nodes / "renderD129", false, 1, ""},
      {nodes / "card2", false, 2, ""},
      {nodes / "by-path/pci-0000:02:00.0-render", true, 2, ""},
      {nodes / "elsewhere", true, 2, ""},
      {"3", false, -1, "the EGL lists no device of that index"},
      {nodes / "renderD131", false, -1, "no EGL device has this DRM node"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    if (c.needs_root && !root) continue;
    temp_dir dir, tally_dir;
    const run_result result = run_program(
        device_request(dir, {"--device=" + c.given, "a.ppm"}, three, tally_dir / "tally"));
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    auto tally = read_tally(tally_dir / "tally");
    ASSERT_FALSE(tally.empty()) << "the program did not reach exit()";
    EXPECT_EQ(tally["device_chosen"], c.chosen);
    if (c.chosen >= 0) {
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.ppm"});
      // A context made and checked on the device before the four slots'.
      expect_all_released(tally, 5, 4);
    } else {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.err, "offscreen-bench: cannot render on EGL device " + c.given + ": " +
                                c.error + others);
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(dir.entries().empty());
      expect_all_released(tally, 0, 0);
    }
  }

  temp_dir dir, tally_dir;
  const run_result listing =
      run_program(device_request(dir, {"--list-devices"}, three, tally_dir / "tally"));
  ASSERT_TRUE(listing.exited);
  EXPECT_EQ(listing.exit_code, 0) << listing.err;
  EXPECT_EQ(listing.err, "");
  const std::string gl = listing.out.substr(listing.out.find("; vendor "),
                                            listing.out.find('\n') - listing.out.find("; vendor "));
  EXPECT_EQ(listing.out, "device 0: nodes -; software" + gl + "\n" + "device 1: nodes " +
                             nodes / "card1" + " " + nodes / "renderD129" + "; hardware" + gl +
                             "\n" + "device 2: nodes " + nodes / "card2" + " " +
                             nodes / "renderD130" + "; hardware" + gl + "\n");
  auto tally = read_tally(tally_dir / "tally");
  EXPECT_EQ(tally["contexts_created"], 3);
  expect_all_released(tally, 3, 0);
  EXPECT_EQ(tally["displays_initialised"], 3);
}

// Where the display cannot bind a context without a surface, each context
// gets a 1x1 pbuffer: the images are the same bytes as without one.
TEST_F(egl_devices, without_surfaceless_contexts_a_pbuffer_gives_the_same_images) {
  std::string images[2];
  for (int hide = 0; hide < 2; ++hide) {
    SCOPED_TRACE(hide ? "EGL_KHR_surfaceless_context hidden" : "as it is");
    temp_dir dir, tally_dir;
    std::vector<std::pair<std::string, std::string>> settings;
    if (hide) settings.emplace_back("FAULT_HIDE_EXTENSIONS", "EGL_KHR_surfaceless_context");
    std::vector<std::string> args = all_files;
    args.insert(args.begin(), "--device=software");
    const run_result result = run_program(device_request(dir, args, settings, tally_dir / "tally"));
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(dir.entries(), all_files);
    images[hide] = read_file(dir / "a.ppm");
    for (const auto& name : all_files) EXPECT_TRUE(read_file(dir / name) == images[hide]);
    auto tally = read_tally(tally_dir / "tally");
    expect_all_released(tally, 5, 4);
  }
  EXPECT_TRUE(images[0] == images[1]) << "the pbuffer path renders another image";
}

// A device on which no OpenGL context can be had: refused before any slot,
// with the devices there are.
TEST_F(egl_devices, a_device_without_a_compatibility_context_is_refused) {
  temp_dir dir, tally_dir;
  const run_result result =
      run_program(device_request(dir, {"--device=0", "a.ppm"},
                                 {{"FAULT_FUNCTION", "eglCreateContext"},
                                  {"FAULT_CALL", "1"},
                                  {"FAULT_ERRNO", std::to_string(egl_bad_match)}},
                                 tally_dir / "tally"));
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "offscreen-bench: cannot render on EGL device 0: no OpenGL compatibility context "
            "there: cannot create an off-screen context: EGL_BAD_MATCH (0x3009) (EGL devices: "
            "0 software, nodes -)\n");
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(dir.entries().empty());
  auto tally = read_tally(tally_dir / "tally");
  EXPECT_EQ(tally["faults_injected"], 1);
  expect_all_released(tally, 0, 0);
}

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
    {"osmesa", "bogus", false},    {"osmesa", "swrast", false},    {"osmesa", "zink", false},
    {"osmesa", "LLVMPIPE", false}, {"osmesa", "llvmpipe ", false}, {"osmesa", "llvmpipe", true},
    {"osmesa", "softpipe", true},  {"osmesa", "", true},           {"egl", "bogus", false},
    {"egl", "llvmpipe", true},     {"egl", "softpipe", true},      {"egl", "", true},
};

std::vector<driver_case> built_driver_cases() {
  std::vector<driver_case> cases;
  for (const driver_case& c : driver_cases)
    if (backend_built(c.backend)) cases.push_back(c);
  return cases;
}

class mesa_driver_setting : public ::testing::TestWithParam<driver_case> {};

TEST_P(mesa_driver_setting, is_refused_before_any_context_unless_the_library_has_it) {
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
                result.err.compare(result.err.size() - egl_message.size(), egl_message.size(),
                                   egl_message) == 0)
        << result.err;
  }
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(dir.entries().empty());
  ASSERT_FALSE(tally.empty());
  EXPECT_EQ(tally["contexts_created"], 0);
  EXPECT_EQ(tally["buffers_allocated"], 0);
}

INSTANTIATE_TEST_SUITE_P(values, mesa_driver_setting, ::testing::ValuesIn(built_driver_cases()),
                         [](const auto& info) {
                           std::string name = std::string(info.param.backend) + "_";
                           for (const char* p = info.param.value; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return *info.param.value ? name : name + "empty";
                         });

}  // namespace
