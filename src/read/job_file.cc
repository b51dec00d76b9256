/*
 * Turns a JSON job file into the list of files to open, throwing at the first thing it cannot
 * accept. readJobFile loads the text within a size limit, parses it and walks the FilesAttributes
 * array in order. Each Path is checked purely as text before it is joined to the job file's
 * directory; no listed file is opened here. Refusals of the content go through refuse(), which
 * names the job file.
 */
#include "read/job_file.h"

#include <cstddef>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "fatal_error.h"
#include "unique_file.h"

namespace {

using Json = nlohmann::json;

// A job file is a few kilobytes; a larger one is not a job file worth holding in memory.
constexpr std::size_t kMaxJobFileBytes = std::size_t{16} << 20;

[[noreturn]] void refuse(const std::string& name, const std::string& text) {
  throw FatalError("job file '" + name + "' " + text);
}

std::string contentsOf(const std::string& name) {
  UniqueFile file(std::fopen(name.c_str(), "rb"));
  if (!file) throw FatalError("cannot open input file " + name);
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, n);
    // Checked after each block, so reading stops at most 64 KiB past the limit, however long the
    // file is.
    if (text.size() > kMaxJobFileBytes) refuse(name, "is larger than 16 MB");
    if (n < sizeof buffer) break;
  }
  // A short block means end of file or an error; without this test a partly read file would be
  // parsed as if it were whole.
  if (std::ferror(file.get())) throw FatalError("cannot read input file " + name);
  return text;
}

/// "line L, column C" of the 1-based byte position `byte` of `text`.
std::string positionOf(const std::string& text, std::size_t byte) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

Json parsed(const std::string& name, const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // The job file of earlier revisions of the standard was a Gerber file of attributes.
  if (first != std::string::npos && text[first] != '{' &&
      text.find("TF.FileFunction,JobInfo") != std::string::npos)
    refuse(name,
           "is an older job file in Gerber syntax (%TF.FileFunction,JobInfo*%), which is not "
           "read; give the JSON job file (.gbrjob) of the current standard instead");
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    refuse(name, "is not valid JSON: syntax error at " + positionOf(text, e.byte));
  }
}

/// True when `path` names a file outside the directory it is relative to: absolute, or
/// with a ".." step. Backslashes count as separators, as a job file written elsewhere
/// may use them.
bool leavesDirectory(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find_first_of("/\\", start);
    // Whole steps are compared, so "a..b" passes while "a/../b" is caught at its second step. In
    // the last step `end` is npos, and substr cuts the overlong count to the rest of the path.
    if (path.substr(start, end - start) == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

std::string textField(const std::string& name, const Json& entry, const char* key,
                      std::size_t index) {
  const auto found = entry.find(key);
  // An absent key and an empty text look alike to the caller, which is how one empty() test covers
  // both for Path.
  if (found == entry.end()) return "";
  if (!found->is_string())
    refuse(name, "has a " + std::string(key) + " that is not text in FilesAttributes entry " +
                     std::to_string(index + 1));
  return found->get<std::string>();
}

std::string directoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  // "jobs/a.gbrjob" gives "jobs", "/a.gbrjob" gives "/" and "a.gbrjob" gives ".".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string inDirectory(const std::string& directory, const std::string& path) {
  if (directory == ".") return path;
  return directory == "/" ? "/" + path : directory + "/" + path;
}

}  // namespace

bool isJobFileName(const std::string& name) {
  constexpr std::string_view kSuffix = ".gbrjob";
  // The size test keeps the subtraction from wrapping below zero, and being strict it turns down a
  // bare ".gbrjob".
  return name.size() > kSuffix.size() &&
         std::string_view(name).substr(name.size() - kSuffix.size()) == kSuffix;
}

JobFile readJobFile(const std::string& name) {
  const Json job = parsed(name, contentsOf(name));
  // For a non-object `list` is only a placeholder; the test below checks is_object() first and so
  // never dereferences it.
  const auto list = job.is_object() ? job.find("FilesAttributes") : job.end();
  if (!job.is_object() || list == job.end() || !list->is_array() || list->empty())
    refuse(name, "lists no files (no FilesAttributes array)");

  JobFile result;
  result.directory = directoryOf(name);
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& entry = (*list)[i];
    if (!entry.is_object())
      refuse(name,
             "has a FilesAttributes entry " + std::to_string(i + 1) + " that is not an object");
    JobFileEntry file;
    file.listedPath = textField(name, entry, "Path", i);
    if (file.listedPath.empty())
      refuse(name, "has no Path in FilesAttributes entry " + std::to_string(i + 1));
    if (file.listedPath.find('\0') != std::string::npos)
      refuse(name,
             "lists a Path with a NUL byte in FilesAttributes entry " + std::to_string(i + 1));
    if (leavesDirectory(file.listedPath))
      refuse(name, "lists '" + file.listedPath + "', which leaves the job file's directory");
    file.file = inDirectory(result.directory, file.listedPath);
    file.function = textField(name, entry, "FileFunction", i);
    file.polarity = textField(name, entry, "FilePolarity", i);
    result.files.push_back(std::move(file));
  }
  return result;
}
