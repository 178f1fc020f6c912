#include "host/commands.h"

#include <iterator>
#include <unordered_map>

#include "host/library_data.h"
#include "host/line_sink.h"
#include "host/names.h"
#include "host/path_text.h"
#include "host/procedure_list.h"
#include "host/session.h"
#include "host/type_catalogue.h"
#include "host/value_text.h"

namespace qvhost {

namespace {
constexpr const char* kUsage =
    "usage: qvhost describe|eval MODEL [--library PATH] [--components A,B,C] [--connect PORT=N1,N2]... "
    "[--set PATH=VALUE]... [--jacobian]\n"
    "       qvhost types                 (the type classes qvhost is built with)\n"
    "       qvhost procedures            (the procedure classes qvhost is built with)\n"
    "       qvhost data [--library PATH]\n"
    "       qvhost resources [TYPE/NAME] [--library PATH]\n"
    "       qvhost script MODEL NAME [--stored] [--library PATH]";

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
  const char* operands;  // what the operands are, for the message when some are missing
};
constexpr CommandSpec kCommands[] = {
    {"describe", kDescribe, 1, 1, "a model"},
    {"eval", kEval, 1, 1, "a model"},
    {"types", kTypes, 0, 0, ""},
    {"procedures", kProcedures, 0, 0, ""},
    {"data", kData, 0, 0, ""},
    {"resources", kResources, 0, 1, ""},
    {"script", kScript, 2, 2, "a model and a script name"},
};

struct OptionSpec {
  const char* name;
  bool takesValue;
  bool repeatable;
  unsigned commands;  // the commands it applies to
};
constexpr OptionSpec kOptions[] = {
    {"--library", true, false, kDescribe | kEval | kData | kResources | kScript},
    {"--components", true, false, kDescribe | kEval},
    {"--connect", true, true, kDescribe | kEval},
    {"--set", true, true, kDescribe | kEval},
    {"--jacobian", false, false, kEval},
    {"--stored", false, false, kScript},
};

// A command line taken apart: the command, its operands in order and its options in order.
struct ParsedLine {
  const CommandSpec* command = nullptr;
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
    error = kUsage;
    return false;
  }
  for (const CommandSpec& c : kCommands)
    if (args[0] == c.name) line.command = &c;
  if (!line.command) {
    error = "unknown command '" + args[0] + "'; " + kUsage;
    return false;
  }
  const CommandSpec& command = *line.command;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) {
      if (line.operands.size() == command.maxOperands) {
        error = "unexpected operand '" + arg + "': " + command.name +
                (command.maxOperands == 0 ? std::string(" takes no operands") : " takes " + std::string(command.operands)) +
                "; " + kUsage;
        return false;
      }
      line.operands.push_back(arg);
      continue;
    }
    const OptionSpec* option = nullptr;
    for (const OptionSpec& o : kOptions)
      if (arg == o.name) option = &o;
    if (!option) {
      error = "unknown option '" + arg + "'; " + kUsage;
      return false;
    }
    if (!(option->commands & command.command)) {
      error = "option " + arg + " does not apply to " + command.name + "; " + kUsage;
      return false;
    }
    if (!option->repeatable && line.Has(option->name)) {
      error = "option " + arg + " is given twice";
      return false;
    }
    std::string value;
    if (option->takesValue) {
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value";
        return false;
      }
      value = args[++i];
      // An empty value would stand for a default or for nothing: neither is what was typed.
      if (value.empty()) {
        error = "option " + arg + " is given an empty value";
        return false;
      }
    }
    line.options.emplace_back(option, value);
  }
  if (line.operands.size() < command.minOperands) {
    error = std::string(command.name) + " needs " + command.operands + "; " + kUsage;
    return false;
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
        error = "--components " + value + ": " + problem;
        return kExitUsage;
      }
    } else if (name == "--connect") {
      if (!SplitAssignment(value, path, text)) {
        error = "--connect " + value + ": expected PORT=N1,N2";
        return kExitUsage;
      }
      options.connects.emplace_back(path, text);
    } else if (name == "--set") {
      if (!SplitAssignment(value, path, text)) {
        error = "--set " + value + ": expected PATH=VALUE";
        return kExitUsage;
      }
      std::vector<PathSegment> segments;
      std::string why;
      if (ParsePath(path, segments, why)) {  // a path that does not parse is refused with its reason later
        auto [first, added] = paths.try_emplace(PathKey(segments), path);
        if (!added) {
          error = "--set " + path + ": the path is given twice (first as " + first->second +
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

int RunCommandLine(const std::vector<std::string>& args, std::vector<std::string>& out, std::string& error,
                   std::string* raw) {
  std::vector<std::string> lines;
  LineList list(lines);
  const int code = RunCommandLine(args, list, error, raw);
  out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  return code;
}

int RunCommandLine(const std::vector<std::string>& args, LineSink& sink, std::string& error, std::string* raw) {
  // The model commands write as they go; the others make their few lines first.
  std::vector<std::string> out;
  const auto lines = [&sink, &out](int code) {
    for (const std::string& line : out) sink.Line(line);
    return code;
  };
  ParsedLine line;
  if (!Parse(args, line, error)) return kExitUsage;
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
        error = "resources: an empty resource name; give TYPE/NAME, or nothing to list every resource";
        return kExitUsage;
      }
      request.name = line.operands.empty() ? "" : line.operands[0];
      return lines(ResourcesCommand(request, out, raw, error));
    case kScript:
      request.model = line.operands[0];
      request.name = line.operands[1];
      return lines(ScriptCommand(request, out, error));
  }
  return kExitUsage;
}

}  // namespace qvhost
