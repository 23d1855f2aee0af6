// A run that changes every cell of a 1000 x 1000 int16 layer on each update, on a simulation
// thread, and asks for the layer to be sent to the subscribers after each update (as a
// repaint does), while the exchange's thread serves them. With 4 subscribers (each an
// importing document in a process of its own, over loopback) beside the same run with none:
// the ratio of the two run times is the slow-down that subscribers cost the simulation.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <ctime>
#include <vector>

#include "exchange/vorn_doc.h"
#include "exchange/vorn_model_data.h"
#include "bench/exchange/bench_layer.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

namespace {

constexpr unsigned kSide = 1000;
constexpr int kUpdatesPerRun = 100;

// A subscriber process: reads the port from the pipe, subscribes and takes images until the
// server ends the subscription.
[[noreturn]] void subscriber(int pipe_in) {
  g_interactive = 0;
  int port = 0;
  pollfd p{pipe_in, POLLIN, 0};
  if (::poll(&p, 1, 60000) != 1 || ::read(pipe_in, &port, sizeof port) != sizeof port) ::_exit(2);
  PollReactor reactor;
  vorn_set_reactor(&reactor);
  {
    CVornDoc doc;
    doc.SetTitle("imported");
    doc.ImportOnUpdate("127.0.0.1", port, "");
    reactor.RunUntil([&] { return doc.m_bImportingOnUpdate == 1; }, 20000);
    reactor.RunUntil([&] { return doc.m_bImportingOnUpdate == 0; }, 600000);
  }
  vorn_set_reactor(nullptr);
  ::_exit(0);
}

// Counts the sends that reach the exchange's thread.
struct ServingDoc : CVornDoc {
  std::atomic<int64_t> sends{0};
  void SendImageToSubscribers() override {
    if (vorn_on_exchange_thread()) ++sends;
    CVornDoc::SendImageToSubscribers();
  }
};

long g_waits = 0, g_preempted = 0;  // the simulation threads' context switches

// One run: the simulation thread updates and asks for sends; this thread serves meanwhile.
// Returns the simulation thread's processor time in milliseconds.
double run(ServingDoc& doc, PollReactor& reactor) {
  std::atomic<bool> done{false};
  double cpu_ms = 0;
  std::thread sim([&] {
    auto* p = static_cast<int16_t*>(doc.m_raster.GetData());
    for (int u = 0; u < kUpdatesPerRun; ++u) {
      for (size_t i = 0; i < size_t{kSide} * kSide; ++i)
        p[i] = static_cast<int16_t>(p[i] == 999 ? 0 : p[i] + 1);
      doc.SendImageToSubscribers();
    }
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    cpu_ms = t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    g_waits += u.ru_nvcsw;
    g_preempted += u.ru_nivcsw;
    done = true;
  });
  while (!done.load()) reactor.RunOnce(5);
  sim.join();
  reactor.RunOnce(0);
  return cpu_ms;
}

void bench_run(benchmark::State& state, int subscribers) {
  g_interactive = 0;
  std::vector<pid_t> children;
  std::vector<int> pipes;
  for (int i = 0; i < subscribers; ++i) {
    int fds[2];
    if (::pipe(fds) != 0) return state.SkipWithError("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[1]);
      subscriber(fds[0]);
    }
    ::close(fds[0]);
    children.push_back(child);
    pipes.push_back(fds[1]);
  }
  PollReactor reactor;
  vorn_set_reactor(&reactor);
  {
    ServingDoc doc;
    doc.SetTitle("roads");
    doc.OnNewDocument();
    make_bench_layer(doc.m_raster, kSide);
    doc.StartListening(0, "127.0.0.1");
    const int port = g_pListeningSocket ? g_pListeningSocket->GetPort() : 0;
    for (int fd : pipes) {
      if (::write(fd, &port, sizeof port) != sizeof port) state.SkipWithError("pipe write");
      ::close(fd);
    }
    if (!reactor.RunUntil([&] { return doc.m_nSubscribers == subscribers; }, 20000))
      state.SkipWithError("the subscribers did not come");
    int64_t sends = 0;
    double sim_cpu_ms = 0;
    for (auto _ : state) {
      doc.sends = 0;
      sim_cpu_ms += run(doc, reactor);
      sends += doc.sends.load();
    }
    // The simulation thread's own processor time: what the run cost beside the waiting for a
    // processor on a loaded machine.
    state.counters["sim_blocked_per_run"] = static_cast<double>(g_waits) / state.iterations();
    state.counters["sim_preempted_per_run"] = static_cast<double>(g_preempted) / state.iterations();
    g_waits = g_preempted = 0;
    state.counters["sim_cpu_ms_per_run"] = sim_cpu_ms / static_cast<double>(state.iterations());
    state.counters["updates_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kUpdatesPerRun, benchmark::Counter::kIsRate);
    state.counters["images_sent_per_s"] =
        benchmark::Counter(static_cast<double>(sends) * subscribers, benchmark::Counter::kIsRate);
  }  // the subscriptions end with the document
  vorn_set_reactor(nullptr);
  for (pid_t child : children) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(child, &status, WNOHANG) != child) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// The reference: the same run with no subscriber.
void BM_RunWithNoSubscriber(benchmark::State& state) { bench_run(state, 0); }
BENCHMARK(BM_RunWithNoSubscriber)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_RunWith4Subscribers(benchmark::State& state) { bench_run(state, 4); }
BENCHMARK(BM_RunWith4Subscribers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
