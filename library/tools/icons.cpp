#include "library/tools/icons.h"

#include <sstream>

namespace qvgen {

namespace {

struct PortPlace {
  const char* name;
  const char* at;  // "x, y"
  bool outlet;
  int direction;
};

// The twelve ports as the "Block" icon places them.
const PortPlace kBlockPorts[] = {
    {"In_F", "-0.45, 0", false, 0},
    {"In_HS", "-0.45, -0.35", false, 0},
    {"Out_V", "0, 0.45", true, 90},
    {"Out_L1", "0.45, 0", true, 0},
    {"Out_L2", "0, -0.45", true, 270},
    {"Out_HS", "0.450189, -0.273032", true, 0},
    {"UniversalIN", "-0.45, 0", false, 0},
    {"UniversalOUT", "0.45, 0", true, 0},
    {"Out_Relief", "0.283453, 0.448105", true, 90},
    {"InputSignal", "0.2376, -0.448105", false, 90},
    {"OutputSignal2", "-0.254274, 0.448105", true, 90},
    {"OutputSignal", "0.450189, -0.398084", true, 0},
};

struct Difference {
  const char* port;
  int direction;
};

// A drawing script: the shapes, the label position and the ports with their differences.
std::string Script(const std::vector<std::string>& shapes, const char* label, std::vector<Difference> differences,
                   bool signalFirst = false) {
  std::ostringstream s;
  s << "sub main\n  Path.Begin\n  '' <<Path:0\n";
  for (const std::string& shape : shapes) s << "  " << shape << "\n";
  s << "  '' >>\n  Path.End\nend sub\n\n";
  s << "sub LabPos\n  Label.at " << label << "\nend sub\n\n";
  s << "sub ports\n";
  std::vector<PortPlace> ports(std::begin(kBlockPorts), std::end(kBlockPorts));
  if (signalFirst) std::swap(ports[10], ports[11]);
  for (const PortPlace& p : ports) {
    int direction = p.direction;
    for (const Difference& d : differences)
      if (std::string(d.port) == p.name) direction = d.direction;
    s << "  Port.name \"" << p.name << "\"\n  Port.at " << p.at << "\n";
    if (p.outlet) s << "  Port.IOtype 1\n";
    s << "  Port.direction " << direction << "\n";
  }
  s << "end sub\n";
  return s.str();
}

const char* const kSystem =
    "sub main\n"
    "  Dim P0 As New PFSPath\n"
    "  '' <<P0\n"
    "  P0.Box -0.5, 0.4, 0.5, -0.4, 2, 0, 1\n"
    "  P0.Ellipse 0, 0.4, 0.5, 0.25, 1, 2, 0, 1\n"
    "  P0.Ellipse 0, -0.4, 0.5, 0.25, 2, 2, 0, 1\n"
    "  '' >>\n"
    "end sub\n"
    "\n"
    "sub LabPos\n"
    "  Dim L1 As New PFSLabPos\n"
    "  L1.at 0, 0\n"
    "end sub\n"
    "\n"
    "sub [UniversalIN]\n"
    "  Dim P1 As New PFSPort\n"
    "  P1.at -0.5, 0\n"
    "  P1.direction = 0\n"
    "end sub\n"
    "\n"
    "sub [UniversalOUT]\n"
    "  Dim P1 As New PFSPort\n"
    "  P1.at 0.5, 0\n"
    "  P1.IOtype = 1\n"
    "  P1.direction = 0\n"
    "end sub\n";

}  // namespace

std::vector<Icon> Icons() {
  return {
      {"System", kSystem},
      {"Block", Script({"Path.Box -0.45, 0.45, 0.45, -0.45, 0, 0, 1",
                        "Path.Text 0, -0.35, \"TARVO3\", 0, \"Times New Roman\", 0.1, 0, -1"},
                       "0, 0.1", {})},
      {"V-Drum1",
       Script({"Path.Box -0.3, 0.3, 0.3, -0.3, 0, 0, 1", "Path.Ellipse 0, 0.3, 0.3, 0.15, 1, 0, 0, 1",
               "Path.Ellipse 0, -0.3, 0.3, 0.15, 2, 0, 0, 1", "Path.Line -0.3, 0.3, -0.3, -0.3",
               "Path.Line 0.3, 0.3, 0.3, -0.3", "Path.Line -0.3, 0.15, 0.3, 0.15", "Path.Line -0.3, 0.05, 0.3, 0.05",
               "Path.Line -0.3, -0.05, 0.3, -0.05", "Path.Line -0.3, -0.15, 0.3, -0.15"},
              "0.825, 0.3", {{"In_HS", 90}, {"Out_HS", 90}}, true)},
      {"V-Drum2",
       Script({"Path.Box -0.3, 0.3, 0.3, -0.3, 0, 0, 1", "Path.Ellipse 0, 0.3, 0.3, 0.15, 1, 0, 0, 1",
               "Path.Ellipse 0, -0.3, 0.3, 0.15, 2, 0, 0, 1", "Path.Box -0.3, 0.3, 0.3, 0.2, 3, 0, 1"},
              "0, 0", {{"In_HS", 90}, {"Out_HS", 90}})},
      {"H-Drum", Script({"Path.Box -0.3, 0.2, 0.3, -0.2, 0, 0, 1", "Path.Ellipse -0.3, 0, 0.15, 0.2, 3, 0, 0, 1",
                         "Path.Ellipse 0.3, 0, 0.15, 0.2, 4, 0, 0, 1"},
                        "0.825, 0.3", {{"In_HS", 90}, {"Out_L1", 270}, {"Out_HS", 90}})},
      {"Furnace", Script({"Path.Polygon", "Path.moveto -0.45, 0.1", "Path.lineto 0, 0.3", "Path.lineto 0.45, 0.1",
                          "Path.lineto -0.45, 0.1", "Path.Box -0.08, 0.45, 0.08, 0.25, 0, 0, 1",
                          "Path.Box -0.45, 0.1, 0.45, -0.45, 0, 0, 1"},
                         "0.75, -0.2", {{"In_HS", 90}, {"InputSignal", 180}, {"OutputSignal", 270}})},
      {"Heater", Script({"Path.Ellipse 0, 0, 0.4, 0.4, 0, 0, 0, 1", "Path.Line -0.4, 0, -0.2, 0.2",
                         "Path.Line -0.2, 0.2, 0, -0.2", "Path.Line 0, -0.2, 0.2, 0.2", "Path.Line 0.2, 0.2, 0.4, 0",
                         "Path.Shift 0, 0"},
                        "0.75, 0.15", {{"In_HS", 90}, {"Out_HS", 270}})},
  };
}

}  // namespace qvgen
