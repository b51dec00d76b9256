#include "cli/check_lines.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/console.h"
#include "parallel_for.h"
#include "warning_tally.h"

namespace {

// Findings whose lines one task formats: enough that handing a chunk out costs little.
constexpr std::size_t kFindingsPerChunk = 1024;
// Chunks formatted per thread before they are printed.
constexpr std::size_t kChunksPerThread = 4;

/// The printed lines of findings [from, to) of `findings`.
std::string linesOf(const CheckReport& report, const std::vector<Finding>& findings,
                    std::size_t from, std::size_t to, bool detailed) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) {
    text += report.warning(findings[i]);
    text += '\n';
    if (detailed) {
      text += report.detail(findings[i]);
      text += '\n';
    }
  }
  return text;
}

}  // namespace

CheckReport checkReportOf(const ReadImage& read, const DoneImage& done) {
  const CheckSizes sizes{done.options.optCheckWidth, done.options.optCheckSpace};
  return CheckReport(sizes, done.place, read.inputs.front().planned.path);
}

void printCheckFindings(const std::vector<ReadImage>& read, const std::vector<DoneImage>& done,
                        const Options& options) {
  if (options.optCheckWidth <= 0 && options.optCheckSpace <= 0) return;
  for (std::size_t i = 0; i < done.size(); ++i) {
    const CheckReport report = checkReportOf(read[i], done[i]);
    const std::vector<Finding>& findings = done[i].findings;
    countWarnings(findings.size());
    if (!options.optQuiet) {
      // A board may have tens of thousands of findings, whose numbers take a while to
      // format: the lines are formatted on the run's threads, a few chunks per thread at
      // a time so that the text stays small, and printed in order.
      const unsigned threads = options.threads();
      std::vector<std::string> chunks(std::size_t{threads} * kChunksPerThread);
      for (std::size_t first = 0; first < findings.size();
           first += chunks.size() * kFindingsPerChunk) {
        const std::size_t count = std::min(
            chunks.size(), (findings.size() - first + kFindingsPerChunk - 1) / kFindingsPerChunk);
        forEachInParallel(count, threads, [&](std::size_t c) {
          const std::size_t from = first + c * kFindingsPerChunk;
          chunks[c] =
              linesOf(report, findings, from, std::min(findings.size(), from + kFindingsPerChunk),
                      options.optVerbose != 0);
        });
        for (std::size_t c = 0; c < count; ++c)
          std::fwrite(chunks[c].data(), 1, chunks[c].size(), console.text);
      }
    }
    std::fprintf(console.text, "%s\n", report.summary(done[i].findings).c_str());
  }
  std::fflush(console.text);
}
