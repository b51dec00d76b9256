#pragma once

#include <functional>
#include <string>

/// Stores a warning of the reader about its current line (Gerber::warning), for the units
/// that help the reader without knowing its class. The text is complete, not a format.
using ReaderWarning = std::function<void(const std::string& text)>;
