#include "system_loader_open.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace qv {

namespace {
bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < part.size() && fold(text[at + i]) == fold(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

constexpr int kRanOut[] = {ENOMEM, EMFILE, ENFILE};

// The system's reasons for memory or descriptors that ran out, as the loader quotes them.
bool QuotesExhaustion(std::string_view words) {
  for (int e : kRanOut)
    if (ContainsIgnoringCase(words, std::strerror(e))) return true;
  return false;
}

// The loader's own words for memory that ran out (an allocation that failed, a segment or the
// zero-filled end of one it could not map, protections it could not change on what it mapped: the
// kernel refuses those only for want of memory or of mappings), or the system's reason.
bool MachineWords(std::string_view words) {
  for (const char* w : {"out of memory", "cannot allocate", "cannot create", "cannot extend", "failed to map segment",
                        "cannot map zero-fill pages", "cannot change memory protections"})
    if (ContainsIgnoringCase(words, w)) return true;
  return QuotesExhaustion(words);
}

constexpr std::string_view kCannotOpen = ": cannot open shared object file";

// The loader's words for a library whose thread-local storage does not fit the block set aside for
// the libraries loaded with the program (initial-exec).
constexpr std::string_view kStaticTls = "static TLS block";

// The file the loader says it cannot open ("NAME: cannot open shared object file: ..."), or empty.
std::string_view UnopenedFile(std::string_view words) {
  const std::size_t at = words.find(kCannotOpen);
  return at == std::string_view::npos ? std::string_view() : words.substr(0, at);
}

std::string LoaderWords() {
  const char* words = dlerror();
  return words ? words : "the loader gives no reason";
}
}  // namespace

bool MachineRanOut(int error) {
  for (int e : kRanOut)
    if (error == e) return true;
  return false;
}

void* OpenWithSystemLoader(const std::string& path, std::string& why, bool& exhausted) {
  exhausted = false;
  if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  why = LoaderWords();
  if (!MachineWords(why) && !UnopenedFile(why).empty() && UnopenedFile(why) != path) {
    // A dependency, missing or found while memory ran out: a missing one is missing again.
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    std::string again = LoaderWords();
    if (again == why) return nullptr;
    why = std::move(again);
  }
  // A library whose thread-local storage the loader must place in the block it set aside as the
  // program started, where too little is left: the library's want, not the machine's.
  if (ContainsIgnoringCase(why, kStaticTls)) {
    why += " (its thread-local storage is of the kind that only a library loaded with the program may have)";
    return nullptr;
  }
  // The check read the file a moment ago: the loader's "cannot open" is not about the file.
  exhausted = MachineWords(why) || UnopenedFile(why) == path;
  if (exhausted && !ContainsIgnoringCase(why, "memory") && !QuotesExhaustion(why))
    why += " (the loader ran out of memory or another resource)";
  return nullptr;
}

}  // namespace qv
