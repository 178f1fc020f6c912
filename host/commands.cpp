#include "host/commands.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "host/component_options.h"
#include "host/echo.h"
#include "host/library_data.h"
#include "host/line_sink.h"
#include "host/names.h"
#include "host/path_text.h"
#include "host/procedure_list.h"
#include "host/session.h"
#include "host/type_catalogue.h"
#include "host/value_text.h"
#include "qormexp/utf8.h"

namespace qvhost {

namespace {
enum Command : unsigned {
  kDescribe = 1u << 0,
  kEval = 1u << 1,
  kTypes = 1u << 2,
  kProcedures = 1u << 3,
  kData = 1u << 4,
  kResources = 1u << 5,
  kScript = 1u << 6,
};

struct CommandSpec {
  const char* name;
  Command command;
  std::size_t minOperands;
  std::size_t maxOperands;
  const char* operands;  // what the operands are, for the messages about them
  const char* synopsis;  // the command's usage line after "qvhost "
  const char* what;      // what it does, for the help
};
#define QV_MODEL_OPTIONS                                                                                   \
  "[--library PATH] [--components A,B,C] [--component-option NAME=VALUE]... [--connect PORT=N1,N2]... " \
  "[--set PATH=VALUE]..."
constexpr CommandSpec kCommands[] = {
    {"describe", kDescribe, 1, 1, "a model", "describe MODEL " QV_MODEL_OPTIONS,
     "the model's members, values, equations and conditions after its lifecycle"},
    {"eval", kEval, 1, 1, "a model", "eval MODEL " QV_MODEL_OPTIONS " [--jacobian]",
     "the description, then every residual at the current values"},
    {"types", kTypes, 0, 0, "", "types", "every type class qvhost is built with, with its defaults"},
    {"procedures", kProcedures, 0, 0, "", "procedures", "every procedure class qvhost is built with"},
    {"data", kData, 0, 0, "", "data [--library PATH]", "the data the library exports"},
    {"resources", kResources, 0, 1, "a resource's TYPE/NAME", "resources [TYPE/NAME] [--library PATH]",
     "the library's resources, or the bytes of one (redirect binary ones to a file)"},
    {"script", kScript, 2, 2, "a model and a script name", "script MODEL NAME [--stored] [--library PATH]",
     "the text of a model's script (an unknown NAME lists them)"},
};
#undef QV_MODEL_OPTIONS

// "usage: qvhost ..." for one command, or for every command.
std::string Usage(const CommandSpec* only = nullptr) {
  std::string usage;
  for (const CommandSpec& c : kCommands) {
    if (only && only != &c) continue;
    usage += usage.empty() ? "usage: qvhost " : "\n       qvhost ";
    usage += c.synopsis;
  }
  return usage;
}

// How many operands the command takes, and what they are.
std::string OperandsTaken(const CommandSpec& c) {
  static const char* const kCounts[] = {"no operands", "one operand", "two operands"};
  if (c.maxOperands == 0) return std::string(c.name) + " takes no operands";
  return std::string(c.name) + " takes " + (c.minOperands < c.maxOperands ? "at most " : "") + kCounts[c.maxOperands] +
         ": " + c.operands;
}

struct OptionSpec {
  const char* name;
  bool takesValue;
  bool repeatable;
  unsigned commands;  // the commands it applies to
  const char* value;  // how the help writes its value
  const char* what;   // what it does, for the help
};
constexpr OptionSpec kOptions[] = {
    {"--library", true, false, kDescribe | kEval | kData | kResources | kScript, "PATH",
     "the model library (default: the Tarvo3.so in ../lib from the directory of the qvhost that runs)"},
    {"--components", true, false, kDescribe | kEval, "A,B,C",
     "the flowsheet's components (default: WATER,TOLUENE,NITROGEN)"},
    {"--component-option", true, true, kDescribe | kEval, "NAME=VALUE",
     "an option of the component list: POLYMER, CATALYST, SEGMENTS, POLY-ATT or CATA-ATT a set ({ZMOM, SFLOW}), "
     "SITES a count"},
    {"--connect", true, true, kDescribe | kEval, "PORT=N1,N2",
     "connections of a multiport (Tarvo3 and INLETMIXER have IN_F=F1 unless IN_F is given)"},
    {"--set", true, true, kDescribe | kEval, "PATH=VALUE",
     "a user value: PATH a path (T, IN_F.CONNECTION(F1).Z(WATER), POLSITE(1)(SZMOM)) or a flowsheet global; "
     "VALUE a number, true or false, a string (bare or \"...\") or a set ({A, B}, {1, 2})"},
    {"--jacobian", false, false, kEval, "", "also the Jacobian row of each procedure equation"},
    {"--stored", false, false, kScript, "", "the text as the table stores it (definitions enciphered)"},
    {"--help", false, false, ~0u, "", "this help (also -h)"},
};

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// For "--set=T=80", an option that takes a value written with '=': how to write it ("an option's
// value is the next argument: --set T=80; "); else "".
std::string GluedValueHint(const std::string& arg) {
  const std::size_t eq = arg.find('=');
  if (eq == std::string::npos) return "";
  const std::string name = arg.substr(0, eq);
  for (const OptionSpec& o : kOptions)
    if (o.takesValue && name == o.name)
      return "an option's value is the next argument: " + name + " " + Echo(arg.substr(eq + 1)) + "; ";
  return "";
}

// The help: the usage, what the commands (or the one) do, their options, and the exit status.
std::vector<std::string> Help(const CommandSpec* only) {
  std::vector<std::string> lines;
  std::string usage = Usage(only);
  for (std::size_t start = 0, nl; start <= usage.size(); start = nl + 1) {
    nl = usage.find('\n', start);
    if (nl == std::string::npos) nl = usage.size();
    lines.push_back(usage.substr(start, nl - start));
  }
  const auto row = [](std::string head, const char* what) {
    head.resize(std::max<std::size_t>(head.size() + 2, 32), ' ');
    return "  " + head + what;
  };
  lines.push_back(only ? only->what : "commands:");
  for (const CommandSpec& c : kCommands)
    if (!only) lines.push_back(row(c.name, c.what));
  lines.push_back("options:");
  for (const OptionSpec& o : kOptions)
    if (!only || (o.commands & only->command))
      lines.push_back(row(std::string(o.name) + (*o.value ? " " : "") + o.value, o.what));
  if (!only || only->minOperands > 0)
    lines.push_back("MODEL is Tarvo3, INLETMIXER, PROPS_TARVO3 or FIRECALCS, in any case.");
  lines.push_back(
      "Exit status: 0 success; 1 a failure the library, the framework or a routine reports, memory or descriptors "
      "that run out, or output that cannot be written; 2 a usage error.");
  lines.push_back("Messages and warnings go to standard error.");
  return lines;
}

// A command line taken apart: the command, its operands in order and its options in order.
struct ParsedLine {
  const CommandSpec* command = nullptr;
  bool help = false;  // the help of the command, or of every command without one
  std::vector<std::string> operands;
  std::vector<std::pair<const OptionSpec*, std::string>> options;

  bool Has(const char* option) const {
    for (const auto& o : options)
      if (std::string(o.first->name) == option) return true;
    return false;
  }
  std::string Value(const char* option) const {
    for (const auto& o : options)
      if (std::string(o.first->name) == option) return o.second;
    return "";
  }
};

// Checks the command line against the tables: every refusal is a usage error naming the argument.
bool Parse(const std::vector<std::string>& args, ParsedLine& line, std::string& error) {
  if (args.empty()) {
    error = "a command is missing; " + Usage();
    return false;
  }
  if (IsHelp(args[0])) {
    line.help = true;
    return true;
  }
  for (const CommandSpec& c : kCommands)
    if (args[0] == c.name) line.command = &c;
  if (!line.command) {
    error = "unknown command '" + Echo(args[0]) + "'; " + Usage();
    return false;
  }
  const CommandSpec& command = *line.command;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsHelp(arg)) {
      line.help = true;
      return true;
    }
    // An argument that begins with '-' is an option, "-x" as well as "--xyz"; "-" alone, which no
    // option is, stands as an operand.
    if (arg.size() < 2 || arg[0] != '-') {
      if (line.operands.size() == command.maxOperands) {
        error = "unexpected operand '" + Echo(arg) + "': " + OperandsTaken(command) + "; " + Usage(&command);
        return false;
      }
      line.operands.push_back(arg);
      continue;
    }
    const OptionSpec* option = nullptr;
    for (const OptionSpec& o : kOptions)
      if (arg == o.name) option = &o;
    if (!option) {
      error = "unknown option '" + Echo(arg) + "'; " + GluedValueHint(arg) + Usage(&command);
      return false;
    }
    if (!(option->commands & command.command)) {
      error = "option " + arg + " does not apply to " + command.name + "; " + Usage(&command);
      return false;
    }
    if (!option->repeatable && line.Has(option->name)) {
      error = "option " + arg + " is given twice; " + Usage(&command);
      return false;
    }
    std::string value;
    if (option->takesValue) {
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value; " + Usage(&command);
        return false;
      }
      value = args[++i];
      // An empty value would stand for a default or for nothing: neither is what was typed.
      if (value.empty()) {
        error = "option " + arg + " is given an empty value; " + Usage(&command);
        return false;
      }
    }
    line.options.emplace_back(option, value);
  }
  if (line.operands.size() < command.minOperands) {
    error = std::string(command.name) + " needs " + command.operands + "; " + Usage(&command);
    return false;
  }
  return true;
}

// Text a terminal shows as it is: no control characters but TAB, line feed and carriage return.
bool IsText(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\t' && c != '\n' && c != '\r' && qv::ControlCharacterAt(bytes, i)) return false;
  }
  return true;
}

// "NAME=VALUE" split at the first '='; false when there is none or the name is empty.
bool SplitAssignment(const std::string& s, std::string& name, std::string& value) {
  const std::size_t eq = s.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  name = s.substr(0, eq);
  value = s.substr(eq + 1);
  return true;
}

// The options of describe and eval.
int ModelOptions(const ParsedLine& line, Options& options, std::string& error) {
  options.model = line.operands[0];
  options.jacobian = line.Has("--jacobian");
  // Each path once, as paths compare: a second value would silently replace the first.
  std::unordered_map<std::string, std::string> paths;
  for (const auto& [option, value] : line.options) {
    const std::string name = option->name;
    std::string path, text;
    if (name == "--library") {
      options.library = value;
    } else if (name == "--components") {
      options.components = SplitList(value);
      if (const std::string problem = NameListProblem(options.components, "component"); !problem.empty()) {
        error = "--components " + Echo(value) + ": " + problem;
        return kExitUsage;
      }
    } else if (name == "--component-option") {
      std::string why;
      KXValue v;
      if (!ReadComponentOption(value, path, v, why)) {
        error = "--component-option " + Echo(value) + ": " + why;
        return kExitUsage;
      }
      for (const auto& given : options.componentOptions)
        if (given.first == path) {
          error = "--component-option " + Echo(value) + ": the option " + path + " is given twice";
          return kExitUsage;
        }
      options.componentOptions.emplace_back(path, std::move(v));
    } else if (name == "--connect") {
      if (!SplitAssignment(value, path, text)) {
        error = "--connect " + Echo(value) + ": expected PORT=N1,N2";
        return kExitUsage;
      }
      options.connects.emplace_back(path, text);
    } else if (name == "--set") {
      if (!SplitAssignment(value, path, text)) {
        error = "--set " + Echo(value) + ": expected PATH=VALUE";
        return kExitUsage;
      }
      std::vector<PathSegment> segments;
      std::string why;
      if (ParsePath(path, segments, why)) {  // a path that does not parse is refused with its reason later
        auto [first, added] = paths.try_emplace(PathKey(segments), path);
        if (!added) {
          error = "--set " + Echo(path) + ": the path is given twice (first as " + Echo(first->second) +
                  "; paths compare ignoring case); give each path once";
          return kExitUsage;
        }
      }
      options.sets.emplace_back(path, text);
    }
  }
  return kExitOk;
}
}  // namespace

const char* CommandName(const char* arg) noexcept {
  for (const CommandSpec& c : kCommands)
    if (arg && std::strcmp(arg, c.name) == 0) return c.name;
  return nullptr;
}

int RunCommandLine(const std::vector<std::string>& args, std::vector<std::string>& out, std::string& error,
                   std::string* raw) {
  std::vector<std::string> lines;
  LineList list(lines);
  const int code = RunCommandLine(args, list, error, raw);
  out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  return code;
}

namespace {
int RunLine(const std::vector<std::string>& args, LineSink& sink, std::string& error, std::string* raw) {
  // The model commands write as they go; the others make their few lines first.
  std::vector<std::string> out;
  const auto lines = [&sink, &out](int code) {
    for (const std::string& line : out) sink.Line(line);
    return code;
  };
  ParsedLine line;
  if (!Parse(args, line, error)) return kExitUsage;
  if (line.help) {
    out = Help(line.command);
    return lines(kExitOk);
  }
  LibraryDataRequest request;
  request.library = line.Value("--library");
  request.stored = line.Has("--stored");
  switch (line.command->command) {
    case kDescribe:
    case kEval: {
      Options options;
      if (int code = ModelOptions(line, options, error); code != kExitOk) return code;
      return RunModelCommand(options, line.command->command == kEval, sink, error);
    }
    case kTypes: return lines(TypesCommand(out, error));
    case kProcedures: return lines(ProceduresCommand(out, error));
    case kData: return lines(DataCommand(request.library, out, error));
    case kResources:
      if (!line.operands.empty() && line.operands[0].empty()) {
        error = "resources: an empty resource name; give TYPE/NAME, or nothing to list every resource; " +
                Usage(line.command);
        return kExitUsage;
      }
      request.name = line.operands.empty() ? "" : line.operands[0];
      if (const int code = ResourcesCommand(request, out, raw, error); code != kExitOk || !raw) return lines(code);
      if (sink.IsTerminal() && !IsText(*raw)) {
        error = "resources " + Echo(request.name) + ": " + std::to_string(raw->size()) +
                " bytes that are not text, not written to a terminal; redirect them to a file (qvhost resources " +
                Echo(request.name) + " > FILE)";
        raw->clear();
        return kExitUsage;
      }
      return lines(kExitOk);
    case kScript:
      request.model = line.operands[0];
      request.name = line.operands[1];
      return lines(ScriptCommand(request, out, error));
  }
  return kExitUsage;
}
}  // namespace

int RunCommandLine(const std::vector<std::string>& args, LineSink& sink, std::string& error, std::string* raw) {
  const int code = RunLine(args, sink, error, raw);
  // Whatever a message quotes (a value, a name read from a file, a routine's words), no control
  // character of it reaches the terminal.
  error = EscapeControls(error);
  return code;
}

}  // namespace qvhost
