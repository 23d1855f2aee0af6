// A recording window for the simulation control's form, and a poster whose calls wait in a
// queue until the test, playing the user-interface thread, runs them.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "forms/sim_control_form.h"

// Posted calls, run by Drain on the thread that calls it.
class PostQueue {
 public:
  UiPoster Poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(std::move(fn));
    };
  }
  // Runs the calls posted so far (and those they post); their number.
  int Drain() {
    int n = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (calls_.empty()) return n;
        fn = std::move(calls_.front());
        calls_.pop_front();
      }
      fn();
      ++n;
    }
  }
  size_t Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

// Keeps what the form shows as a window would, and records each call as a line.
class FakeSimControlView : public SimControlView {
 public:
  void ShowSimulateText(const std::string& t) override { simulate = t, log("simulate " + t); }
  void ShowPauseText(const std::string& t) override { pause = t, log("pause " + t); }
  void ShowCurrentRun(const std::string& r) override { run = r, log("run " + r); }
  void ShowCurrentTime(const std::string& minor, const std::string& major) override {
    time_minor = minor, time_major = major;
    log("time " + minor + " " + major);
  }
  void ShowUnits(const std::string& u) override { units = u; }
  void ShowTexts(const SimControlTexts& t, bool has_refresh) override {
    const SimControlTexts kept = texts;
    texts = t;
    texts.name = kept.name;
    texts.value = kept.value;
    if (!has_refresh) {
      texts.refresh_minor = kept.refresh_minor;
      texts.refresh_major = kept.refresh_major;
    }
  }
  void ShowRefreshFrequency(const std::string& minor, const std::string& major) override {
    texts.refresh_minor = minor, texts.refresh_major = major;
    log("refresh " + minor + " " + major);
  }
  void ShowRuns(const std::string& r) override { texts.runs = r, log("runs " + r); }
  void ShowSlowdown(const std::string& s) override { texts.slowdown = s; }
  void ShowRows(const std::vector<std::string>& n, const std::vector<std::string>& v,
                int max) override {
    names = n, values = v, scroll_max = max;
  }
  void ShowValueRow(int row, const std::string& v) override {
    if (row >= static_cast<int>(values.size())) values.resize(row + 1);
    values[row] = v;
  }
  void ShowName(const std::string& n) override { texts.name = n; }
  void ShowValue(const std::string& v) override { texts.value = v; }
  void ShowScroll(int t, int s) override { top = t, selected = s; }
  SimControlTexts ReadTexts() override { return texts; }
  void Close() override { closed = true, log("close"); }

  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }

  std::string simulate, pause, run, time_minor, time_major, units;
  SimControlTexts texts;
  std::vector<std::string> names, values;
  int scroll_max = -1, top = -1, selected = -2;
  bool closed = false;

 private:
  void log(std::string line) { lines.push_back(std::move(line)); }
  std::vector<std::string> lines;
};
