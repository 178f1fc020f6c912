#include "process_libraries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "dynamic_text.h"
#include "each_loaded_object.h"
#include "loader_options.h"

namespace qv {

namespace {

// The names of a list of them, at any of separators.
void AddNames(const std::string& list, const char* separators, std::set<std::string>& names) {
  for (std::size_t from = 0; from < list.size();) {
    const std::size_t end = std::min(list.find_first_of(separators, from), list.size());
    if (end > from) names.insert(list.substr(from, end - from));
    from = end + 1;
  }
}

// The text of a small file, or empty where it cannot be read.
std::string SmallFile(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// A file the process runs, as the loader noted it.
struct LoadedFile {
  dev_t device;
  ino_t inode;
  std::string library;
};

struct LoadedFiles {
  std::vector<LoadedFile> files;
  bool noted = false;  // those loaded with the program
};

LoadedFiles& TheLoadedFiles() {
  static LoadedFiles files;
  return files;
}

void Note(const char* path, const std::string& library) {
  struct stat st {};
  if (stat(path, &st) == 0) TheLoadedFiles().files.push_back({st.st_dev, st.st_ino, library});
}

}  // namespace

void NoteLoadedFiles() {
  bool program = true;
  EachLoadedObject([&](const dl_phdr_info& info) {
    const char* name = info.dlpi_name ? info.dlpi_name : "";
    if (std::exchange(program, false))
      Note("/proc/self/exe", "the program's file");
    else if (std::strchr(name, '/'))
      Note(name, name);
    return true;
  });
  TheLoadedFiles().noted = true;
}

ProcessLibraries::ProcessLibraries() {
  std::vector<std::string> paths;
  EachLoadedObject([&](const dl_phdr_info& info) {
    if (info.dlpi_name && *info.dlpi_name) {
      answering_.insert(info.dlpi_name);
      paths.emplace_back(info.dlpi_name);
    }
    const ElfW(Dyn)* dynamic = DynamicSection(info);
    if (const char* soname = DynamicText(info.dlpi_addr, dynamic, DT_SONAME)) answering_.insert(soname);
    for (std::string& needed : NeededNames(info.dlpi_addr, dynamic)) loadedBy_.insert(std::move(needed));
    return true;
  });
  std::set<std::string> preloads;
  const char* preload = std::getenv("LD_PRELOAD");
  AddNames(preload ? preload : "", " :", preloads);
  AddNames(TheLoaderOptions().preload, " :", preloads);
  AddNames(SmallFile("/etc/ld.so.preload"), " \t\n:", preloads);
  // A name preloaded is the name of the library whose path it is or ends in: the system loader
  // names a library it found for a bare name by the directory it found it in and that name. One that
  // could not be preloaded (no such file, or none it could load) names no library.
  for (const std::string& name : preloads)
    for (const std::string& path : paths)
      if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
          (path.size() == name.size() || path[path.size() - name.size() - 1] == '/')) {
        loadedBy_.insert(name);
        break;
      }
}

ProcessLibraries::Answer ProcessLibraries::AnswersTo(const std::string& name) const {
  if (answering_.count(name)) return Answer::kLoaded;
  return loadedBy_.count(name) ? Answer::kUnsure : Answer::kNone;
}

std::string ProcessLibraries::LoadedFrom(const struct stat& st, bool* unknown) const {
  *unknown = !TheLoadedFiles().noted;
  for (const LoadedFile& file : TheLoadedFiles().files)
    if (file.device == st.st_dev && file.inode == st.st_ino) return file.library;
  return "";
}

void NoteLoadedFile(const std::string& path, const std::string& library) { Note(path.c_str(), library); }

}  // namespace qv
