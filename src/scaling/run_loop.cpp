/*
 * Measures points by running their workers in child processes, and makes the reference image that
 * the workers' images are compared with. A configuration needs its reference image before any of
 * its points is run. point_run carries one run through its stages: it starts the processes, waits
 * until all workers are ready, sends a common start for the first images and another for the later
 * ones, then waits for the processes to end. Messages from the children move each worker's stage
 * forward, and await() holds the run until the slowest worker is there. A run reaches its point's
 * list only when it is complete.
 */
#include "scaling/run_loop.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/run_limits.h"
#include "common/clock.h"
#include "common/messages.h"
#include "process/child.h"
#include "process/interrupts.h"
#include "scaling/protocol.h"
#include "scaling/worker.h"

namespace scaling {

namespace {

// The common start lies this far ahead of the moment the command sends it,
// so that every worker has it, and is waiting for it, when it comes.
constexpr std::int64_t start_lead_ns = 5000000;

// What a child wrote on its standard error, for a message: "" or
// "; its standard error:" and its lines, indented.
std::string error_text(const process::child_result& r) {
  return r.err.empty() ? "" : "; its standard error:\n" + cli::indented(r.err);
}

// "worker 3", "workers 1 and 2", "workers 1, 2 and 4".
std::string workers_text(const std::vector<int>& workers) {
  std::string text = workers.size() == 1 ? "worker " : "workers ";
  for (std::size_t i = 0; i < workers.size(); ++i) {
    // The last number follows " and ", the ones between follow a comma; a lone worker gets
    // neither.
    if (i > 0) text += i + 1 == workers.size() ? " and " : ", ";
    text += std::to_string(workers[i]);
  }
  return text;
}

// How far a worker has come in a run.
enum stage { started, ready, first_done, images_done, ended };

// What a worker had not done when time ran out: "create its slot".
std::string unfinished(stage target, bool several, int images) {
  const char* its = several ? "their" : "its";
  switch (target) {
    case ready: return std::string("create ") + its + (several ? " slots" : " slot");
    case first_done: return std::string("finish ") + its + " first image";
    case images_done:
      return std::string("finish ") + its + " " + common::plural(images, "image", "images");
    default: return "end";
  }
}

// One process of a run, with the workers it holds.
struct worker_process {
  worker_job job;
  process::child child;
  std::string pending;  // the start of a line still to come

  // The numbers are consecutive: a first worker of 5 with 4 slots gives 5, 6, 7 and 8.
  std::vector<int> workers() const {
    std::vector<int> numbers;
    for (int w = job.first_worker; w < job.first_worker + job.slots; ++w) numbers.push_back(w);
    return numbers;
  }
  std::string name() const { return process_name(job); }
};

enum class outcome { done, failed, interrupted };

// One run of one point. An object serves for a single call of measure(), as its stages and records
// are not reset. It keeps references to the data and the point, so neither list in data may grow
// while it is in use.
class point_run {
 public:
  // One element more than there are workers, so that a worker's number is its index; element 0
  // stays unused.
  point_run(const scaling_data& data, const point& p, int run, cli::console& out)
      : data_(data),
        point_(p),
        run_(run),
        out_(out),
        stages_(static_cast<std::size_t>(p.workers) + 1, started),
        records_(static_cast<std::size_t>(p.workers) + 1) {}

  // The later images get a common start of their own, sent only when every worker has finished its
  // first, so the cost of first use stays out of their times. The record is filled in only when
  // all stages succeeded.
  outcome measure(run_record& record) {
    // One deadline for the whole run: time spent on creating slots is no longer there for the
    // images.
    deadline_ = common::monotonic_seconds() + data_.opts.timeout_seconds;
    if (!start_workers()) return finish(outcome::failed);
    outcome result = await(ready);
    if (result == outcome::done) result = go_and_await(first_done);
    if (result == outcome::done) result = go_and_await(images_done);
    if (result == outcome::done) result = await(ended);
    if (result != outcome::done) return finish(result);
    record.number = run_;
    for (int w = 1; w <= point_.workers; ++w) {
      records_[static_cast<std::size_t>(w)].worker = w;
      record.workers.push_back(records_[static_cast<std::size_t>(w)]);
    }
    // Differing pixels are reported but do not fail the run; its times still count.
    report_mismatches(record);
    return outcome::done;
  }

 private:
  std::string name() const {
    return point_name(data_, point_) + ", run " + std::to_string(run_) +
           (data_.opts.recommend ? "" : " of " + std::to_string(data_.opts.runs));
  }

  // Divides the workers among the processes in order: for shape 2x4 the first process holds
  // workers 1 to 4 and the second 5 to 8. When one cannot be started, those before it are running
  // already, and measure() stops them through finish().
  bool start_workers() {
    const configuration& c = data_.configurations[point_.config];
    const int threads = point_.threads();
    for (int i = 0; i < point_.processes; ++i) {
      auto p = std::make_unique<worker_process>();
      p->job.backend = c.backend;
      p->job.device = c.settings.device;
      p->job.scene = c.settings.scene;
      p->job.size = c.settings.size;
      p->job.first_worker = i * threads + 1;
      p->job.slots = threads;
      p->job.images = data_.opts.images;
      // A pointer to the configuration's own image, not a copy: it must stay in place and
      // unchanged while the run lasts.
      p->job.reference = &c.reference;
      process::child_options options;
      // The function captures its own copy of the job and so holds no reference to p.
      const worker_job job = p->job;
      options.run = [job] { return run_workers(job); };
      options.env = c.settings.environment;
      options.control = true;
      if (!p->child.start(options)) {
        out_.error(name() + ": cannot start " + p->name() + ": " + p->child.result().start_error);
        return false;
      }
      // The pointer stays good when p is moved into processes_ and when that vector grows, since
      // the worker_process itself stays where it is on the heap.
      children_.push_back(&p->child);
      processes_.push_back(std::move(p));
    }
    return true;
  }

  // Stops whatever still runs: every worker is gone when a run ends.
  outcome finish(outcome result) {
    // Failures found while waiting or sending have stopped the children before their message; a
    // failed start and a stop signal rely on this call.
    process::stop_all(children_);
    return result;
  }

  outcome go_and_await(stage target) {
    // The moment is worked out once and sent to every process, so all workers count their times
    // from the same start.
    const std::string go = go_line(common::monotonic_ns() + start_lead_ns);
    for (auto& p : processes_) {
      if (!p->child.send(go)) {
        // Stopped before the message is put together, because describe() has something to say only
        // about a process that is done.
        process::stop_all(children_);
        out_.error(name() + ": " + p->name() + " could not be told to start" + describe(*p));
        return outcome::failed;
      }
    }
    return await(target);
  }

  // How the process ended, and what it said on stderr, once it is reaped.
  std::string describe(const worker_process& p) const {
    if (!p.child.done()) return "";
    return " (it " + process::describe_end(p.child.result()) + ")" + error_text(p.child.result());
  }

  // Waits until every worker has reached the target stage; any failure on
  // the way ends the run.
  outcome await(stage target) {
    // The order within a turn matters. Messages are taken in before ended processes are judged,
    // because ended_well() goes by the stages that those messages set. The deadline comes last, so
    // workers whose messages have just arrived are not reported as late.
    for (;;) {
      for (auto& p : processes_)
        if (!take_in(*p)) return outcome::failed;
      // Returns without a message: a stop signal is not an error of the run.
      if (process::interrupt_signal() != 0) return outcome::interrupted;
      std::vector<int> behind;
      // Stages compare by their order in the enum, so a worker already beyond the target does not
      // count as behind.
      for (int w = 1; w <= point_.workers; ++w)
        if (stages_[static_cast<std::size_t>(w)] < target) behind.push_back(w);
      if (behind.empty()) return outcome::done;
      for (auto& p : processes_)
        if (p->child.done() && !ended_well(*p)) return outcome::failed;
      if (common::monotonic_seconds() >= deadline_) return timed_out(behind, target);
      process::wait_for(children_, deadline_);
    }
  }

  // A process that has ended: fine if it has done everything, as the last
  // stage wants; otherwise the run fails, naming it.
  bool ended_well(worker_process& p) {
    // Success takes both: images from all its workers and exit code 0. A process may get here
    // while others still draw, since await() checks for ended ones at every stage. Calling this
    // again for the same process changes nothing.
    const process::child_result& r = p.child.result();
    bool all_sent = true;
    for (int w : p.workers())
      all_sent = all_sent && stages_[static_cast<std::size_t>(w)] >= images_done;
    if (all_sent && r.exited && r.exit_code == 0) {
      for (int w : p.workers()) stages_[static_cast<std::size_t>(w)] = ended;
      return true;
    }
    // The other processes are stopped too, as a run without all its workers gives no figure for
    // the point.
    process::stop_all(children_);
    out_.error(name() + ": " + p.name() + " " + process::describe_end(r) +
               (all_sent ? " after its images" : " before its images were done") + error_text(r));
    return false;
  }

  outcome timed_out(const std::vector<int>& behind, stage target) {
    // Stopping comes first because the message draws on the results: whether SIGKILL was needed,
    // and what was written on standard error.
    process::stop_all(children_);
    bool killed = false;
    std::string errors;
    for (auto& p : processes_) {
      killed = killed || p->child.result().killed;
      // Only processes holding a late worker have their standard error quoted: with shape 2x4 and
      // worker 6 behind, that is the second process alone.
      bool holds = false;
      for (int w : p->workers())
        for (int b : behind) holds = holds || w == b;
      if (holds && !p->child.result().err.empty())
        errors += "\n  " + p->name() + error_text(p->child.result());
    }
    out_.error(name() + ": " + workers_text(behind) + " did not " +
               unfinished(target, behind.size() > 1, data_.opts.images) + " within " +
               cli::time_limit_text(data_.opts.timeout_seconds) + "; every worker was stopped" +
               (killed ? " (SIGTERM was not enough: SIGKILL)" : "") + errors);
    return outcome::failed;
  }

  // Reads the complete lines that arrived from p. False after saying why
  // when one is a failure or not what the worker should have said now.
  bool take_in(worker_process& p) {
    // What arrives may end in the middle of a line. "first 1 10 3" stays in pending until "0 0"
    // and a line feed follow, and is then read as "first 1 10 30 0".
    p.pending += p.child.take_messages();
    std::size_t end;
    while ((end = p.pending.find('\n')) != std::string::npos) {
      const std::string line = p.pending.substr(0, end);
      // The line is taken out before it is judged, so each is handled once and the loop goes on to
      // the next complete one.
      p.pending.erase(0, end + 1);
      worker_message m;
      std::string wrong;
      if (!parse_message(line, m)) {
        wrong = "sent what is not a worker's message";
      } else if (m.what == worker_message::kind::ready) {
        // One "ready" speaks for all the workers of the process. It carries no worker number,
        // which is why it is dealt with before the check of the number below.
        for (int w : p.workers()) {
          if (stages_[static_cast<std::size_t>(w)] != started) wrong = "said it was ready twice";
          stages_[static_cast<std::size_t>(w)] = ready;
        }
      } else if (m.worker < p.job.first_worker || m.worker >= p.job.first_worker + p.job.slots) {
        // parse_message() accepts numbers up to 1000000, so this check also keeps the indexes into
        // stages_ and records_ below within bounds.
        wrong = "sent a message for a worker it does not hold";
      } else if (m.what == worker_message::kind::fail) {
        process::stop_all(children_);
        out_.error(name() + ": worker " + std::to_string(m.worker) + " failed: " + m.text +
                   error_text(p.child.result()));
        return false;
      } else {
        // Each worker must send its first image when ready, then exactly the number of later
        // images asked for. A repeated, early or short message fits neither case and fails the
        // run.
        stage& s = stages_[static_cast<std::size_t>(m.worker)];
        worker_record& record = records_[static_cast<std::size_t>(m.worker)];
        if (m.what == worker_message::kind::first && s == ready) {
          // Element 0 exists: parse_message() refuses a "first" line that does not hold exactly
          // one image.
          record.first = m.images[0];
          s = first_done;
        } else if (m.what == worker_message::kind::images && s == first_done &&
                   m.images.size() == static_cast<std::size_t>(data_.opts.images)) {
          record.images = m.images;
          s = images_done;
        } else {
          wrong = "sent its images out of turn";
        }
      }
      if (!wrong.empty()) {
        process::stop_all(children_);
        out_.error(name() + ": " + p.name() + " " + wrong + ": '" + line + "'" + describe(p));
        return false;
      }
    }
    return true;
  }

  void report_mismatches(const run_record& record) {
    for (const worker_record& w : record.workers) {
      std::string text;
      // Joins a worker's differing images into one message, such as "the first image differs from
      // the lone worker's image in 3 pixels, image 2 of 16 in 1 pixel"; only the first entry has
      // the long wording.
      auto add = [&](const image_record& i, const std::string& which) {
        if (i.differing == 0) return;
        text += text.empty() ? which + " differs from the lone worker's image in "
                             : ", " + which + " in ";
        text += common::plural(i.differing, "pixel", "pixels");
      };
      add(w.first, "the first image");
      for (std::size_t i = 0; i < w.images.size(); ++i)
        add(w.images[i],
            "image " + std::to_string(i + 1) + " of " + std::to_string(w.images.size()));
      if (!text.empty()) out_.error(name() + ": worker " + std::to_string(w.worker) + ": " + text);
    }
  }

  const scaling_data& data_;
  const point& point_;
  const int run_;
  cli::console& out_;
  // In seconds of the monotonic clock, set when measure() begins.
  double deadline_ = 0;
  std::vector<std::unique_ptr<worker_process>> processes_;
  // Borrowed from processes_, which owns them, as the list that the process functions take.
  std::vector<process::child*> children_;
  std::vector<stage> stages_;  // by worker number, from 1
  std::vector<worker_record> records_;
};

}  // namespace

// Runs one worker by itself under the configuration's settings and reads the image from its
// standard output. The search in recommend.cpp takes a non-empty reference as a sign that this has
// been done, and clears it in a configuration derived from another.
bool make_reference_image(const scaling_data& data, configuration& c, cli::console& out) {
  process::child_options options;
  worker_job job;
  job.backend = c.backend;
  job.device = c.settings.device;
  job.scene = c.settings.scene;
  job.size = c.settings.size;
  options.run = [job] { return make_reference(job); };
  options.env = c.settings.environment;
  options.timeout_seconds = data.opts.timeout_seconds;
  const process::child_result r = process::run_child(options);
  // A stop signal gives false without a message; the other failures below each say why.
  if (r.interrupted) return false;
  const std::string who = c.label() + ": the lone worker that makes the reference image ";
  if (!r.started) {
    out.error(who + "could not be started: " + r.start_error);
  } else if (r.timed_out) {
    // Tested before the exit code, so that a worker stopped at the limit is reported as out of
    // time and not by the way it ended.
    out.error(who + cli::stopped_at_limit_text(data.opts.timeout_seconds, r.killed) +
              error_text(r));
  } else if (!r.exited || r.exit_code != 0) {
    out.error(who + process::describe_end(r) + error_text(r));
  } else if (render::probe_report probe; !parse_reference(
                 r.out, c.settings.size_in_pixels().buffer_bytes(), probe, c.reference)) {
    out.error(who + "wrote no image" + error_text(r));
  } else {
    // These are set only on success. The context strings and the device come from the same process
    // as the image, so they describe what actually drew it.
    c.gl = probe.gl;
    c.device = probe.device;
    return true;
  }
  return false;
}

// The run gets the next number after those the point has. On failure the point keeps the runs it
// had; on success the new one is last, where the search reads it.
bool run_once_more(scaling_data& data, std::size_t point_index, cli::console& out) {
  point& p = data.points[point_index];
  run_record record;
  if (point_run(data, p, static_cast<int>(p.runs.size()) + 1, out).measure(record) != outcome::done)
    return false;
  p.runs.push_back(std::move(record));
  return true;
}

// Makes all reference images first, then measures in rounds, each running every point once, so
// that after any full round all points have equally many runs.
bool run_all(scaling_data& data, cli::console& out, const std::function<void()>& after_round) {
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    out.progress("reference image " + std::to_string(k + 1) + " of " +
                 std::to_string(data.configurations.size()) + ": " +
                 data.configurations[k].label());
    if (!make_reference_image(data, data.configurations[k], out)) return false;
  }
  const std::size_t count = data.points.size();
  for (int round = 1; round <= data.opts.runs; ++round) {
    for (std::size_t i = 0; i < count; ++i) {
      // This leaves only the current round; later rounds stop here at once as well, and the last
      // line turns the signal into false.
      if (process::interrupt_signal() != 0) break;
      // Each round begins one point further on, so that places in the order are shared out: with 3
      // points, round 1 takes 0, 1, 2 and round 2 takes 1, 2, 0. Without points the loop is not
      // entered, and nothing is divided by zero.
      point& p = data.points[(static_cast<std::size_t>(round) - 1 + i) % count];
      // The fraction counts runs already finished: at the second point of round 2, with 3 points
      // and 5 runs, it is (3 + 1) / 15.
      out.progress("run " + std::to_string(round) + " of " + std::to_string(data.opts.runs) +
                       ", point " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " +
                       point_name(data, p),
                   static_cast<double>((round - 1) * count + i) /
                       (static_cast<double>(data.opts.runs) * count));
      run_record record;
      if (point_run(data, p, round, out).measure(record) != outcome::done) {
        out.clear_progress();
        return false;
      }
      p.runs.push_back(std::move(record));
    }
    // Not called after the last round, when the caller gets the complete data by the return, nor
    // once a stop signal has come.
    if (after_round && round < data.opts.runs && process::interrupt_signal() == 0) after_round();
  }
  out.clear_progress();
  return process::interrupt_signal() == 0;
}

}  // namespace scaling
