#include "loader_options.h"

#include <sys/auxv.h>

#include <cstring>
#include <vector>

#include "proc_text.h"
#include "qormexp/exhaustion.h"
#include "qormexp/loader/secure_execution.h"

namespace qv {

namespace {

// The process's arguments as the kernel keeps them; 0, or the error of reading them.
int Arguments(std::vector<std::string>& arguments) {
  std::string text;
  const int error = ReadProcText("/proc/self/cmdline", text);
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = std::min(text.find('\0', from), text.size());
    arguments.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return error;
}

// The options of the loader's arguments, taken as the loader (glibc 2.36) takes them: one after
// another from the first after its own name, each of those that take a value with the next, up to
// the first that is none of them, the program's name.
void Parse(const std::vector<std::string>& arguments, LoaderOptions& options) {
  const char* const withValue[] = {"--library-path", "--inhibit-rpath", "--audit", "--preload", "--argv0",
                                   "--glibc-hwcaps-prepend", "--glibc-hwcaps-mask"};
  for (std::size_t i = 1; i < arguments.size();) {
    const std::string& option = arguments[i];
    if (option == "--list" || option == "--verify" || option == "--inhibit-cache") {
      options.inhibitCache = options.inhibitCache || option == "--inhibit-cache";
      ++i;
      continue;
    }
    bool known = false;
    for (const char* name : withValue) known = known || option == name;
    if (!known) {
      options.program = option;
      return;
    }
    if (i + 1 >= arguments.size()) return;
    const std::string& value = arguments[i + 1];
    if (option == "--library-path") {
      options.libraryPathGiven = true;
      options.libraryPath = value;
    } else if (option == "--inhibit-rpath") {
      options.inhibitRpath = value;
    } else if (option == "--preload") {
      options.preload = value;
    } else if (option == "--glibc-hwcaps-prepend") {
      options.hwcapsPrepend = value;
    }
    i += 2;
  }
}

LoaderOptions Read() {
  LoaderOptions options;
  if (getauxval(AT_BASE) != 0) return options;  // the kernel started the program: no loader's command line
  std::vector<std::string> arguments;
  if (const int error = Arguments(arguments); error != 0) {
    options.why = std::string("cannot read the options the system loader was started with (/proc/self/cmdline): ") +
                  std::strerror(error);
    options.exhausted = MachineRanOut(error);
    return options;
  }
  Parse(arguments, options);
  return options;
}

}  // namespace

const LoaderOptions& TheLoaderOptions() {
  static const LoaderOptions options = Read();
  return options;
}

bool RunPathInhibited(const std::string& object) {
  const std::optional<std::string>& list = TheLoaderOptions().inhibitRpath;
  if (!list || !UserMayChoose(Choice::kInhibitedRunPaths)) return false;
  // The loader's own walk over the list: an entry names the object whose whole name it is. The
  // first entry, empty where the list is empty or starts with ":", names the program, whose name is
  // empty; an empty entry after the first names nothing.
  const char* inhibit = list->c_str();
  for (;;) {
    const char* name = object.c_str();
    while (*inhibit == *name && *name != '\0') {
      ++inhibit;
      ++name;
    }
    if (*name == '\0' && (*inhibit == '\0' || *inhibit == ':')) return true;
    while (*inhibit != '\0' && *inhibit++ != ':') {
    }
    if (*inhibit == '\0') return false;
  }
}

}  // namespace qv
