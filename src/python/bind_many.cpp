// orient_many: resection() of many photographs on a pool of threads.

#include "python/arguments.h"

#include "numeric/thread_pool.h"

#include <algorithm>

using namespace pybind11::literals;

namespace stelvar::python {

namespace {

// errors=: "raise" or "none"; true for "raise".
bool RaiseOf(const py::object& errors) {
  if (!py::isinstance<py::str>(errors) ||
      (errors.cast<std::string>() != "raise" && errors.cast<std::string>() != "none")) {
    RefuseArgument("errors", errors, "musí být 'raise' nebo 'none'", "must be 'raise' or 'none'");
  }
  return errors.cast<std::string>() == "raise";
}

std::vector<py::object> PhotoItemsOf(const py::object& photos) {
  if (py::isinstance<py::str>(photos) || py::isinstance<py::bytes>(photos) || !py::isinstance<py::iterable>(photos)) {
    RefuseArgument("photos", photos, "musí být seznam trojic (numbers, xyz, xy)",
                   "must be a sequence of (numbers, xyz, xy) tuples");
  }
  std::vector<py::object> items;
  for (const py::handle& item : photos) items.push_back(py::reinterpret_borrow<py::object>(item));
  return items;
}

// One camera for every photograph, or one a photograph.
std::vector<ModuleCamera> CamerasOf(const py::object& cameras, std::size_t count) {
  if (py::isinstance<ModuleCamera>(cameras)) return std::vector<ModuleCamera>(count, CameraOf("cameras", cameras));
  if (py::isinstance<py::str>(cameras) || !py::isinstance<py::iterable>(cameras)) {
    RefuseArgument("cameras", cameras, "musí být stelvar.Camera nebo jedna na snímek",
                   "must be a stelvar.Camera or a sequence of them");
  }
  std::vector<ModuleCamera> cameraOf;
  for (const py::handle& camera : cameras) {
    if (!py::isinstance<ModuleCamera>(camera)) {
      const std::string place = std::to_string(cameraOf.size() + 1);
      Refuse("Chyba - cameras: kamera " + place + " musí být stelvar.Camera, ne " + Shown(camera),
             "cameras: camera " + place + " must be a stelvar.Camera, got " + Shown(camera));
    }
    cameraOf.push_back(CameraOf("cameras", camera));
  }
  if (cameraOf.size() != count) {
    Refuse("Chyba - počet kamer neodpovídá počtu snímků", "give one camera, or one camera a photograph");
  }
  return cameraOf;
}

// Photographs are named by their place in `photos`, counted from 1, in
// every message.
OrientError Named(std::size_t i, const OrientError& error) {
  const std::string place = std::to_string(i + 1);
  return OrientError("Snímek " + place + ": " + error.what(), "photograph " + place + ": " + error.Summary());
}

// Each photograph read and checked before any computation starts; one that
// is refused is a failure of its own (raised at once with errors='raise').
std::vector<std::optional<Photo>> PhotosOf(const std::vector<py::object>& items, bool raise,
                                           std::vector<std::optional<OrientError>>& failures) {
  std::vector<std::optional<Photo>> photoOf(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    try {
      const py::object& item = items[i];
      if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) || py::len(item) != 3) {
        Refuse("Chyba - snímek musí být trojice (numbers, xyz, xy)", "it must be a tuple (numbers, xyz, xy)");
      }
      const py::sequence photo = item.cast<py::sequence>();
      photoOf[i] = PhotoOf(photo[0], photo[1], photo[2], i + 1);
    } catch (const OrientError& error) {
      if (raise) throw Named(i, error);
      failures[i] = Named(i, error);
    }
  }
  return photoOf;
}

}  // namespace

void BindOrientMany(py::module_& m) {
  const auto& final = MethodOf(OrientationMethod::Resection);
  m.def(
      "orient_many",
      [](const CamerasArg& cameras, const PhotosArg& photos, const RealArg& threshold, const RealArg& confidence,
         const OptionalIntegerArg& seed, const OptionalIntegerArg& threads, const TextArg& errors) {
        const MethodInfo& method = MethodOf(OrientationMethod::Resection);
        const bool raise = RaiseOf(errors.object);
        ResectionSettings settings =
            std::get<ResectionSettings>(SettingsOf(method, {threshold.object, confidence.object}));
        if (const std::optional<std::uint64_t> seedValue = SeedOf(seed)) settings.seed = *seedValue;
        // As stelvar-cli's --jobs.
        const std::size_t threadCount = threads.object.is_none() ? 0 : WholeOf("threads", threads.object, 1, 1024);
        const std::vector<py::object> items = PhotoItemsOf(photos.object);
        const std::size_t count = items.size();
        const std::vector<ModuleCamera> cameraOf = CamerasOf(cameras.object, count);
        std::vector<std::optional<OrientError>> failures(count);
        const std::vector<std::optional<Photo>> photoOf = PhotosOf(items, raise, failures);

        std::vector<std::optional<ResectionResult>> results(count);
        {
          py::gil_scoped_release release;
          ParallelFor(threadCount, count, [&](std::size_t i) {
            if (!photoOf[i]) return;
            try {
              results[i] = RunResection(cameraOf[i].p, *photoOf[i], {}, settings, nullptr);
            } catch (const OrientError& error) {
              failures[i] = Named(i, error);
            } catch (const std::exception& error) {
              failures[i] = Named(i, OrientError("Chyba - " + std::string(error.what()), "an unexpected error"));
            }
          });
        }
        std::vector<std::optional<Resection>> out(count);
        for (std::size_t i = 0; i < count; ++i) {
          if (failures[i]) {
            if (raise) throw *failures[i];
            continue;
          }
          out[i] = Resection{std::move(*results[i])};
        }
        return out;
      },
      "cameras"_a, "photos"_a, py::kw_only(), py::arg(final.settings.at(0).option) = SettingDefault(final, 0),
      py::arg(final.settings.at(1).option) = SettingDefault(final, 1), "seed"_a = py::none(), "threads"_a = py::none(),
      "errors"_a = "raise",
      "resection() of many photographs on a pool of threads, the GIL released while\n"
      "they compute. cameras: one Camera or one a photograph; photos: a sequence of\n"
      "(numbers, xyz, xy) tuples, every point marked. threads: 1 .. 1024 (None: one\n"
      "per core). Photographs are named by their place in photos, counted from 1:\n"
      "errors='raise' raises StelvarError (\"Snímek 4: ...\") for the first refused\n"
      "photograph before anything is computed, else for the first failed one after\n"
      "all are computed; errors='none' puts None in the place of a refused or\n"
      "failed photograph. The results equal a loop of resection() calls.");
}

}  // namespace stelvar::python
