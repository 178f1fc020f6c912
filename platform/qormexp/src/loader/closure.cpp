#include "closure.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dependency_search.h"
#include "directory_of.h"
#include "dynamic_text.h"
#include "each_loaded_object.h"
#include "qormexp/exhaustion.h"
#include "qormexp/loader/elf_file.h"
#include "qormexp/loader/held_directory.h"
#include "qormexp/loader/secure_execution.h"
#include "secure_execution_rule.h"
#include "system_loader_open.h"

namespace qv {

namespace {

// More libraries than this in one closure is no closure of a library but a chain made to exhaust
// the loader.
constexpr std::size_t kMaxLibraries = 256;

// Whether a library of this soname is loaded in the process.
bool SonameLoaded(const std::string& name) {
  bool found = false;
  EachLoadedObject([&](const dl_phdr_info& info) {
    const char* soname = DynamicText(info.dlpi_addr, DynamicSection(info), DT_SONAME);
    found = soname && name == soname;
    return !found;
  });
  return found;
}

// What the soname of a library is, said of it.
std::string SonameOf(const LibraryLinks& links) {
  return links.soname.empty() ? std::string("it has no soname") : "its soname is " + links.soname;
}

// Whether the loader would open the needed name as a file itself: a name with a slash, and, in a
// copy's own directory under /proc (/proc/self/fd), a number, an open file of the process.
bool OpenedAsAFile(const std::string& name) {
  return name.find('/') != std::string::npos || name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// One library of the closure.
struct Closure::Library : SearchObject {
  std::string needed;           // the name the library that first needed it needs it by; empty for the library asked for
  std::size_t neededBy = 0;     // that library
  std::string shown;            // as messages name it
  std::string system;           // the system's file, loaded by its path; empty for a library loaded from its copy
  SealedCopy copy;
  std::shared_ptr<LibraryExports> exports;  // the library asked for's
  Descriptor heldOrigin;                    // the directory $ORIGIN leads to, held
  std::vector<std::size_t> needs;           // the libraries of the closure it needs
  std::unique_ptr<SearchList> list;         // worked out at its first need
};

Closure::Closure() = default;
Closure::~Closure() = default;

std::string FindLibrary(const LibraryPlace& place, FoundFile& found, bool* exhausted) {
  int error = 0;
  if (std::string why = FindFile(place.directory, place.name, place.shown, found, &error); !why.empty()) {
    *exhausted = *exhausted || MachineRanOut(error);
    return why;
  }
  return UserMayChoose(Choice::kAnyOwnersFile) ? "" : SecureExecutionProblem(found, exhausted);
}

std::string Closure::Find(const LibraryPlace& place, FoundFile& found, bool* exhausted) {
  process_ = std::make_unique<ProcessLibraries>();
  auto asked = std::make_unique<Library>();
  asked->name = asked->shown = place.shown;
  asked->exports = std::make_shared<LibraryExports>();
  Library& root = *asked;
  libraries_.push_back(std::move(asked));
  if (std::string why = Read(root, found, exhausted); !why.empty()) return why;
  const bool holds = place.originHoldsTheFile;
  root.origin.path = holds ? AbsolutePath(found.holdingShown) : OriginOfName(place.shown);
  root.heldOrigin = std::move(holds ? found.holding : found.naming);
  root.origin.at = root.heldOrigin.get();
  // Breadth first: each library's needs in their order, the libraries in the order they were found.
  for (std::size_t k = 0; k < libraries_.size(); ++k) {
    if (!libraries_[k]->system.empty()) continue;
    // Each library stays where it was made as others join the list.
    for (const std::string& name : libraries_[k]->links.needed)
      if (std::string why = Need(k, name, exhausted); !why.empty()) return why;
  }
  return "";
}

// Where the library that library index needs by name comes from, as the system loader finds it.
std::string Closure::Need(std::size_t index, const std::string& name, bool* exhausted) {
  if (OpenedAsAFile(name)) return Blamed(index, "it needs " + name + ", a name the system loader would open unchecked");
  // A library the process has loaded that answers to the name.
  switch (process_->AnswersTo(name)) {
    case ProcessLibraries::Answer::kLoaded: return "";
    case ProcessLibraries::Answer::kUnsure:
      return Blamed(index, "its dependency " + name + ": the process has loaded a library by this name whose soname is "
                           "another (preloaded, or needed so by a library loaded before), which the system loader takes "
                           "for it, and which this loader cannot tell");
    case ProcessLibraries::Answer::kNone: break;
  }
  // One of the closure that answers to it: its soname, which is the name it was first needed by.
  for (std::size_t k = 0; k < libraries_.size(); ++k)
    if (libraries_[k]->links.soname == name) {
      libraries_[index]->needs.push_back(k);
      return "";
    }
  if (libraries_.size() >= kMaxLibraries)
    return Blamed(index, "its dependencies number more than " + std::to_string(kMaxLibraries) + " libraries");
  // A file along its search list, or the system's.
  Library& needer = *libraries_[index];
  if (!needer.list) needer.list = std::make_unique<SearchList>(SearchListOf(needer));
  NeededFile file;
  if (std::string why = FindNeeded(name, needer, *needer.list, file, exhausted); !why.empty()) return Blamed(index, why);
  auto dependency = std::make_unique<Library>();
  Library& found = *dependency;
  found.needed = name;
  found.neededBy = index;
  found.loader = &needer;
  libraries_.push_back(std::move(dependency));
  needer.needs.push_back(libraries_.size() - 1);
  if (file.system) {
    found.name = found.system = file.file;
    found.shown = file.file + ", the system's";
    ElfFile elf;
    std::string problem = elf.Open(file.file) ? LibraryLinksProblem(elf, found.links) : elf.error();
    if (problem.empty() && found.links.soname != name)
      problem = SonameOf(found.links) + ": the system loader would look for " + name + " again itself";
    *exhausted = *exhausted || (!problem.empty() && elf.machineFailed());
    return problem.empty() ? "" : Blamed(libraries_.size() - 1, problem);
  }
  found.name = found.shown = file.path;
  FoundFile at;
  std::string why = FindLibrary({file.directory.get(), file.name, file.path, false}, at, exhausted);
  if (why.empty()) why = Read(found, at, exhausted);
  if (!why.empty()) return Blamed(libraries_.size() - 1, why);
  found.origin.path = OriginOfName(found.name);
  found.heldOrigin = std::move(at.naming);
  found.origin.at = found.heldOrigin.get();
  return "";
}

// Reads and checks the library found: not one the process has loaded, read once into its copy,
// checked, and for a dependency carrying the name it is needed by as its soname.
std::string Closure::Read(Library& library, FoundFile& found, bool* exhausted) {
  bool unknown = false;
  const std::string loadedAs = process_->LoadedFrom(found.status, &unknown);
  if (unknown) {
    *exhausted = true;
    return "cannot tell whether the process has loaded it already: memory ran out as the program started";
  }
  if (!loadedAs.empty())
    return library.needed.empty()
               ? "it is " + loadedAs + ", which the process has loaded already: the system loader would hand that " +
                     "library back, and this loader loads no second copy of it"
               : "it is the file of " + loadedAs + ", which the process has loaded under another name: the system " +
                     "loader would take that library for it, looking for the name itself";
  if (std::string why = library.copy.Read(found.file.get(), found.status, exhausted); !why.empty()) return why;
  ElfFile file;
  const bool needed = !library.needed.empty();
  std::string problem =
      file.Open(library.copy.fd()) ? LoadableFileProblem(file, library.exports.get(), &library.links, needed) : file.error();
  if (!problem.empty()) {
    *exhausted = *exhausted || file.machineFailed();  // the copy could not be read
    return problem;
  }
  if (needed && library.links.soname != library.needed)
    return SonameOf(library.links) + ", not the name it is needed by, for which the system loader would then open a file itself";
  if (library.links.filters) return "it names libraries to load in its place (DT_FILTER, DT_AUXILIARY), unchecked";
  return "";
}

// why, said of library index: of one of the closure's dependencies, by the chain of libraries that
// led to it ("its dependency A (FILE): its dependency B (FILE): WHY").
std::string Closure::Blamed(std::size_t index, const std::string& why) const {
  std::string chain;
  for (std::size_t k = index; k != 0; k = libraries_[k]->neededBy)
    chain = "its dependency " + libraries_[k]->needed + " (" + libraries_[k]->shown + "): " + chain;
  return chain + why;
}

// The libraries in the order they are loaded: each after those of the closure it needs.
std::string Closure::LoadOrder(std::vector<std::size_t>& order) const {
  enum class State { kNew, kOnPath, kPlaced };
  std::vector<State> state(libraries_.size(), State::kNew);
  std::vector<std::size_t> path;  // from the library asked for to the one placed now
  std::string circle;
  const auto place = [&](const auto& self, std::size_t k) -> bool {
    state[k] = State::kOnPath;
    path.push_back(k);
    for (std::size_t j : libraries_[k]->needs) {
      if (state[j] == State::kOnPath) {
        for (auto at = std::find(path.begin(), path.end(), j); at != path.end(); ++at)
          circle += (*at == 0 ? std::string("the library itself") : libraries_[*at]->needed) + " needs ";
        circle += j == 0 ? std::string("the library itself") : libraries_[j]->needed;
        return false;
      }
      if (state[j] == State::kNew && !self(self, j)) return false;
    }
    state[k] = State::kPlaced;
    path.pop_back();
    order.push_back(k);
    return true;
  };
  if (place(place, 0)) return "";
  return "its dependencies need each other in a circle (" + circle +
         "), which the system loader loads together, and this loader, which loads a library after those it needs, "
         "does not";
}

std::string Closure::Load(LoadedCopies& loaded, CheckedLibrary& library, bool* exhausted) {
  std::vector<std::size_t> order;
  if (std::string why = LoadOrder(order); !why.empty()) return why;
  // The system loader opens a copy in memory by its name under /proc, and only so.
  const SealedCopy& copy = libraries_.front()->copy;
  if (access(copy.Name().c_str(), F_OK) != 0) {
    const int e = errno;
    *exhausted = *exhausted || MachineRanOut(e);
    return std::string("the copy read and checked cannot be loaded") +
           (e == ENOENT ? " without /proc, through which the system loader opens a copy in memory" : "") + " (" +
           copy.Name() + ": " + std::strerror(e) + ")";
  }
  for (std::size_t k : order) {
    Library& next = *libraries_[k];
    std::string why;
    bool ranOut = false;
    void* handle = OpenWithSystemLoader(next.system.empty() ? next.copy.Name() : next.system, why, ranOut);
    if (handle && !next.system.empty() && !SonameLoaded(next.needed)) {
      handle = nullptr;
      why = "its soname is no longer " + next.needed + ": the system loader would look for the name again itself";
    }
    if (!handle) {
      *exhausted = *exhausted || ranOut;
      for (const auto& named : libraries_)
        if (named->system.empty()) why = DescriptorRenamed(why, named->copy.fd(), named->shown);
      return Blamed(k, why);
    }
    if (!next.system.empty()) {
      NoteLoadedFile(next.system, next.system);
      continue;
    }
    next.copy.Keep();
    loaded.push_back({next.copy.identity(), CheckedLibrary{handle, next.exports}});
    if (k == 0) library = loaded.back().second;
  }
  return "";
}

}  // namespace qv
