#pragma once

#include <string>
#include <vector>

/// One file that a job file lists.
struct JobFileEntry {
  /// The Path as listed, relative to the job file.
  std::string listedPath;
  /// The file to open: the listed path in the job file's directory.
  std::string file;
  /// FileFunction and FilePolarity as listed; empty when absent.
  std::string function;
  std::string polarity;
};

/// A job file of the current Gerber standard: JSON whose FilesAttributes list the files
/// of a board.
struct JobFile {
  /// The directory the job file lies in; "." for the working directory.
  std::string directory;
  std::vector<JobFileEntry> files;
};

/// True when `name` is named as a job file, ending in ".gbrjob".
bool isJobFileName(const std::string& name);

/// Reads the job file `name`. Throws FatalError when it cannot be read, is not JSON (an
/// older job file in Gerber syntax gets a message of its own), lists no files, or lists
/// a Path that leaves its directory (absolute, or through "..").
JobFile readJobFile(const std::string& name);
