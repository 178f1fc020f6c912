// The host's connections: --connect PORT=N1,N2 adds connections N1 and N2 to the model's multiport
// PORT through its CreateConnectionPort. Tarvo3 and INLETMIXER get one feed F1 on IN_F unless IN_F
// itself is given. Every request is checked before any connection is made, so a rejected command
// line leaves the model's connections as they were.
#pragma once
#include "host/session.h"

namespace qvhost {

// The connections to make: the model's default feed unless the options connect IN_F (or turn the
// default off), then the options' own.
std::vector<std::pair<std::string, std::string>> ConnectionRequests(const Options& options);

// Checks and makes the requested connections on the session's model: a usage error (exit 2) for a
// path that is not a multiport, an empty or malformed name, or a name given twice or already
// connected (names compare ignoring case, as paths do); a failure (exit 1) when a connection port
// could not be made.
Status MakeConnections(Session& session, const std::vector<std::pair<std::string, std::string>>& requests);

}  // namespace qvhost
