// The data a host reads from the model library besides the models' descriptions: its resources
// (from the file, without loading it) and the vessel model's scripts.
#pragma once
#include <string>
#include <vector>

namespace qvhost {

struct LibraryDataRequest {
  std::string library;  // empty: the default library beside the host
  std::string model;    // script: the model asked
  std::string name;     // resources: "TYPE/NAME" or empty for the list; script: the script's name
  bool stored = false;  // script: the text as stored (definitions enciphered)
};

// `qvhost resources`: one line per resource ("resource CVM TARVO3 language 2057 size 4608"), or
// with a name the resource's bytes in raw.
int ResourcesCommand(const LibraryDataRequest& request, std::vector<std::string>& out, std::string* raw,
                     std::string& error);
// `qvhost data`: the exported data of every model type, one line per symbol
// ("data _CompatibilityINLETMIXER = 6", "data _JacData = 12 -7 ...").
int DataCommand(const std::string& library, std::vector<std::string>& out, std::string& error);
// `qvhost script MODEL NAME`: the script's text, one line per line.
int ScriptCommand(const LibraryDataRequest& request, std::vector<std::string>& out, std::string& error);

}  // namespace qvhost
