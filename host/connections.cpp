#include "host/connections.h"

#include "host/model_library.h"
#include "host/names.h"
#include "host/path_text.h"
#include "qormexp/container.h"
#include "qormexp/multiport.h"

namespace qvhost {

namespace {
constexpr const char* kDefaultMultiport = "IN_F";
constexpr const char* kDefaultConnection = "F1";

bool SameName(const std::string& a, const std::string& b) { return qv::EqualsIgnoreCase(a.c_str(), b.c_str()); }
}  // namespace

std::vector<std::pair<std::string, std::string>> ConnectionRequests(const Options& options) {
  std::vector<std::pair<std::string, std::string>> requests = options.connects;
  const std::string model = ModelLibrary::CanonicalModel(options.model);
  if (!options.defaultFeed || (model != "TARVO3" && model != "INLETMIXER")) return requests;
  for (const auto& request : requests)
    if (SameName(request.first, kDefaultMultiport)) return requests;
  requests.insert(requests.begin(), {kDefaultMultiport, kDefaultConnection});
  return requests;
}

Status MakeConnections(Session& session, const std::vector<std::pair<std::string, std::string>>& requests) {
  struct Planned {
    QV_MULTIPORT_BaseType* multiport;
    std::string path;
    std::string name;
  };
  std::vector<Planned> plan;
  for (const auto& [path, list] : requests) {
    std::vector<PathSegment> segments;
    std::string why;
    if (!ParsePath(path, segments, why)) return Status::Usage("--connect " + path + "=" + list + ": not a path: " + why);
    auto* multiport = dynamic_cast<QV_MULTIPORT_BaseType*>(session.Find(path));
    if (!multiport) return Status::Usage("--connect " + path + "=" + list + ": " + path + " is not a multiport of the model");
    for (const std::string& name : SplitList(list)) {
      const std::string what = "--connect " + path + "=" + list + ": ";
      if (std::string problem = NameProblem(name, "connection"); !problem.empty()) return Status::Usage(what + problem);
      if (multiport->ConnectionSet().v().ContainsCI(name.c_str()))
        return Status::Usage(what + name + " is already connected");
      for (const Planned& p : plan)
        if (p.multiport == multiport && SameName(p.name, name)) return Status::Usage(what + name + " is given twice");
      plan.push_back({multiport, path, name});
    }
  }
  for (const Planned& p : plan) {
    qv::TakeFailure();
    QV_PortType* port = p.multiport->CreateConnectionPort(p.name.c_str(), 0);
    const char* why = qv::TakeFailure();
    if (!port || why)
      return Status::Failure("connection " + p.path + "=" + p.name + ": " + (why ? why : "the port could not be made"));
  }
  return {};
}

}  // namespace qvhost
