#include "program/marbo_main.h"

#include <semaphore.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_ports.h"
#include "app/marbo_app.h"
#include "app/model_file_adapter.h"
#include "app/startup.h"
#include "engine/marbo_model.h"
#include "exchange/vorn_doc.h"
#include "lang/marbo_readers.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"
#include "runtime/state_change.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_document_commands.h"
#include "scenario/scenario_loops.h"
#include "scenario/scenario_model_commands.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_simulation.h"
#include "simcontrol/sim_control.h"
#include "simcontrol/sim_control_desktop.h"
#ifdef MARBO_HAVE_DESKTOP
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "gui/desktop_app.h"
#endif

namespace {

// The application's current list is a scenario command list.
class AppScenarioList final : public ScenarioCommandList {
 public:
  explicit AppScenarioList(StringVariables& variables) : list(&variables) {}
  int command_count() const override { return static_cast<int>(list.m_commands.size()); }
  CScenarioCommandList list;
};

class AppScenarioHost final : public ScenarioHost {
 public:
  explicit AppScenarioHost(CMarboApp& app) : app_(app) {}
  CScenarioCommandList* ReplaceCurrentList() override {
    app_.m_pScenario.reset();
    auto fresh = std::make_unique<AppScenarioList>(app_.m_stringVariables);
    CScenarioCommandList* list = &fresh->list;
    app_.m_pScenario = std::move(fresh);
    return list;
  }
  int32_t& RowsOverride() override { return app_.m_nRowsOverride; }
  int32_t& ColsOverride() override { return app_.m_nColsOverride; }

 private:
  CMarboApp& app_;
};

std::unique_ptr<ScenarioCommandList> create_scenario_list(StringVariables& variables) {
  return std::make_unique<AppScenarioList>(variables);
}

// A batch script ends with the CLOSE appended to it: anything else (a failed validation
// gives 1) is a failure. Interactively the script's own result counts.
int run_scenario(const char* path, CMarboApp& app, int dry_run, int interactive) {
  AppScenarioHost host(app);
  const int result = run_scenario_file(path, host, dry_run, interactive);
  if (result == -2) return -2;
  if (result == 1 && interactive) return 1;
  return -1;
}

// SIGTERM, SIGINT and SIGHUP (a closed terminal or session) in batch mode. The handler stops
// the simulation within its time step (it only stores atomic words: the run loop sees them at
// its next event, the file readers at their next block) and ends the script and its sleeps;
// a thread of its own then wakes the waits, and the script's wait closes the simulation: the
// record line under way is finished and the record files are closed as at any end of a
// simulation.
struct BatchStop {
  sem_t wake;
  std::atomic<int> signal{0};
};
BatchStop g_batchStop;

extern "C" void on_stop_signal(int sig) {
  int none = 0;
  if (!g_batchStop.signal.compare_exchange_strong(none, sig)) return;
  sim_state.store(SIM_STOPPED);
  program_request_stop();
  sim_request_stop();
  scenario_end_script();
  scenario_request_stop();
  sem_post(&g_batchStop.wake);
}

void catch_stop_signals() {
  sem_init(&g_batchStop.wake, 0, 0);
  std::thread([] {
    while (sem_wait(&g_batchStop.wake) != 0) {
    }
    sim_control_set_state(SIM_STOPPED);  // wakes a paused run and the simulation's sleeps
    state_change_notify();
  }).detach();
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A run started under nohup keeps ignoring the hangup.
  struct sigaction hangup = {};
  if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
    sigaction(SIGHUP, &action, nullptr);
}

// The batch run, then, after a stop signal: the simulation stopped (its record files closed),
// the log closed, one line on the standard error stream naming the time step the simulation
// stopped in, where its records end, and the status 128 + N.
int run_batch(CMarboApp& app, const std::string& file) {
  catch_stop_signals();
  const int status = app_run_batch(app, file);
  const int sig = g_batchStop.signal.load();
  if (sig == 0) return app.ExitInstance(status);
  if (CSimControlDlg* control = g_pSimControlDlg.load()) control->StopAndClose();
  const SimStep stopped = sim_last_step();
  char text[160];
  std::snprintf(text, sizeof text, "stopped by signal %d at time %g of run %d", sig,
                stopped.time, static_cast<int>(stopped.run));
  log_line(text);
  app.ExitInstance(status);
  std::fprintf(stderr, "marbo: %s\n", text);
  std::fflush(stderr);
  return 128 + sig;
}

#ifdef MARBO_HAVE_DESKTOP
// Whether the desktop will be on an X display: no platform named and no Wayland display, or
// the platform named first is xcb.
bool desktop_on_x11() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return std::strncmp(platform, "xcb", 3) == 0;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return !wayland || !*wayland;
}

// What the X server of a display said to a connection: it took it, refused it (with the
// server's reason), or said nothing (no server, or no answer within the time limit).
struct DisplayAnswer {
  enum Kind { taken, refused, silent } kind = silent;
  std::string reason;
};

// Asks the X server of display in a child process, before any Qt object exists: Qt ends the
// process when it cannot connect, and a server that never answers leaves the asker blocked.
// libxcb writes a refusing server's reason to the standard error stream, which the child
// sends here. A child that cannot be started lets Qt ask itself.
DisplayAnswer ask_x_display(const std::string& display, std::chrono::milliseconds limit) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {DisplayAnswer::taken, {}};
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return {DisplayAnswer::taken, {}};
  }
  if (child == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    _exit(xcb_connection_has_error(c) == 0 ? 0 : 1);
  }
  close(pipe_fds[1]);
  std::string said;
  const auto end = std::chrono::steady_clock::now() + limit;
  bool ended = false;  // the child closed its end: it is exiting
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd = {pipe_fds[0], POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[512];
    const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ended = true;
    else if (said.size() < 4096) said.append(buf, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) return {};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {DisplayAnswer::taken, {}};
  // The reason on one line: blanks for control characters, none at the ends.
  for (char& c : said)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  const size_t first = said.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  said = said.substr(first, said.find_last_not_of(' ') - first + 1);
  if (said.size() > 200) said = said.substr(0, 200) + "...";
  return {DisplayAnswer::refused, said};
}

// The desktop, or, when there is no display to show it on, one line and the status 2. A
// display that took the probe and then does not take Qt's own connection gives the same
// line as one that does not answer.
int run_desktop(CMarboApp& app, const StartupInputs& in,
                const std::vector<std::string>& early_boxes, int argc, char** argv) {
  constexpr auto kDisplayLimit = std::chrono::seconds(5);
  constexpr const char* kNeeds = "marbo: the desktop needs a display";
  constexpr const char* kBatchHint = "run a scenario script in batch mode with marbo -p FILE\n";
  const char* display = std::getenv("DISPLAY");
  std::string silent_line;
  if (desktop_on_x11()) {
    if (!display || !*display) {
      std::fprintf(stderr, "%s (DISPLAY is not set); %s", kNeeds, kBatchHint);
      return 2;
    }
    silent_line = std::string(kNeeds) + " (DISPLAY " + display + " does not answer); " + kBatchHint;
    const DisplayAnswer answer = ask_x_display(display, kDisplayLimit);
    if (answer.kind == DisplayAnswer::refused) {
      std::fprintf(stderr, "%s (DISPLAY %s refuses the connection: %s); %s", kNeeds, display,
                   answer.reason.c_str(), kBatchHint);
      return 2;
    }
    if (answer.kind == DisplayAnswer::silent) {
      std::fputs(silent_line.c_str(), stderr);
      return 2;
    }
  } else {
    silent_line = std::string(kNeeds) + " (its platform plugin does not start); " + kBatchHint;
  }
  return gui::runDesktop(app, in.command_line.file, early_boxes, silent_line, argc, argv);
}
#endif

}  // namespace

int marbo_main(int argc, char** argv) {
  StartupInputs in = startup_inputs_from_process(argc, argv);
  if (const int refused = command_line_refusal(in.command_line, stderr)) return refused;
  if (in.command_line.help) {
    std::fputs(command_line_usage(), stdout);
    return 0;
  }
  if (in.command_line.version) {
    std::printf("%s\n", MARBO_VERSION_TEXT);
    return 0;
  }
  app_install_scenario_hooks({create_scenario_list, run_scenario});
  marbo_readers_install();
  AppModelFile model_file;
  app_install_model_file_port(&model_file);
  // The simulation control without a window, and the scenario commands that drive it.
  SimControlDesktop desktop;
  app_install_desktop_port(&desktop);
  scenario_install_sim_access(scenario_controller_sim_access());
  // The run waits at its safe points while images to exchange peers are still going out.
  sim_set_pending_image_sends(&g_nPendingImageSends);
  CMarboApp app;
  scenario_install_document_access({&app});
  scenario_install_command_routines({.simulation = scenario_simulation_command,
                                     .loops = scenario_loop_command,
                                     .model = scenario_model_command,
                                     .links = scenario_link_command,
                                     .layers = scenario_layer_command});
  // Boxes of start-up (the configuration file's errors) wait for the desktop, which does not
  // exist yet; batch mode shows none.
  std::vector<std::string> early_boxes;
  set_message_box_sink([&early_boxes](const char* text, int) {
    early_boxes.emplace_back(text);
    return 1;
  });
  const int started = app_startup(app, in);
  set_message_box_sink(nullptr);
  // Without the desktop nobody will show them: they go to the standard error stream.
  if (!app.m_bInteractive || started < 0)
    for (const std::string& text : early_boxes) echo_message(text.c_str());
  if (started < 0) return app.ExitInstance(1);
  if (app.m_bInteractive) {
#ifdef MARBO_HAVE_DESKTOP
    return app.ExitInstance(run_desktop(app, in, early_boxes, argc, argv));
#else
    std::fputs(
        "marbo: the desktop interface is not built in this version; "
        "run a scenario script in batch mode with marbo -p FILE\n",
        stderr);
    return app.ExitInstance(2);
#endif
  }
  return run_batch(app, in.command_line.file);
}
