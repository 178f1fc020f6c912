// The resources the library file carries for the host: the content index, the model package
// (a compound file with the block's port definitions, icons and template), the table stylesheets
// and the version block. The host reads them from the file without running the library's code.
#pragma once
#include <string>
#include <vector>

namespace qvgen {

struct Resource {
  std::string type;  // "CONTENT", "CVM", "STYLESHEET", "VERSION"
  std::string name;  // "XML", "TARVO3", "1"
  unsigned language; // 2057: English, United Kingdom
  std::string data;
};

// All four, built with the generation date and time given in the runtime's textual form
// ("Sat Dec 12 04:52:00 2026").
std::vector<Resource> BuildResources(const std::string& generated);

// The streams of the model package, by path, as BuildResources stores them.
std::string ContentIndex();
std::string RootContentsStream();
std::string ModelContentsStream(const std::string& generated);
std::string PortDefStream();
std::string TemplateStream(const std::string& generated);
std::string Stylesheets();
std::string VersionBlock();

}  // namespace qvgen
