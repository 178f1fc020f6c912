#include "closure.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "descriptor_name.h"
#include "directory_of.h"
#include "dynamic_text.h"
#include "each_loaded_object.h"
#include "loader_options.h"
#include "qormexp/exhaustion.h"
#include "qormexp/loader/elf_file.h"
#include "qormexp/loader/held_directory.h"
#include "qormexp/loader/secure_execution.h"
#include "secure_execution_rule.h"
#include "system_libraries.h"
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

// Why the system loader would refuse to load a library so linked by dlopen, or empty.
std::string NotOpenedProblem(const LibraryLinks& links) {
  return links.noDlopen ? "it is linked -z nodlopen (DF_1_NOOPEN), and the system loader refuses to load it by dlopen" : "";
}

// Whether the loader would open the needed name as a file itself: a name with a slash, and, in a
// copy's own directory under /proc (/proc/PID/fd), a number, an open file of the process.
bool OpenedAsAFile(const std::string& name) {
  return name.find('/') != std::string::npos || name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// One library of the closure.
struct Closure::Library : SearchObject {
  std::string needed;           // the name the library that first needed it needs it by; empty for the library asked for
  std::size_t neededBy = 0;     // that library
  std::string shown;            // as messages name it
  std::string system;           // the system's file, loaded by its path, unchecked; empty for a library loaded from its copy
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
  // Breadth first: each library's needs in their order, the libraries in the order they were found,
  // the system's among them.
  for (std::size_t k = 0; k < libraries_.size(); ++k) {
    // Each library stays where it was made as others join the list.
    for (const std::string& name : libraries_[k]->links.needed)
      if (std::string why = Need(k, name, exhausted); !why.empty()) return why;
  }
  return Order();
}

// Where the library that library index needs by name comes from: where the system loader takes it
// for a needed name (glibc 2.36, x86-64: _dl_map_object, _dl_map_object_deps, open_path), in its
// order, which this is the one statement of.
std::string Closure::Need(std::size_t index, const std::string& name, bool* exhausted) {
  Library& needer = *libraries_[index];
  // 1. A name with a slash is a file the loader opens itself, and so is a number in the directory of
  //    a copy in memory (/proc/PID/fd).
  if (OpenedAsAFile(name)) return Blamed(index, "it needs " + name + ", a name the system loader would open unchecked");
  // 2. A library the process has loaded that answers to the name: by its soname, its path or a name
  //    it was loaded by (one of those whose soname is another this loader cannot tell).
  switch (process_->AnswersTo(name)) {
    case ProcessLibraries::Answer::kLoaded: return "";
    case ProcessLibraries::Answer::kUnsure:
      return Blamed(index, "its dependency " + name + ": the process has loaded a library by this name whose soname is "
                           "another (preloaded, or needed so by a library loaded before), which the system loader takes "
                           "for it, and which this loader cannot tell");
    case ProcessLibraries::Answer::kNone: break;
  }
  // 3. A library of the closure that answers to it: by its soname, which is the name a dependency
  //    was first needed by. A library that needs its own name needs itself, nothing more.
  for (std::size_t k = 0; k < libraries_.size(); ++k)
    if (libraries_[k]->links.soname == name) {
      if (k != index) needer.needs.push_back(k);
      return "";
    }
  if (libraries_.size() >= kMaxLibraries)
    return Blamed(index, "its dependencies number more than " + std::to_string(kMaxLibraries) + " libraries");
  // 4. Its search list, worked out once for it: where it has no DT_RUNPATH, the DT_RPATH of it and of
  //    each library whose need brought in the one before, up to the library asked for (each that has
  //    no DT_RUNPATH itself), then the program's; LD_LIBRARY_PATH, or the library path a system
  //    loader run as a command was told; its DT_RUNPATH; of these, none of an object whose run paths
  //    the loader was told to pass over (--inhibit-rpath). The library asked for, which the framework
  //    opens by its path, is led to by nothing: the caller's run paths serve only a name without a
  //    slash given to dlopen, which this loader never gives.
  if (!needer.list) {
    auto list = std::make_unique<SearchList>();
    const auto add = [&list](const std::string& runPath, const char* separators, const Origin& origin, bool program) {
      if (!runPath.empty()) RunPathDirectories(runPath, separators, origin, program, list->dirs, list->why);
    };
    if (!needer.links.hasRunPath) {
      for (const SearchObject* o = &needer; o; o = o->loader)
        if (!o->links.hasRunPath && !RunPathInhibited(o->name)) add(o->links.rPath, ":", o->origin, false);
      if (!RunPathInhibited("")) add(ProgramRunPath(), ":", ProgramOrigin(), true);  // the program's name, to the loader
    }
    if (const char* libraryPath = LibraryPath()) add(libraryPath, ":;", ProgramOrigin(), true);
    if (needer.links.hasRunPath && !RunPathInhibited(needer.name)) add(needer.links.runPath, ":", needer.origin, false);
    if (const LoaderOptions& options = TheLoaderOptions(); !options.why.empty()) {
      list->why = options.why;
      list->exhausted = options.exhausted;
    }
    needer.list = std::move(list);
  }
  const SearchList& list = *needer.list;
  if (!list.why.empty()) {
    *exhausted = *exhausted || list.exhausted;
    return Blamed(index, list.why);
  }
  //    In its order, the first directory that holds a file the loader takes: in each its
  //    processor-feature subdirectories first, each file passed over where the loader passes it over
  //    (LookIn).
  NeededFile file;
  std::string why, searched;
  for (const SearchDirectory& dir : list.dirs) {
    switch (LookIn(dir, name, needer, file, why, exhausted)) {
      case Look::kFound: return Take(index, name, file, exhausted);
      case Look::kStop: return Blamed(index, why);
      case Look::kNone: searched += (searched.empty() ? "" : ", ") + dir.Shown(); break;
    }
  }
  const std::string none = "its dependency " + name + ": cannot open shared object file: there is none " +
                           (searched.empty() ? std::string("on its search path") : "in " + searched);
  // 5. The loader's cache, unless it was told to pass over it (--inhibit-cache).
  if (TheLoaderOptions().inhibitCache)
    return Blamed(index, none + ", and the system loader, started with --inhibit-cache, would look for it in its default "
                                "directories, which this loader does not search");
  if (!FindSystemLibrary(name, needer.links.noDefaultLibraries, file.file, why, exhausted)) return Blamed(index, why);
  file.system = !file.file.empty();
  if (file.system) return Take(index, name, file, exhausted);
  // 6. Its default directories, where this loader takes nothing.
  return Blamed(index, none + ", nor among the system's libraries" +
                           (why.empty() ? std::string(" (the system loader's cache)") : ": " + why));
}

// The library found for the name library index needs, joined to the closure: a library of the
// system's read for what it needs and how it is linked, any other found, read and checked.
std::string Closure::Take(std::size_t index, const std::string& name, NeededFile& file, bool* exhausted) {
  Library& needer = *libraries_[index];
  auto dependency = std::make_unique<Library>();
  Library& found = *dependency;
  found.needed = name;
  found.neededBy = index;
  found.loader = &needer;
  libraries_.push_back(std::move(dependency));
  const std::size_t at = libraries_.size() - 1;
  needer.needs.push_back(at);
  if (file.system) {
    found.name = found.system = file.file;
    found.shown = file.file + ", the system's";
    found.origin.path = DirectoryOf(file.file);  // known by its path alone
    ElfFile elf;
    std::string problem = elf.Open(file.file) ? LibraryLinksProblem(elf, found.links) : elf.error();
    *exhausted = *exhausted || (!problem.empty() && elf.machineFailed());
    if (problem.empty() && found.links.soname != name)
      problem = SonameOf(found.links) + ": the system loader would look for " + name + " again itself";
    if (problem.empty()) problem = NotOpenedProblem(found.links);
    return problem.empty() ? "" : Blamed(at, problem);
  }
  found.name = found.shown = file.path;
  FoundFile held;
  std::string why = FindLibrary({file.directory.get(), file.name, file.path, false}, held, exhausted);
  if (why.empty()) why = Read(found, held, exhausted);
  if (!why.empty()) return Blamed(at, why);
  found.origin.path = OriginOfName(found.name);
  found.heldOrigin = std::move(held.naming);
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
  if (std::string why = library.copy.Read(found.file.get(), found.status, found.fileName, exhausted); !why.empty()) return why;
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
  return NotOpenedProblem(library.links);
}

// why, said of library index: of one of the closure's dependencies, by the chain of libraries that
// led to it ("its dependency A (FILE): its dependency B (FILE): WHY").
std::string Closure::Blamed(std::size_t index, const std::string& why) const {
  std::string chain;
  for (std::size_t k = index; k != 0; k = libraries_[k]->neededBy)
    chain = "its dependency " + libraries_[k]->needed + " (" + libraries_[k]->shown + "): " + chain;
  return chain + why;
}

// The circle in which libraries of the closure need each other, followed from the library asked
// for ("A needs B needs A"), as the refusal names it; empty where there is none.
std::string Closure::Circle() const {
  enum class State { kNew, kOnPath, kDone };
  std::vector<State> state(libraries_.size(), State::kNew);
  std::vector<std::size_t> path;  // from the library asked for to the one looked at now
  std::string circle;
  const auto follow = [&](const auto& self, std::size_t k) -> bool {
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
    state[k] = State::kDone;
    path.pop_back();
    return true;
  };
  follow(follow, 0);
  return circle;
}

// The order in which the libraries are loaded, into order_: that in which the system loader runs
// their initialisers (glibc 2.36, _dl_sort_maps_dfs and _dl_init), which places each after those of
// the closure it needs. From the last library found back to the first, each not yet placed is
// placed after the libraries it needs, in the order it needs them, each of those placed the same
// way first. Before all of them comes the last library found that is linked -z initfirst, whose
// initialisers the loader runs before any other's of the closure, those of the libraries it needs
// included: this loader can run them so only where it needs none. Empty, else why not.
std::string Closure::Order() {
  if (const std::string circle = Circle(); !circle.empty())
    return "its dependencies need each other in a circle (" + circle +
           "), which the system loader loads together, and this loader, which loads a library after those it needs, "
           "does not";
  std::vector<bool> placed(libraries_.size(), false);
  const auto place = [&](const auto& self, std::size_t k) -> void {
    placed[k] = true;
    for (std::size_t j : libraries_[k]->needs)
      if (!placed[j]) self(self, j);
    order_.push_back(k);
  };
  for (std::size_t k = libraries_.size(); k-- > 0;)
    if (!placed[k]) place(place, k);
  for (std::size_t k = libraries_.size(); k-- > 0;) {
    if (!libraries_[k]->links.initFirst) continue;
    if (!libraries_[k]->needs.empty())
      return Blamed(k, "it is linked -z initfirst (DF_1_INITFIRST), for the system loader to run its initialisers "
                       "before those of every library it loads with it, those it needs included, and this loader, which "
                       "loads a library after those it needs, cannot");
    order_.erase(std::find(order_.begin(), order_.end(), k));
    order_.insert(order_.begin(), k);
    break;
  }
  return "";
}

std::string Closure::Load(LoadedCopies& loaded, CheckedLibrary& library, bool* exhausted) {
  // The system loader opens a copy in memory by its name under /proc, and only so.
  const SealedCopy& copy = libraries_.front()->copy;
  if (access(copy.Name().c_str(), F_OK) != 0) {
    const int e = errno;
    *exhausted = *exhausted || MachineRanOut(e);
    return std::string("the copy read and checked cannot be loaded") +
           (e == ENOENT ? " without /proc, through which the system loader opens a copy in memory" : "") + " (" +
           copy.Name() + ": " + std::strerror(e) + ")";
  }
  for (std::size_t k : order_) {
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
        if (named->system.empty()) why = DescriptorRenamed(why, named->copy.Name(), named->shown);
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
