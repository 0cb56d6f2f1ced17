// The interior unknowns of resection(): the calibrate argument and
// Resection.camera.

#include "python/arguments.h"

namespace stelvar::python {

InteriorMask CalibrateOf(const CalibrateArg& calibrate) {
  if (calibrate.object.is_none()) return 0;
  const std::string names = InteriorListText(kEstimableInterior);
  const std::string czech = "Chyba - calibrate je seznam z " + names;
  const std::string english = "calibrate: a sequence of names from " + names;
  std::string list;
  if (py::isinstance<py::str>(calibrate.object)) {
    list = calibrate.object.cast<std::string>();
  } else if (py::isinstance<py::sequence>(calibrate.object)) {
    for (const py::handle item : calibrate.object) {
      if (!py::isinstance<py::str>(item)) RefuseArgument("calibrate", calibrate.object, czech, english);
      list += (list.empty() ? "" : ",") + item.cast<std::string>();
    }
  } else {
    RefuseArgument("calibrate", calibrate.object, czech, english);
  }
  InteriorMask mask = 0;
  std::string error;
  if (!ParseAnyInteriorList(list, mask, error)) RefuseArgument("calibrate", calibrate.object, error, english);
  return mask;
}

void AddInterior(py::class_<Resection>& resection) {
  resection.def_property_readonly(
      "camera",
      [](const Resection& s) -> std::optional<py::dict> {
        const InteriorResult& in = s.r.interior;
        if (!in.asked) return std::nullopt;
        py::dict camera, stdDev;
        py::list estimated, notDeterminable;
        for (int i = 0; i < kInteriorCount; ++i) {
          const char* name = InteriorName(in.model, i);
          if (name == nullptr) continue;
          camera[name] = in.value[i];
          if (in.estimated & InteriorBit(i)) {
            estimated.append(name);
            stdDev[name] = in.stdDev[i];
          }
          if (in.notDeterminable & InteriorBit(i)) notDeterminable.append(name);
        }
        camera["estimated"] = estimated;
        camera["std_dev"] = stdDev;
        camera["not_determinable"] = notDeterminable;
        camera["warning"] = in.warning;
        return camera;
      },
      "With calibrate: the camera c, x0, y0, k1, k2, k3, p1, p2 (estimated or as\n"
      "given; a field model's camera: its own names and units, f, cx, cy, k1 ..),\n"
      "'estimated' (names), 'std_dev' (name -> value), 'not_determinable'\n"
      "(names kept at the given value: the points cannot tell them) and 'warning';\n"
      "None without calibrate");
}

}  // namespace stelvar::python
