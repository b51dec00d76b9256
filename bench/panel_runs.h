#pragma once

// The command line and the working directory of a benchmark that runs the plotrast
// binary on the panel, in rounds, with each job count:
//   [RESOLUTION...] [WORD...] --rounds=N --jobs=N|default --plotrast=PATH --panel=PATH

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_panel.h"

struct PanelRuns {
  /// The binary: beside the benchmark unless --plotrast is given.
  std::string plotrast;
  int rounds = 5;
  std::vector<std::string> jobs = {"default", "1"};
  /// The numbers of the command line, 2400 and 10000 when it has none.
  std::vector<double> resolutions;
  /// The other words of the command line.
  std::vector<std::string> words;
  /// A fresh directory for the runs' files, removed with the object.
  std::string dir;
  /// The panel's Gerber file: in `dir`, or where --panel keeps it, written when missing.
  std::string panel;

  /// Reads the command line and writes the panel; exits when no directory can be made.
  PanelRuns(int argc, char** argv, const char* name) {
    plotrast = (std::filesystem::path(argv[0]).parent_path() / "plotrast").string();
    std::string keptPanel;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a.rfind("--plotrast=", 0) == 0)
        plotrast = a.substr(11);
      else if (a.rfind("--panel=", 0) == 0)
        keptPanel = a.substr(8);
      else if (a.rfind("--rounds=", 0) == 0)
        rounds = std::max(1, std::atoi(a.c_str() + 9));
      else if (a.rfind("--jobs=", 0) == 0)
        jobs = {a.substr(7)};
      else if (std::atof(a.c_str()) > 0)
        resolutions.push_back(std::atof(a.c_str()));
      else
        words.push_back(a);
    }
    if (resolutions.empty()) resolutions = {2400.0, 10000.0};
    dir = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(dir.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    panel = keptPanel.empty() ? dir + "/panel.gbr" : keptPanel;
    if (keptPanel.empty() || !std::filesystem::exists(panel)) writePanel(panel);
  }
  ~PanelRuns() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  PanelRuns(const PanelRuns&) = delete;
  PanelRuns& operator=(const PanelRuns&) = delete;

  /// True when `word` is among the other words.
  bool has(const std::string& word) const {
    return std::find(words.begin(), words.end(), word) != words.end();
  }
};
