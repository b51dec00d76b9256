#pragma once

#include <cstdio>
#include <memory>

/// Closes a stream; the deleter of UniqueFile.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

/// An open stream with one owner, closed when the owner lets it go.
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;
