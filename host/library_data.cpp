/*
 * Runs the three commands that print data of the model library, each returning the exit status.
 * Resources are read from the library's place without opening a ModelLibrary, while the exported
 * data and the scripts need it open. Output is added only once nothing can fail any more, so a
 * command that ends in an error leaves out as it was and gives its reason in error. Where opening
 * or reading fails, the exhausted flag decides between a failure and a usage error.
 */
#include "host/library_data.h"

#include <cstdint>

#include "host/echo.h"
#include "host/model_library.h"
#include "host/resource_reader.h"
#include "host/session.h"
#include "qormexp/container.h"
#include "qormexp/model.h"
#include "qormexp/script.h"

namespace qvhost {

int ResourcesCommand(const LibraryDataRequest& request, std::vector<std::string>& out, std::string* raw,
                     std::string& error) {
  std::vector<qvres::Entry> entries;
  qv::LibraryPlace place;
  bool exhausted = false;
  if (!ModelLibrary::RequestedPlace(request.library, place, error, &exhausted)) return exhausted ? kExitFailure : kExitUsage;
  if (!ReadResources(place, entries, error, &exhausted)) {
    // The reader's reason does not have to name the library, so its label is put in front.
    error = ModelLibrary::LabelOf(request.library) + ": " + error;
    return exhausted ? kExitFailure : kExitUsage;
  }
  if (request.name.empty()) {
    for (const qvres::Entry& e : entries)
      out.push_back("resource " + e.type + " " + e.name + " language " + std::to_string(e.language) + " size " +
                    std::to_string(e.data.size()));
    return kExitOk;
  }
  for (const qvres::Entry& e : entries) {
    // The comparison is exact, case included, and ignores the language: of several entries with
    // the same type and name, the first is taken.
    if (e.type + "/" + e.name != request.name) continue;
    // Without raw the command still succeeds, and the bytes are dropped.
    if (raw) *raw = e.data;
    return kExitOk;
  }
  error = "resources " + Echo(request.name) + ": no such resource (expected TYPE/NAME, as the list shows)";
  return kExitUsage;
}

int DataCommand(const std::string& libraryPath, std::vector<std::string>& out, std::string& error) {
  ModelLibrary library;
  if (!library.OpenRequested(libraryPath, error)) return library.exhausted() ? kExitFailure : kExitUsage;
  std::vector<std::string> lines;  // written only when every export reads
  // The empty suffix gives the plain names _Compatibility and _JacData; four suffixes with two
  // symbols each make eight lines.
  for (const char* suffix : {"", "INLETMIXER", "PROPS_TARVO3", "FIRECALCS"}) {
    struct Symbol {
      std::string name;
      int count;
    };
    for (const Symbol& symbol : {Symbol{std::string("_Compatibility") + suffix, 1}, Symbol{std::string("_JacData") + suffix, 55}}) {
      // Asks for as many bytes as the loop below reads: 4 for a single value, 220 for the 55
      // values of a _JacData symbol.
      const auto* values = static_cast<const std::int32_t*>(
          library.Data(symbol.name, std::uint64_t{sizeof(std::int32_t)} * symbol.count, error));
      if (!values) return kExitUsage;
      std::string line = "data " + symbol.name + " =";
      for (int i = 0; i < symbol.count; ++i) line += " " + std::to_string(values[i]);
      lines.push_back(line);
    }
  }
  out.insert(out.end(), lines.begin(), lines.end());
  return kExitOk;
}

int ScriptCommand(const LibraryDataRequest& request, std::vector<std::string>& out, std::string& error) {
  // An unknown model is refused before the library is opened.
  if (ModelLibrary::CanonicalModel(request.model).empty()) {
    error = ModelLibrary::UnknownModel(request.model);
    return kExitUsage;
  }
  ModelLibrary library;
  if (!library.OpenRequested(request.library, error)) return library.exhausted() ? kExitFailure : kExitUsage;
  ModelLibrary::Factory factory = library.FactoryOf(request.model);
  if (!factory) {
    error = library.FactoryProblem(request.model);
    return kExitUsage;
  }
  // Clears an earlier failure, so that the one taken after the release comes from this model's
  // calls.
  qv::TakeFailure();
  QV_ModelType* model = factory();
  if (!model) {
    error = ModelLibrary::NoModel(request.model);
    return kExitFailure;
  }
  const std::u16string name = qv::Widen(request.name);
  const unsigned short* text = model->Script(reinterpret_cast<const unsigned short*>(name.c_str()), request.stored);
  // Copied into a string of its own before the model is released, since the text may belong to the
  // model.
  const std::string narrow = text ? qv::Narrow(text) : "";
  // The names there are, for a name that is none of them: each name row up to its first blank.
  std::string names;
  int count = 0;
  // Runs only when no text was found and ends at the first null row, so count is then the number
  // of scripts, and 0 means the model has none.
  for (const char* row; !text && (row = model->ScriptName(count)); ++count) {
    const std::string head = row;
    names += (names.empty() ? "" : ", ") + head.substr(0, head.find(' '));
  }
  // Nothing returns between the creation and this point, so the one release covers the later
  // outcomes; text is only tested for null from here on.
  model->Release();
  // A recorded failure wins even when a text came back.
  if (const char* why = qv::TakeFailure()) {
    error = "script " + request.name + " of " + request.model + ": " + why;
    return kExitFailure;
  }
  if (!text) {
    error = "script " + Echo(request.name) + ": " + Echo(request.model) +
            (count == 0 ? " has no scripts" : " has no such script; its " + std::to_string(count) + " scripts: " + names);
    return kExitUsage;
  }
  // Splits at line feeds and keeps empty lines inside the text: "a\n\nb" gives three lines. A line
  // feed at the very end adds no empty line, and an empty script gives no lines at all.
  std::size_t start = 0;
  for (std::size_t nl; (nl = narrow.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(narrow.substr(start, nl - start));
  if (start < narrow.size()) out.push_back(narrow.substr(start));
  return kExitOk;
}

}  // namespace qvhost
