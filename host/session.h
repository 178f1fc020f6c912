// The host's side of a model's life: it owns the flowsheet settings, creates the model through the
// library's factory, applies the user's values, runs the lifecycle over the whole containment
// tree (the model, its ports and connections, its submodels) and describes the result.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "host/model_library.h"
#include "host/path_text.h"
#include "qormexp/value.h"

class QV_ModelType;
namespace qvhost {
class LineSink;
}
class QV_Container;
class QV_Type;
class QV_VarParam;

namespace qvhost {

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

struct Options {
  std::string model;
  std::string library;  // empty: the default library beside the host
  std::vector<std::string> components{"WATER", "TOLUENE", "NITROGEN"};
  std::vector<std::pair<std::string, std::string>> connects;  // multiport path, "N1,N2"
  // Tarvo3 and INLETMIXER get the feed IN_F=F1 unless connects name IN_F; false: only connects.
  bool defaultFeed = true;
  std::vector<std::pair<std::string, std::string>> sets;      // path, value
  // Options of the flowsheet's component list ("POLY-ATT", ...), by their canonical names.
  std::vector<std::pair<std::string, KXValue>> componentOptions;
  bool jacobian = false;  // eval also shows the Jacobian rows of procedure equations
};

// The outcome of a step: an exit code and, when it is not 0, the message that says why.
struct Status {
  int code = kExitOk;
  std::string message;
  bool ok() const { return code == kExitOk; }
  static Status Failure(std::string m) { return {kExitFailure, std::move(m)}; }
  static Status Usage(std::string m) { return {kExitUsage, std::move(m)}; }
};

// A model job on the flowsheet. The flowsheet is the process's own (the framework's models link
// their globals to it), so one session at a time holds it: from its first Claim (Create and Run
// claim it) to its destruction. While another session holds it, a session refuses to work rather
// than share the other's globals and user values.
class Session {
 public:
  explicit Session(const ModelLibrary& library);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Takes the flowsheet for this session until its destruction; failure when another session
  // holds it.
  Status Claim();
  // Creates the model through its factory (refused as Claim says).
  Status Create(const std::string& model);
  // Applies the options and runs the lifecycle: connections, assignments with the user's values,
  // the structure pass and the expression pass over the whole tree (refused as Claim says).
  Status Run(const Options& options);
  // The description, one fact a line.
  std::vector<std::string> Describe() const;
  void Describe(LineSink& out) const;
  // The residual of every tree equation at the current values, one line a row.
  // "residual" lines; with jacobian, each procedure equation's also followed by its "jacobian"
  // line: the derivative by each of its incidences, the output variable first.
  Status Residuals(std::vector<std::string>& out, bool jacobian = false) const;
  // Drops the model (the last reference frees it).
  void Release();

  QV_ModelType* model() const { return model_; }
  // How messages name an object of the tree: the model by its type ("TARVO3"), a contained
  // object by its path ("PTARVO3_DYN(1)").
  std::string Name(const QV_Container* c) const;
  // Every container of the tree, the model first, then depth first in registration order.
  std::vector<QV_Container*> Containers() const;
  // The object at a registered path, or null.
  QV_Type* Find(const std::string& path) const;
  // The holder of a user's value at path: a member, the global a link stands for, or a flowsheet
  // global of that name; null when there is none.
  QV_VarParam* UserHolder(const std::string& path) const;
  // Why a path finds nothing, for the user: the first name or key that is missing and, for a name,
  // the closest members' names and where the members are listed; for a key, the keys there are (or
  // the --connect that makes a missing connection, or the options that fill empty index sets).
  // Empty when it finds.
  std::string WhyUnknown(const std::string& path) const;
  // What the last Run noticed without stopping (a value outside its variable's bounds).
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  // The object at a path already read, or null.
  QV_Type* Find(const std::vector<PathSegment>& segments) const;
  // UserHolder of a path already read.
  QV_VarParam* UserHolder(const std::string& path, const std::vector<PathSegment>& segments) const;
  // The user's values and the assignment cycles, until the tree stands.
  Status Settle(const Options& options);
  Status ApplyUserValues(const Options& options, bool final, bool& allApplied);
  // The text of user value k read for holder (null: a global no model holds yet); null with why
  // set when it does not read.
  const KXValue* ReadUserValue(std::size_t k, const QV_VarParam* holder, const std::string& text, std::string& why);
  // How the user gave a count: "NPTSMWD, given as 1000 with --set", the component list's option
  // of its size, else the count's path; without a count, a --set count of that size, or "".
  std::string CountGiven(const Options& options, const QV_VarParam* count, long long size) const;
  // After assignments that stopped at a range too large to make: the user's count it came from.
  std::string RefusedRangeCause(const Options& options) const;
  // After assignments that stopped at an array too large: the counts that sized its index sets.
  std::string RefusedArrayCause(const Options& options) const;
  // Whether a --set value is held by holder.
  bool IsUserHeld(const Options& options, const QV_VarParam* holder) const;
  // A warning for each user value of a variable outside the bounds the assignments left it, and
  // for each that its model says takes no effect.
  void WarnOfUserValues(const Options& options);
  // What a walk of the tree finds: its objects (the model excluded) and its containers (the model
  // first), depth first.
  struct TreeShape {
    std::size_t size = 0;
    std::vector<QV_Container*> containers;
  };
  // What an assignment cycle does besides its statements: retract the last cycle's assignments
  // (begin, and end after the statements), unless the tree's objects were begun already; begin
  // the next cycle for the tree's objects in the walk that closes this one.
  struct CycleSteps {
    bool retract;
    bool treeBegun;
    bool beginNextInTree;
  };
  // One assignment cycle, and the tree as it left it.
  Status AssignmentCycle(const CycleSteps& steps, TreeShape& shape);
  Status VisitAssignments();
  Status VisitAssignments(QV_Container* container, int depth);
  Status StructurePass();
  Status ExpressionPass();
  // The failure of a step that took the job's equations (job, of which this model's count) past
  // limit; success within it.
  Status Bounded(const char* step, const QV_Container* c, long long count, long long job, long long limit,
                 const char* what) const;
  // Each model of the tree with its equations' path prefix (empty for a block without rows or
  // conditions) and the first row of its block: the host numbers the rows of the whole system in
  // tree order.
  struct EquationBlock {
    const QV_ModelType* model;
    std::string prefix;
    int firstRow;
  };
  std::vector<EquationBlock> EquationBlocks() const;
  // The residual lines of one block.
  Status Residuals(const EquationBlock& block, std::vector<std::string>& out, bool jacobian) const;
  // Containers(), made once the assignments have settled the tree, which stands from then on.
  const std::vector<QV_Container*>& SettledContainers() const;

  const ModelLibrary& library_;
  QV_ModelType* model_ = nullptr;
  std::string name_;  // the model's type, canonical
  mutable std::vector<QV_Container*> settled_;
  // A user value of the running job (Options::sets): its path, read once by Run, and its value as
  // last read for a holder of one kind (the rounds of the assignments apply it again and again).
  struct UserValue {
    static constexpr int kUnread = -2, kNoHolder = -1;
    std::vector<PathSegment> path;
    int kind = kUnread;  // the holder's QV_VarParam::ValueKind the value was read for
    KXValue value;
  };
  std::vector<UserValue> userValues_;
  // The containers the assignment cycles are yet to visit, for every level of the tree under way.
  std::vector<QV_Container*> visiting_;
  std::vector<std::string> warnings_;
  bool holdsFlowsheet_ = false;
};

// `qvhost describe`: runs the whole job and writes the description; returns the exit code.
int DescribeCommand(const Options& options, std::vector<std::string>& out, std::string& error);
// `qvhost describe` or, with evaluate, `qvhost eval`: the description followed by the residuals;
// the lines go out only once the whole job succeeded.
int RunModelCommand(const Options& options, bool evaluate, std::vector<std::string>& out, std::string& error);
int RunModelCommand(const Options& options, bool evaluate, LineSink& out, std::string& error);

}  // namespace qvhost
