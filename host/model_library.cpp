#include "host/model_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "host/echo.h"
#include "qormexp/loader/checked_library.h"
#include "qormexp/container.h"
#include "qormexp/loader/executable_path.h"
#include "qormexp/exhaustion.h"
#include "qormexp/loader/held_directory.h"
#include "qormexp/loader/secure_execution.h"
#include "qormexp/loader/tree_libraries.h"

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

// The libraries this process's ModelLibrary objects hold, by their paths as messages name them
// (a named one's as given), with the exports their check found. A path a holder holds gives the
// library held, whatever the file at the path now is, so that the jobs of a process that overlap
// run one library. A path no one holds is loaded anew (qv::LoadCheckedLibrary: the library loaded before when the file is still the one read
// then, else the file as it now is, read and checked).
class HeldLibraries {
 public:
  std::string Open(const qv::LibraryPlace& place, qv::CheckedLibrary& library, bool* exhausted) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto held = held_.find(place.shown);
    if (held == held_.end()) {
      qv::CheckedLibrary loaded;
      if (std::string why = qv::LoadCheckedLibrary(place, loaded, exhausted); !why.empty()) return why;
      held = held_.emplace(place.shown, Held{loaded, 0}).first;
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

constexpr char kAskForLibrary[] = ": name the library with --library PATH";

// The default library: Tarvo3.so in the lib directory beside the bin directory of the qvhost whose
// code runs, found from that directory, held (qormexp/loader/tree_libraries.h) from the program's own
// directory, so that a tree renamed or exchanged with another while qvhost starts or runs changes
// nothing; its links are followed from there, and $ORIGIN is the directory that holds its file. The
// libraries the system loader mapped at the start (the framework) must be those of that directory,
// where it holds libraries of their names: a tree exchanged as qvhost started would give it the
// framework of one tree and the model library of another. Found once.
struct DefaultLibrary {
  qv::LibraryPlace place;  // shown empty when the program's directory cannot be known
  std::string error;       // why it cannot be loaded; empty when it may be
  bool exhausted = false;
};

DefaultLibrary Find() {
  DefaultLibrary library;
  const qv::RunningProgram& program = qv::TheRunningProgram();
  const qv::TreeLibraries& tree = qv::TheTreeLibraries();
  if (tree.shown.empty()) {
    library.error = "the default library is the Tarvo3.so beside qvhost, whose directory cannot be known (" + program.why +
                    ")" + kAskForLibrary;
    library.exhausted = program.exhausted;
    return library;
  }
  const std::string& libShown = tree.shown;
  const qv::HeldDirectory& lib = tree.directory;
  library.place = {lib.at(), lib.From("Tarvo3.so"), libShown + "/Tarvo3.so", true};
  const std::string label = "the default library " + library.place.shown;
  // A look for the message's sake: the load finds the file again, and reads what it finds then.
  struct stat st {};
  const int error = tree.error != 0 ? tree.error : fstatat(lib.at(), library.place.name.c_str(), &st, 0) != 0 ? errno : 0;
  if (error != 0) {
    library.error = label + ": cannot open: " + std::strerror(error);
    if (error == ENOENT || error == ENOTDIR)
      library.error += std::string(" (the default is the Tarvo3.so in the lib directory beside the bin directory of qvhost)") +
                       kAskForLibrary;
    library.exhausted = qv::MachineRanOut(error);
    return library;
  }
  const std::string& elsewhere = tree.elsewhere;
  if (tree.elsewhereError != 0) {
    library.error = label + ": cannot tell whether " + libShown +
                    " holds the libraries qvhost runs with: " + std::strerror(tree.elsewhereError);
    library.exhausted = qv::MachineRanOut(tree.elsewhereError);
  } else if (!elsewhere.empty()) {
    library.error = label + ": qvhost runs with " + elsewhere + ", found by the system loader as it started, and " +
                    libShown + " holds another " + elsewhere.substr(elsewhere.rfind('/') + 1) +
                    ": the libraries of two trees would run together (a tree copied, or moved or exchanged with "
                    "another as qvhost started)" + kAskForLibrary;
  }
  return library;
}

const DefaultLibrary& TheDefaultLibrary() {
  static const DefaultLibrary library = Find();
  return library;
}
}  // namespace

ModelLibrary::~ModelLibrary() {
  if (handle_) Held().Close(handle_);
}

bool ModelLibrary::Open(const std::string& path) { return Load(path, qv::LibraryPlace::OfPath(path)); }

bool ModelLibrary::Load(const std::string& path, const qv::LibraryPlace& place) {
  path_ = path;
  requested_ = path;
  exports_.reset();
  qv::CheckedLibrary library;
  error_ = Held().Open(place, library, &exhausted_);
  if (!error_.empty()) return false;
  handle_ = library.handle;
  exports_ = std::move(library.exports);
  return true;
}

bool ModelLibrary::OpenRequested(const std::string& path, std::string& error) {
  // The tree's libraries are found before any model library loads, whichever is loaded: the
  // routine libraries are then taken from the framework's directory as it was at the start.
  qv::TheTreeLibraries();
  qv::LibraryPlace place;
  if (!RequestedPlace(path, place, error, &exhausted_)) return false;
  const bool opened = path.empty() ? Load(DefaultPath(), place) : Open(path);
  requested_ = path;
  if (opened) return true;
  error = Label() + ": " + error_;
  return false;
}

std::string ModelLibrary::LabelOf(const std::string& requested) {
  return requested.empty() ? "the default library " + DefaultPath() : "--library " + Echo(requested);
}

bool ModelLibrary::RequestedPlace(const std::string& path, qv::LibraryPlace& place, std::string& error, bool* exhausted) {
  if (!path.empty() && !qv::UserMayChoose(qv::Choice::kNamedLibrary)) {
    error = "--library " + Echo(path) + ": refused, as qvhost runs in secure-execution mode (set-user-ID, " +
            "set-group-ID or with raised capabilities), where it loads only the Tarvo3.so beside it";
    return false;
  }
  if (!path.empty()) {
    place = qv::LibraryPlace::OfPath(path);
    return true;
  }
  const DefaultLibrary& library = TheDefaultLibrary();
  place = library.place;
  error = library.error;
  if (exhausted) *exhausted = library.exhausted;
  return error.empty();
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

std::string ModelLibrary::DefaultPath() { return TheDefaultLibrary().place.shown; }

}  // namespace qvhost
