#include "host/model_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "host/echo.h"
#include "qormexp/checked_library.h"
#include "qormexp/container.h"
#include "qormexp/executable_path.h"
#include "qormexp/secure_execution.h"

namespace qvhost {

namespace {
struct ModelEntry {
  const char* name;     // canonical, upper case
  const char* factory;  // exported symbol
};
constexpr ModelEntry kModels[] = {
    {"TARVO3", "Factory"},
    {"INLETMIXER", "INLETMIXERFactory"},
    {"PROPS_TARVO3", "PROPS_TARVO3Factory"},
    {"FIRECALCS", "FIRECALCSFactory"},
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const ModelEntry* EntryOf(const std::string& model) {
  const std::string up = Upper(model);
  for (const ModelEntry& e : kModels)
    if (up == e.name) return &e;
  return nullptr;
}

// The libraries this process's ModelLibrary objects hold, by resolved path, with the exports their
// check found. A path a holder holds gives the library held, whatever the file at the path now
// is, so that the jobs of a process that overlap run one library. A path no one holds is loaded
// anew (qv::LoadCheckedLibrary: the library loaded before when the file is still the one read
// then, else the file as it now is, read and checked).
class HeldLibraries {
 public:
  std::string Open(const std::string& path, qv::CheckedLibrary& library, bool* exhausted) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto held = held_.find(path);
    if (held == held_.end()) {
      qv::CheckedLibrary loaded;
      if (std::string why = qv::LoadCheckedLibrary(path, loaded, exhausted); !why.empty()) return why;
      held = held_.emplace(path, Held{loaded, 0}).first;
    }
    ++held->second.holders;
    library = held->second.library;
    return "";
  }
  // The library stays loaded to the end of the process.
  void Close(void* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto held = held_.begin(); held != held_.end(); ++held)
      if (held->second.library.handle == handle) {
        if (--held->second.holders == 0) held_.erase(held);
        break;
      }
  }

 private:
  struct Held {
    qv::CheckedLibrary library;
    int holders = 0;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Held> held_;
};

HeldLibraries& Held() {
  static HeldLibraries* held = new HeldLibraries;  // outlives every holder, also at exit
  return *held;
}
}  // namespace

ModelLibrary::~ModelLibrary() {
  if (handle_) Held().Close(handle_);
}

bool ModelLibrary::Open(const std::string& path) {
  path_ = path;
  requested_ = path;
  // The name is resolved once, and the file checked is the file loaded: dlopen would look for a
  // name without a slash along the library path, and find another file of that name or none.
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) {
    exhausted_ = errno == ENOMEM;
    error_ = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  exports_.reset();
  qv::CheckedLibrary library;
  error_ = Held().Open(resolved, library, &exhausted_);
  if (!error_.empty()) return false;
  handle_ = library.handle;
  exports_ = std::move(library.exports);
  return true;
}

bool ModelLibrary::OpenRequested(const std::string& path, std::string& error) {
  std::string file;
  if (!RequestedPath(path, file, error)) return false;
  const bool opened = Open(file);
  requested_ = path;
  if (opened) return true;
  error = Label() + ": " + error_;
  return false;
}

std::string ModelLibrary::LabelOf(const std::string& requested) {
  return requested.empty() ? "the default library " + DefaultPath() : "--library " + Echo(requested);
}

bool ModelLibrary::RequestedPath(const std::string& path, std::string& file, std::string& error) {
  if (!path.empty() && qv::SecureExecution()) {
    error = "--library " + Echo(path) + ": refused, as qvhost runs in secure-execution mode (set-user-ID, " +
            "set-group-ID or with raised capabilities), where it loads only the Tarvo3.so beside it";
    return false;
  }
  file = path.empty() ? DefaultPath() : path;
  if (file.empty()) {
    std::string why;
    qv::ExecutablePath(&why);
    error = "the default library is the Tarvo3.so beside qvhost, whose directory cannot be known (" + why +
            "): name the library with --library PATH";
    return false;
  }
  struct stat st {};
  if (path.empty() && stat(file.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    error = LabelOf(path) + ": cannot open: " + std::strerror(errno) +
            " (the default is the Tarvo3.so in the lib directory beside the bin directory of qvhost): name the "
            "library with --library PATH";
    return false;
  }
  return true;
}

std::string ModelLibrary::UnknownModel(const std::string& model) {
  return "unknown model '" + Echo(model) + "': expected Tarvo3, INLETMIXER, PROPS_TARVO3 or FIRECALCS";
}

const qv::LibraryExports& ModelLibrary::Exports() const {
  static const qv::LibraryExports none;
  return exports_ ? *exports_ : none;
}

void* ModelLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

std::string ModelLibrary::CanonicalModel(const std::string& model) {
  const ModelEntry* entry = EntryOf(model);
  return entry ? entry->name : "";
}

const void* ModelLibrary::Data(const std::string& name, std::uint64_t bytes, std::string& why) const {
  why = Exports().ObjectProblem(name, bytes);
  const void* data = why.empty() ? Symbol(name.c_str()) : nullptr;
  if (why.empty() && !data) why = "the loader finds no " + name;
  if (!why.empty()) why = Label() + ": " + why + "; not a library of these models";
  return data;
}

ModelLibrary::Factory ModelLibrary::FactoryOf(const std::string& model) const {
  const ModelEntry* entry = EntryOf(model);
  if (!entry || !Exports().FunctionProblem(entry->factory).empty()) return nullptr;
  return reinterpret_cast<Factory>(Symbol(entry->factory));
}

std::string ModelLibrary::FactoryProblem(const std::string& model) const {
  const ModelEntry* entry = EntryOf(model);
  if (!entry) return UnknownModel(model);
  std::string why = Exports().FunctionProblem(entry->factory);
  if (why.empty() && !Symbol(entry->factory)) why = std::string("the loader finds no ") + entry->factory;
  if (!why.empty()) return Label() + ": no factory of model " + model + " (" + why + "; not a library of these models)";
  return "";
}

std::string ModelLibrary::NoModel(const std::string& model) {
  const char* why = qv::TakeFailure();
  return "factory of " + model + ": " + (why ? why : "returned no model");
}

std::string ModelLibrary::DefaultPath() {
  std::string dir = qv::ExecutablePath();  // .../bin/qvhost
  if (dir.empty()) return "";
  dir = dir.substr(0, dir.rfind('/'));                      // .../bin
  return dir.substr(0, dir.rfind('/')) + "/lib/Tarvo3.so";  // .../lib/Tarvo3.so
}

}  // namespace qvhost
