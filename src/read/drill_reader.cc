#include "read/drill_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input_error.h"
#include "numeric.h"
#include "read/drill_format.h"
#include "read/gerber.h"
#include "read/modern_scan.h"

namespace {

/// No drilling machine or film reaches this far from the origin; a coordinate beyond it
/// is a fault of the file or of the format it was read with.
constexpr double kMaxCoordinateInches = 1000.0;
/// A radius short of half the chord by at most this many coordinate steps is rounding:
/// the arc is the half circle.
constexpr double kArcRadiusSteps = 5;
/// Most holes the repeats of one file may add: a few lines must not stand for more holes
/// than any board has.
constexpr long long kMaxRepeatedHits = 1000000;

/// A letter and the number after it: "X-1.5", "G85", "T01".
struct Word {
  char letter;
  std::string_view number;
};

bool isNumberCharacter(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-';
}

/// Splits `line` (upper case, no blanks) into words; false when it holds anything else,
/// such as a letter without a number or a second sign or point in a number.
bool splitWords(std::string_view line, std::vector<Word>& words) {
  words.clear();
  std::size_t at = 0;
  while (at < line.size()) {
    const char letter = line[at];
    if (letter < 'A' || letter > 'Z') return false;
    std::size_t end = ++at;
    while (end < line.size() && isNumberCharacter(line[end])) ++end;
    const std::string_view number = line.substr(at, end - at);
    const std::size_t signs = number.find_last_of("+-");
    if (number.empty() || (signs != std::string_view::npos && signs != 0) ||
        number.find('.') != number.rfind('.'))
      return false;
    words.push_back({letter, number});
    at = end;
  }
  return true;
}

/// The code of a G, M or T word; -1 when it is not a whole number.
int codeOf(std::string_view number) {
  if (number.empty() || number.size() > 9) return -1;
  int code = 0;
  for (char c : number) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    code = code * 10 + (c - '0');
  }
  return code;
}

/// A command line without blanks, in upper case.
std::string commandText(std::string_view line) {
  std::string text;
  text.reserve(line.size());
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c)))
      text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return text;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

/// Header lines of machine settings that change nothing in the image.
constexpr std::string_view kMachineSettings[] = {"VER,",  "FMAT,", "DETECT,", "ATC,",
                                                 "BLKD,", "SBK,",  "TCST,",   "R,"};

/// One point of a line: the axes it gives, in file units.
struct Coordinates {
  std::optional<double> x;
  std::optional<double> y;
  bool empty() const { return !x && !y; }
};

/// A point in unscaled pixels, as the Gerber reader keeps coordinates.
struct PixelPoint {
  double x = 0.0;
  double y = 0.0;
};

struct Tool {
  int dCode;
  double millimetres;
  /// The diameter as written, while no unit has been stated.
  std::optional<double> unitlessSize;
};

class DrillReader {
 public:
  DrillReader(Gerber& g, const DrillSettings& settings) : g(g), settings(settings) {
    g.isCircular360 = true;
    syncUnits();
  }

  void read(std::string_view text) {
    int line = 0;
    while (!text.empty() && !isEnded) {
      const std::size_t end = text.find('\n');
      g.currentLine = ++line;
      readLine(text.substr(0, end));
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }

 private:
  enum class Mode { DRILL, ROUT };

  /// What one command line asks for, gathered word by word.
  struct Command {
    Coordinates first;   // the point of the line, or a slot's start
    Coordinates second;  // a slot's end, after G85
    bool isSlot = false;
    bool isZeroSet = false;
    std::optional<int> repeats;
    std::optional<double> radius;
    Coordinates centreOffset;  // I and J
    Coordinates& point() { return isSlot ? second : first; }
  };

  Gerber& g;
  const DrillSettings settings;
  DrillFormat format;
  UnknownCommands unknownCommands;
  std::vector<Word> words;
  bool isInHeader = false;
  bool isIncremental = false;
  bool isEnded = false;
  Mode mode = Mode::DRILL;
  int interpolation = 0;  // G00 to G03 in rout mode
  bool isToolDown = false;
  bool hasCutSincePlunge = false;
  std::map<int, Tool> tools;
  std::optional<int> selectedTool;  // none before the first selection and after T0
  int nextDCode = 10;
  int selectedDCode = -1;
  std::optional<int> markDCode;
  std::optional<int> pilotDCode;
  PixelPoint position;
  PixelPoint zero;
  long long repeatedHits = 0;
  bool isFormatWarned = false;
  bool isCompensationWarned = false;
  bool isNoToolWarned = false;
  std::set<int> warnedTools;

  void readLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t semicolon = line.find(';');
    if (semicolon != std::string_view::npos) {
      readFormatComment(line.substr(semicolon + 1), format.commented);
      line = line.substr(0, semicolon);
    }
    const std::string text = commandText(line);
    if (text.empty() || readKeywordLine(text)) return;
    if (!splitWords(text, words)) {
      warnUnknown(text);
      return;
    }
    if (words.front().letter == 'T') {
      readToolLine();
      return;
    }
    Command command;
    for (const Word& word : words) readWord(word, command);
    carryOut(command);
  }

  /// The lines that are not words: "%", units, and machine settings.
  bool readKeywordLine(const std::string& text) {
    if (text == "%") {
      isInHeader = false;
      return true;
    }
    DrillFormatStatement unitLine;
    if (readUnitLine(text, unitLine)) {
      if (unitLine.zeros) format.stated.zeros = unitLine.zeros;
      if (unitLine.integers) format.stated.integers = unitLine.integers;
      if (unitLine.decimals) format.stated.decimals = unitLine.decimals;
      stateUnit(*unitLine.isInch);
      return true;
    }
    if (startsWith(text, "ICI")) {
      isIncremental = text != "ICI,OFF";
      return true;
    }
    // An operator message runs to the end of its line.
    if (startsWith(text, "M47")) return true;
    for (std::string_view setting : kMachineSettings)
      if (startsWith(text, setting)) return true;
    return false;
  }

  void warnUnknown(const std::string& text) {
    std::size_t length = 0;
    while (length < text.size() && std::isalpha(static_cast<unsigned char>(text[length]))) ++length;
    unknownCommands.warnOnce(text.substr(0, length == 0 ? 1 : length), g.warningSink());
  }

  void warnUnknown(const Word& word) {
    const bool isCode = word.letter == 'G' || word.letter == 'M';
    unknownCommands.warnOnce(std::string(1, word.letter) + (isCode ? std::string(word.number) : ""),
                             g.warningSink());
  }

  // "T1C0.8", "T01F00S00C0.2540", "T3C0.035F200S65": only the diameter matters. A tool
  // defined in the body is also selected.
  void readToolLine() {
    const int number = codeOf(words.front().number);
    if (number < 0) {
      warnUnknown(words.front());
      return;
    }
    std::optional<double> diameter;
    for (std::size_t k = 1; k < words.size(); ++k)
      if (words[k].letter == 'C') diameter = format.sizeOf(words[k].number);
    if (diameter) defineTool(number, *diameter);
    if (isInHeader) return;
    // T0 unloads the tool, unless the file gave it a size.
    if (number == 0 && tools.count(0) == 0) {
      selectedTool.reset();
    } else {
      selectedTool = number;
    }
  }

  void defineTool(int number, double diameter) {
    if (!(diameter >= 0.0) || diameter * inchesPerUnit() > kMaxCoordinateInches)
      throw InputError("tool T" + std::to_string(number) + " has no valid diameter");
    auto found = tools.find(number);
    if (found == tools.end()) found = tools.emplace(number, Tool{nextDCode++, 0.0, {}}).first;
    Tool& tool = found->second;
    tool.millimetres = diameter * inchesPerUnit() * 25.4;
    tool.unitlessSize.reset();
    if (!isUnitStated()) tool.unitlessSize = diameter;
    defineCircle(tool.dCode, diameter, format.isInch());
  }

  bool isUnitStated() const { return format.stated.isInch || format.commented.isInch; }

  // Some files state the unit only in the body (M71 after the header): the tools defined
  // before it take the first unit stated.
  void stateUnit(bool isInch) {
    const bool isFirst = !isUnitStated();
    format.stated.isInch = isInch;
    syncUnits();
    if (!isFirst) return;
    for (auto& [number, tool] : tools)
      if (tool.unitlessSize) defineTool(number, *tool.unitlessSize);
  }

  /// Defines D code `dCode` as a circle of `diameter` in inches or millimetres.
  void defineCircle(int dCode, double diameter, bool isInch) {
    g.IsInches = isInch;
    g.temporaryNameMacro = "C";
    g.variables.assign(1, diameter);
    g.process_AD_block(dCode);
    syncUnits();
    // A redefinition of the selected aperture must be selected again.
    if (dCode == selectedDCode) selectedDCode = -1;
  }

  void readWord(const Word& word, Command& command) {
    switch (word.letter) {
      case 'X':
        command.point().x = coordinate(word.number);
        return;
      case 'Y':
        command.point().y = coordinate(word.number);
        return;
      case 'I':
        command.centreOffset.x = coordinate(word.number);
        return;
      case 'J':
        command.centreOffset.y = coordinate(word.number);
        return;
      case 'A':
        command.radius = coordinate(word.number);
        return;
      case 'R':
        command.repeats = codeOf(word.number);
        return;
      case 'G':
        readGCode(word, command);
        return;
      case 'M':
        readMCode(word);
        return;
      case 'F':
      case 'S':
      case 'C':
      case 'B':
      case 'H':
      case 'Z':
        return;  // feeds, speeds and depths
      default:
        warnUnknown(word);
    }
  }

  void readGCode(const Word& word, Command& command) {
    const int code = codeOf(word.number);
    switch (code) {
      case 0:
      case 1:
      case 2:
      case 3:
        mode = Mode::ROUT;
        interpolation = code;
        return;
      case 5:
      case 81:
        mode = Mode::DRILL;
        isToolDown = false;
        return;
      case 85:
        command.isSlot = true;
        return;
      case 90:
        isIncremental = false;
        return;
      case 91:
        isIncremental = true;
        return;
      case 40:
        return;
      case 41:
      case 42:
        if (!isCompensationWarned)
          g.warning(
              "cutter compensation G%d is not applied: the path of the tool's centre is drawn",
              code);
        isCompensationWarned = true;
        return;
      case 93:
        command.isZeroSet = true;
        return;
      default:
        warnUnknown(word);
    }
  }

  void readMCode(const Word& word) {
    switch (codeOf(word.number)) {
      case 15:
        mode = Mode::ROUT;
        isToolDown = true;
        hasCutSincePlunge = false;
        return;
      case 16:
      case 17:
        retract();
        return;
      case 30:
      case 0:
        isEnded = true;
        return;
      case 48:
        isInHeader = true;
        return;
      case 95:
        isInHeader = false;
        return;
      case 71:
        stateUnit(false);
        return;
      case 72:
        stateUnit(true);
        return;
      case 6:
        return;  // tool change: the selection already made it
      default:
        warnUnknown(word);
    }
  }

  /// The value of a coordinate word in file units; the first that needs a zero form no
  /// statement gave warns how it is read.
  double coordinate(std::string_view number) {
    if (!isFormatWarned && !format.isZeroFormStated() &&
        number.find('.') == std::string_view::npos) {
      g.warning(
          "no number format stated: coordinates read as %s (their last %d digits are "
          "decimals)",
          format.notation().c_str(), format.decimals());
      isFormatWarned = true;
    }
    return format.valueOf(number);
  }

  void carryOut(const Command& command) {
    if (command.isZeroSet) {
      zero = {command.first.x.value_or(0.0) * g.dotsPerUnit(),
              command.first.y.value_or(0.0) * g.dotsPerUnit()};
      return;
    }
    if (command.repeats) {
      repeatHits(*command.repeats, command.first);
      return;
    }
    if (command.isSlot) {
      moveTo(pointOf(command.first, position));
      cutLinear(pointOf(command.second, position), toolDCode());
      return;
    }
    if (command.first.empty()) return;
    const PixelPoint target = pointOf(command.first, position);
    if (mode == Mode::DRILL) {
      hit(target);
    } else if (!isToolDown || interpolation == 0) {
      moveTo(target);
    } else if (interpolation == 1) {
      cutLinear(target, toolDCode());
    } else {
      cutArc(target, command);
    }
  }

  // The offsets of a repeat are steps from the hole before, whatever the coordinate mode.
  void repeatHits(int count, const Coordinates& step) {
    repeatedHits += std::max(count, 0);
    if (repeatedHits > kMaxRepeatedHits)
      throw InputError("repeats add more than " + std::to_string(kMaxRepeatedHits) + " holes");
    const double dx = step.x.value_or(0.0) * g.dotsPerUnit();
    const double dy = step.y.value_or(0.0) * g.dotsPerUnit();
    for (int k = 0; k < count; ++k) hit(checked({position.x + dx, position.y + dy}));
  }

  /// The point that `c` gives from `from`: axes it leaves out keep their value.
  PixelPoint pointOf(const Coordinates& c, PixelPoint from) const {
    const double dpu = g.dotsPerUnit();
    PixelPoint p = from;
    if (c.x) p.x = *c.x * dpu + (isIncremental ? from.x : zero.x);
    if (c.y) p.y = *c.y * dpu + (isIncremental ? from.y : zero.y);
    return checked(p);
  }

  PixelPoint checked(PixelPoint p) const {
    const double limit = kMaxCoordinateInches * g.dotsPerInch;
    if (!(std::fabs(p.x) <= limit && std::fabs(p.y) <= limit)) {
      char text[96];
      std::snprintf(text, sizeof text, "coordinate out of range: %.4g%s from the origin",
                    std::fmax(std::fabs(p.x), std::fabs(p.y)) / g.dotsPerUnit(), g.unitText());
      throw InputError(text);
    }
    return p;
  }

  void hit(PixelPoint p) {
    int dCode = toolDCode();
    if (settings.pilotMillimetres > 0.0 && selectedTool) {
      const auto found = tools.find(*selectedTool);
      if (found != tools.end() && found->second.millimetres > settings.pilotMillimetres)
        dCode = pilotCode();
    }
    select(dCode);
    place(p, 3);
  }

  void moveTo(PixelPoint p) { place(p, 2); }

  void cutLinear(PixelPoint p, int dCode) {
    select(dCode);
    g.process_G_command(1);
    place(p, 1);
    hasCutSincePlunge = true;
  }

  // "G02X..Y..A0.5" takes the arc of at most half a turn for a positive radius and the
  // longer one for a negative radius; "G02X..Y..I..J.." gives the centre from the start.
  void cutArc(PixelPoint p, const Command& command) {
    const int dCode = toolDCode();
    const double dpu = g.dotsPerUnit();
    PixelPoint offset{command.centreOffset.x.value_or(0.0) * dpu,
                      command.centreOffset.y.value_or(0.0) * dpu};
    if (command.radius) {
      const std::optional<PixelPoint> centre = centreOfRadius(p, *command.radius * dpu);
      if (!centre) {
        cutLinear(p, dCode);
        return;
      }
      offset = {onGrid(centre->x - position.x), onGrid(centre->y - position.y)};
    }
    select(dCode);
    g.process_G_command(interpolation);
    g.I = offset.x;
    g.J = offset.y;
    place(p, 1);
    hasCutSincePlunge = true;
  }

  // An offset within a millionth of a step of the file's grid lies on it, computed as a
  // coordinate of the file is: the radius form then draws as the centre form of the same
  // arc does.
  double onGrid(double offset) const {
    const double steps = offset / g.dotsPerUnit() * powerOfTen(format.decimals());
    const double whole = std::round(steps);
    if (std::fabs(steps - whole) > 1e-6) return offset;
    return whole / powerOfTen(format.decimals()) * g.dotsPerUnit();
  }

  /// The centre of the arc of signed radius `radius` from the position to `end`; none
  /// when they are one point.
  std::optional<PixelPoint> centreOfRadius(PixelPoint end, double radius) const {
    const double dx = end.x - position.x;
    const double dy = end.y - position.y;
    const double chord = std::hypot(dx, dy);
    if (chord == 0.0) return std::nullopt;
    const double half = chord / 2;
    const double r = std::fabs(radius);
    const double step = g.dotsPerUnit() * std::pow(10.0, -format.decimals());
    if (r < half - kArcRadiusSteps * step || !std::isfinite(r)) {
      char text[128];
      std::snprintf(text, sizeof text, "arc radius %.4g%s cannot join end points %.4g%s apart",
                    r / g.dotsPerUnit(), g.unitText(), chord / g.dotsPerUnit(), g.unitText());
      throw InputError(text);
    }
    const double rise = r > half ? std::sqrt(r * r - half * half) : 0.0;
    // The left normal of the chord; a clockwise arc of at most half a turn has its centre
    // on the right.
    const bool isLeft = (interpolation == 3) == (radius > 0);
    const double side = isLeft ? rise / chord : -rise / chord;
    return PixelPoint{position.x + dx / 2 - dy * side, position.y + dy / 2 + dx * side};
  }

  // A plunge with no cut before the retract drills a hole.
  void retract() {
    if (isToolDown && !hasCutSincePlunge) {
      select(toolDCode());
      place(position, 3);
    }
    isToolDown = false;
  }

  /// Hands the point to the reader with D code `dCommand` and ends its data block.
  void place(PixelPoint p, int dCommand) {
    g.X = p.x;
    g.Y = p.y;
    g.process_D_command(dCommand);
    g.processDataBlock();
    position = p;
  }

  void select(int dCode) {
    if (dCode == selectedDCode) return;
    g.process_D_command(dCode);
    selectedDCode = dCode;
  }

  /// The aperture of the selected tool; the mark for a tool without a size.
  int toolDCode() {
    if (selectedTool) {
      const auto found = tools.find(*selectedTool);
      if (found != tools.end()) return found->second.dCode;
      if (warnedTools.insert(*selectedTool).second)
        g.warning("tool T%d is not defined: its holes are drawn %gmm wide", *selectedTool,
                  kUndefinedToolMillimetres);
    } else if (!isNoToolWarned) {
      g.warning("holes without a tool are drawn %gmm wide", kUndefinedToolMillimetres);
      isNoToolWarned = true;
    }
    if (!markDCode) {
      markDCode = nextDCode++;
      defineCircle(*markDCode, kUndefinedToolMillimetres, false);
    }
    return *markDCode;
  }

  int pilotCode() {
    if (!pilotDCode) {
      pilotDCode = nextDCode++;
      defineCircle(*pilotDCode, settings.pilotMillimetres, false);
    }
    return *pilotDCode;
  }

  double inchesPerUnit() const { return format.isInch() ? 1.0 : 1.0 / 25.4; }

  // The reader's unit and decimals follow the file's, for the arcs it computes.
  void syncUnits() {
    g.IsInches = format.isInch();
    g.coordsDecimals[0] = g.coordsDecimals[1] = format.decimals();
  }
};

}  // namespace

void drawDrillFile(std::string_view text, Gerber& g, const DrillSettings& settings) {
  DrillReader(g, settings).read(text);
}
