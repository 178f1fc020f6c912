/*
 * Turns connection requests into ports on the session's model in two passes. The first resolves
 * each path to a multiport, checks each name and collects a plan; the second creates the ports in
 * the plan's order and stops at the first that fails. Names are compared in folded form, but the
 * port is created with the name as it was given. The default feed is added to the requests
 * beforehand, so it goes through the same checks.
 */
#include "host/connections.h"

#include <unordered_map>
#include <unordered_set>

#include "host/echo.h"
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

// The names a multiport has and the names planned for it, folded, so that each new name is
// checked against them at once however many there are.
struct Names {
  // Kept apart from the planned names so that the message can tell "already connected" from "given
  // twice".
  std::unordered_set<std::string> connected;
  std::unordered_set<std::string> planned;
};

// The model's own multiports, for a message: "the model's multiports: IN_F, IN_HS, ...".
std::string Multiports(const Session& session) {
  // Looks only at the model's direct properties; a multiport deeper in the tree is not listed.
  std::string names;
  if (const QV_Container* model = session.model())
    for (std::size_t i = 0; i < model->PropertyCount(); ++i)
      if (const QV_Type* member = model->Property(i); qv::As<QV_MULTIPORT_BaseType>(member))
        names += (names.empty() ? "" : ", ") + std::string(member->Name());
  return names.empty() ? "the model has no multiports" : "the model's multiports: " + names;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> ConnectionRequests(const Options& options) {
  std::vector<std::pair<std::string, std::string>> requests = options.connects;
  const std::string model = ModelLibrary::CanonicalModel(options.model);
  if (!options.defaultFeed || (model != "TARVO3" && model != "INLETMIXER")) return requests;
  // One request for IN_F, in any case, replaces the default feed, whatever names it lists.
  for (const auto& request : requests)
    if (SameName(request.first, kDefaultMultiport)) return requests;
  // Goes in front, so the default feed is connected before the user's own connections.
  requests.insert(requests.begin(), {kDefaultMultiport, kDefaultConnection});
  return requests;
}

Status MakeConnections(Session& session, const std::vector<std::pair<std::string, std::string>>& requests) {
  // The path is kept only for the message of a port that fails; the multiport is borrowed from the
  // session's model.
  struct Planned {
    QV_MULTIPORT_BaseType* multiport;
    std::string path;
    std::string name;
  };
  std::vector<Planned> plan;
  // Keyed by the multiport found, not by the path text, so requests that reach the same multiport
  // share their names: IN_F=F1 followed by IN_F=f1 is refused as given twice.
  std::unordered_map<const QV_MULTIPORT_BaseType*, Names> names;
  for (const auto& [path, list] : requests) {
    std::vector<PathSegment> segments;
    std::string why;
    if (!ParsePath(path, segments, why)) return Status::Usage("--connect " + Echo(path + "=" + list) + ": not a path: " + why);
    QV_Type* found = session.Find(path);
    auto* multiport = qv::As<QV_MULTIPORT_BaseType>(found);
    if (!multiport)
      return Status::Usage("--connect " + Echo(path + "=" + list) + ": " + Echo(path) + " is not a multiport of the model (" +
                           (found ? std::string("it is a ") + found->Kind() : "no member has that name") + "); " +
                           Multiports(session));
    // The existing connections are read only when a multiport first comes up; later requests for
    // it reuse the folded names.
    auto [known, first] = names.try_emplace(multiport);
    if (first)
      for (const std::string& name : multiport->ConnectionSet().v().StringElements())
        known->second.connected.insert(Folded(name));
    for (const std::string& name : SplitList(list)) {
      if (std::string problem = NameProblem(name, "connection"); !problem.empty())
        return Status::Usage("--connect " + Echo(path + "=" + list) + ": " + problem);
      const std::string folded = Folded(name);
      if (known->second.connected.count(folded))
        return Status::Usage("--connect " + Echo(path + "=" + list) + ": " + Echo(name) + " is already connected");
      if (!known->second.planned.insert(folded).second)
        return Status::Usage("--connect " + Echo(path + "=" + list) + ": " + Echo(name) + " is given twice");
      plan.push_back({multiport, path, name});
    }
  }
  for (const Planned& p : plan) {
    // Clears a failure left by earlier calls, so that the one taken after the creation belongs to
    // this port.
    qv::TakeFailure();
    QV_PortType* port = p.multiport->CreateConnectionPort(p.name.c_str(), 0);
    const char* why = qv::TakeFailure();
    // Either sign counts: a null port, or a recorded failure even when a port came back.
    if (!port || why)
      return Status::Failure("connection " + p.path + "=" + p.name + ": " + (why ? why : "the port could not be made"));
  }
  return {};
}

}  // namespace qvhost
