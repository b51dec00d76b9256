#include "cli/check_lines.h"

#include <cstdio>

#include "cli/console.h"
#include "warning_tally.h"

CheckReport checkReportOf(const ReadImage& read, const DoneImage& done) {
  const CheckSizes sizes{done.options.optCheckWidth, done.options.optCheckSpace};
  return CheckReport(sizes, done.place, read.inputs.front().planned.path);
}

void printCheckFindings(const std::vector<ReadImage>& read, const std::vector<DoneImage>& done,
                        const Options& options) {
  if (options.optCheckWidth <= 0 && options.optCheckSpace <= 0) return;
  for (std::size_t i = 0; i < done.size(); ++i) {
    const CheckReport report = checkReportOf(read[i], done[i]);
    countWarnings(done[i].findings.size());
    if (!options.optQuiet) {
      for (const Finding& f : done[i].findings) {
        std::fprintf(console.text, "%s\n", report.warning(f).c_str());
        if (options.optVerbose != 0) std::fprintf(console.text, "%s\n", report.detail(f).c_str());
      }
    }
    std::fprintf(console.text, "%s\n", report.summary(done[i].findings).c_str());
  }
  std::fflush(console.text);
}
