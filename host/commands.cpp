#include "host/commands.h"

#include "host/library_data.h"
#include "host/procedure_list.h"
#include "host/session.h"
#include "host/type_catalogue.h"
#include "host/value_text.h"

namespace qvhost {

namespace {
constexpr const char* kUsage =
    "usage: qvhost describe|eval MODEL [--library PATH] [--components A,B,C] [--connect PORT=N1,N2] "
    "[--set PATH=VALUE]... [--jacobian]\n"
    "       qvhost types [--library PATH]\n"
    "       qvhost procedures [--library PATH]\n"
    "       qvhost data [--library PATH]\n"
    "       qvhost resources [TYPE/NAME] [--library PATH]\n"
    "       qvhost script MODEL NAME [--stored] [--library PATH]";

// The commands that list what the library holds; they take no operands.
struct ListingCommand {
  const char* name;
  int (*run)(const std::string& library, std::vector<std::string>& out, std::string& error);
};
constexpr ListingCommand kListings[] = {
    {"types", TypesCommand},
    {"procedures", ProceduresCommand},
    {"data", DataCommand},
};

const ListingCommand* FindListing(const std::string& command) {
  for (const ListingCommand& l : kListings)
    if (command == l.name) return &l;
  return nullptr;
}

// "NAME=VALUE" split at the first '='; false when there is none or the name is empty.
bool SplitAssignment(const std::string& s, std::string& name, std::string& value) {
  const std::size_t eq = s.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  name = s.substr(0, eq);
  value = s.substr(eq + 1);
  return true;
}
}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::vector<std::string>& out, std::string& error,
                   std::string* raw) {
  if (args.empty()) {
    error = kUsage;
    return kExitUsage;
  }
  const std::string& command = args[0];
  const ListingCommand* listing = FindListing(command);
  if (listing || command == "resources" || command == "script") {
    LibraryDataRequest request;
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--library" && i + 1 < args.size()) {
        request.library = args[++i];
      } else if (args[i] == "--stored") {
        request.stored = true;
      } else if (args[i].rfind("--", 0) == 0) {
        error = "unknown option '" + args[i] + "'";
        return kExitUsage;
      } else {
        operands.push_back(args[i]);
      }
    }
    if (listing) {
      if (!operands.empty() || request.stored) {
        error = command + " takes no operands; " + kUsage;
        return kExitUsage;
      }
      return listing->run(request.library, out, error);
    }
    if (command == "resources") {
      if (operands.size() > 1) {
        error = std::string("resources takes at most one TYPE/NAME; ") + kUsage;
        return kExitUsage;
      }
      request.name = operands.empty() ? "" : operands[0];
      return ResourcesCommand(request, out, raw, error);
    }
    if (operands.size() != 2) {
      error = std::string("script needs a model and a script name; ") + kUsage;
      return kExitUsage;
    }
    request.model = operands[0];
    request.name = operands[1];
    return ScriptCommand(request, out, error);
  }
  if (command != "describe" && command != "eval") {
    error = "unknown command '" + command + "'; " + kUsage;
    return kExitUsage;
  }
  if (args.size() < 2) {
    error = command + " needs a model; " + kUsage;
    return kExitUsage;
  }
  Options options;
  options.model = args[1];
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& opt = args[i];
    if (opt == "--jacobian") {
      if (command != "eval") {
        error = "--jacobian goes with eval only";
        return kExitUsage;
      }
      options.jacobian = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      error = "option " + opt + " needs a value";
      return kExitUsage;
    }
    const std::string& value = args[++i];
    std::string name, text;
    if (opt == "--library") {
      options.library = value;
    } else if (opt == "--components") {
      options.components.clear();
      for (const std::string& c : SplitList(value)) {
        if (c.empty()) {
          error = "--components " + value + ": empty component name";
          return kExitUsage;
        }
        options.components.push_back(c);
      }
    } else if (opt == "--connect") {
      if (!SplitAssignment(value, name, text)) {
        error = "--connect " + value + ": expected PORT=N1,N2";
        return kExitUsage;
      }
      options.connects.emplace_back(name, text);
      options.connectsGiven = true;
    } else if (opt == "--set") {
      if (!SplitAssignment(value, name, text)) {
        error = "--set " + value + ": expected PATH=VALUE";
        return kExitUsage;
      }
      options.sets.emplace_back(name, text);
    } else {
      error = "unknown option '" + opt + "'";
      return kExitUsage;
    }
  }
  return RunModelCommand(options, command == "eval", out, error);
}

}  // namespace qvhost
