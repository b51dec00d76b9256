#pragma once

#include <memory>
#include <string>
#include <vector>

#include "output/output_file.h"

/// The outputs of a run, each written into its temporary file (OutputFile), put in place
/// together: commit() first prepares every one (flushed to the disk, its space reserved)
/// and replaces none until all are ready, so that an output that cannot be completed
/// leaves every earlier file of the run as it was. Without commit() none is replaced and
/// no temporary file stays.
class PendingOutputs {
 public:
  /// A new output named `name`; see OutputFile for what it refuses.
  OutputFile& add(const std::string& name);
  /// Puts every output in place; a failure throws FatalError("cannot write output file
  /// 'NAME'") for the output that failed.
  void commit();

 private:
  std::vector<std::unique_ptr<OutputFile>> outputs;
};
