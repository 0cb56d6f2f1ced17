// Pickling: Camera, Solutions and Resection travel to other processes (a
// multiprocessing pool, Dask or Spark workers) and come back equal, bit for
// bit. Each type's fields are listed once, in one Fields() below that both
// writes and reads them, so the two directions cannot disagree. A state is
// the tuple (version, bytes): every value in a fixed width, little-endian
// as on the one platform the core builds for, an 80-bit value as its ten
// significant bytes, a double as its eight, so nothing is rounded on the way.
//
// A new field: append it to its type's Fields() as `if (a.Since(N)) a(x.field);`
// with N the version of the state it travels in (kCameraState,
// kSolutionsState or kResectionState below) raised by one, raise that
// version, and the type's size in the check after them. An older state then reads with the new
// field at its default; a state newer than the module is refused, naming
// both versions.

#include "python/arguments.h"

#include <bit>
#include <concepts>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace stelvar::python {

namespace {

static_assert(std::endian::native == std::endian::little, "the pickled state is written little-endian");

// The versions of the states this module writes (and the newest it reads).
constexpr int kCameraState = 2;
constexpr int kSolutionsState = 1;
constexpr int kResectionState = 2;

// A field that is added to one of these types without being listed in its
// Fields() would be dropped by a pickle: the sizes make the build say so.
// They hold for GCC on x86-64 with Eigen's default 16-byte alignment, the
// project's own builds; a build for wider vectors (-march with AVX) aligns
// the matrices otherwise and goes without the check.
#if defined(__x86_64__) && EIGEN_MAX_STATIC_ALIGN_BYTES == 16
static_assert(sizeof(CameraParameters) == 192, "CameraParameters changed: list the new field in its Fields()");
static_assert(sizeof(SolutionRating) == 32, "SolutionRating changed: list the new field in its Fields()");
static_assert(sizeof(PointResidual) == 96, "PointResidual changed: list the new field in its Fields()");
static_assert(sizeof(RankedSolution) == 240, "RankedSolution changed: list the new field in its Fields()");
static_assert(sizeof(InteriorResult) == 2192, "InteriorResult changed: list the new field in its Fields()");
static_assert(sizeof(DeclaredCrs) == 112, "DeclaredCrs changed: list the new field in its Fields()");
static_assert(sizeof(ObjectFrame) == 128, "ObjectFrame changed: list the new field in its Fields()");
static_assert(sizeof(ResectionResult) == 3296, "ResectionResult changed: list the new field in its Fields()");
static_assert(sizeof(Solutions) == 232, "Solutions changed: list the new field in its Fields()");
#endif

// A state that does not read back: cut short, too long, a flag that is not
// 0 or 1, an enumeration or count beyond its range.
struct DamagedState {
  std::string what;
};

// The significant bytes of an 80-bit extended value: 64-bit mantissa, sign
// and 15-bit exponent; the rest of its 16 is padding.
constexpr std::size_t kExtendedBytes = 10;

class StateWriter {
 public:
  explicit StateWriter(int version) : version_(version) {}
  bool Since(int version) const { return version_ >= version; }
  const std::string& Bytes() const { return bytes_; }

  template <typename... T>
  void operator()(const T&... values) {
    (Put(values), ...);
  }
  template <typename E>
  void Enum(const E& value, E) {
    Put(static_cast<std::int64_t>(value));
  }

 private:
  void Raw(const void* data, std::size_t size) { bytes_.append(static_cast<const char*>(data), size); }
  void Put(bool value) { bytes_.push_back(value ? 1 : 0); }
  void Put(double value) { Raw(&value, sizeof value); }
  void Put(long double value) { Raw(&value, kExtendedBytes); }
  template <std::integral I>
  void Put(I value) {
    const auto wide = static_cast<std::conditional_t<std::is_signed_v<I>, std::int64_t, std::uint64_t>>(value);
    Raw(&wide, sizeof wide);
  }
  void Put(const std::string& text) {
    Put(text.size());
    Raw(text.data(), text.size());
  }
  template <typename T, std::size_t N>
  void Put(const std::array<T, N>& values) {
    for (const T& value : values) Put(value);
  }
  template <typename T>
  void Put(const std::optional<T>& value) {
    Put(value.has_value());
    if (value) Put(*value);
  }
  template <typename T>
  void Put(const std::vector<T>& values) {
    Put(values.size());
    for (const T& value : values) Put(value);
  }
  template <typename S, int R, int C, int O, int MR, int MC>
  void Put(const Eigen::Matrix<S, R, C, O, MR, MC>& m) {
    for (Eigen::Index i = 0; i < m.size(); ++i) Put(m.data()[i]);
  }
  template <typename T>
  requires std::is_class_v<T>
  void Put(const T& value) { Fields(*this, value); }

  int version_;
  std::string bytes_;
};

class StateReader {
 public:
  StateReader(int version, std::string_view bytes) : version_(version), bytes_(bytes) {}
  bool Since(int version) const { return version_ >= version; }
  void Finish() const {
    if (at_ != bytes_.size()) throw DamagedState{std::to_string(bytes_.size() - at_) + " bytes left over"};
  }

  template <typename... T>
  void operator()(T&... values) {
    (Get(values), ...);
  }
  template <typename E>
  void Enum(E& value, E last) {
    std::int64_t raw = 0;
    Get(raw);
    if (raw < 0 || raw > static_cast<std::int64_t>(last)) throw DamagedState{"an enumeration out of range"};
    value = static_cast<E>(raw);
  }

 private:
  void Raw(void* data, std::size_t size) {
    if (bytes_.size() - at_ < size) throw DamagedState{"cut short"};
    std::memcpy(data, bytes_.data() + at_, size);
    at_ += size;
  }
  void Get(bool& value) {
    unsigned char raw = 0;
    Raw(&raw, 1);
    if (raw > 1) throw DamagedState{"a flag that is neither 0 nor 1"};
    value = raw == 1;
  }
  void Get(double& value) { Raw(&value, sizeof value); }
  void Get(long double& value) {
    value = 0;  // the padding bytes too
    Raw(&value, kExtendedBytes);
  }
  template <std::integral I>
  void Get(I& value) {
    std::conditional_t<std::is_signed_v<I>, std::int64_t, std::uint64_t> wide = 0;
    Raw(&wide, sizeof wide);
    if (!std::in_range<I>(wide)) throw DamagedState{"a count or number out of range"};
    value = static_cast<I>(wide);
  }
  // A length is at most the bytes left (every element takes at least one),
  // so a damaged count cannot ask for a huge allocation.
  std::size_t Length() {
    std::size_t n = 0;
    Get(n);
    if (n > bytes_.size() - at_) throw DamagedState{"a length beyond the state"};
    return n;
  }
  void Get(std::string& text) {
    text.resize(Length());
    Raw(text.data(), text.size());
  }
  template <typename T, std::size_t N>
  void Get(std::array<T, N>& values) {
    for (T& value : values) Get(value);
  }
  template <typename T>
  void Get(std::optional<T>& value) {
    bool present = false;
    Get(present);
    value.reset();
    if (present) Get(value.emplace());
  }
  template <typename T>
  void Get(std::vector<T>& values) {
    values.resize(Length());
    for (T& value : values) Get(value);
  }
  template <typename S, int R, int C, int O, int MR, int MC>
  void Get(Eigen::Matrix<S, R, C, O, MR, MC>& m) {
    for (Eigen::Index i = 0; i < m.size(); ++i) Get(m.data()[i]);
  }
  template <typename T>
  requires std::is_class_v<T>
  void Get(T& value) { Fields(*this, value); }

  int version_;
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// `T` is the type or its const form: the writer reads a const object, the
// reader fills one.
template <typename T, typename U>
concept Is = std::same_as<std::remove_const_t<T>, U>;

// ---- the fields of each type, the one list both directions follow ----------

template <typename A, Is<FieldLens> T>
void Fields(A& a, T& l) {
  a.Enum(l.model, CameraModel::OpenSfMBrown);
  a(l.values, l.width, l.height);
}

template <typename A, Is<CameraParameters> T>
void Fields(A& a, T& p) {
  a(p.x0, p.y0, p.c, p.k1, p.k2, p.k3, p.p1, p.p2);
  if (a.Since(2)) a(p.lens);
}

template <typename A, Is<SolutionRating> T>
void Fields(A& a, T& q) {
  a(q.present, q.valid, q.rmsPx, q.inFront, q.behind, q.allInFront);
}

template <typename A, Is<DeclaredCrs> T>
void Fields(A& a, T& c) {
  a(c.code, c.name);
  a.Enum(c.kind, CrsKind::Geocentric);
  a(c.semiMajor, c.inverseFlattening, c.origin);
}

template <typename A, Is<ObjectFrame> T>
void Fields(A& a, T& f) {
  a.Enum(f.handedness, Handedness::Left);
  a(f.crs);
}

template <typename A, Is<Solutions> T>
void Fields(A& a, T& s) {
  a(s.method, s.rows, s.quality, s.protocol, s.frame);
}

template <typename A, Is<PointResidual> T>
void Fields(A& a, T& p) {
  a(p.number);
  a.Enum(p.role, PointRole::NotUsed);
  a(p.hasResidual, p.vx, p.vy, p.hasStandardised, p.standardised, p.redundancy, p.hasReliability, p.minimalErrorPx,
    p.centreShiftM);
}

template <typename A, Is<RankedSolution> T>
void Fields(A& a, T& s) {
  a(s.row, s.behind, s.rmsPx, s.hasRms, s.startDistance, s.hasStartDistance);
}

template <typename A, Is<InteriorResult> T>
void Fields(A& a, T& in) {
  a(in.asked, in.requested, in.estimated, in.notDeterminable, in.value, in.given, in.stdDev, in.correlation,
    in.warning);
  if (a.Since(2)) a(in.covariance);
}

template <typename A, Is<ResectionResult> T>
void Fields(A& a, T& r) {
  a(r.ok);
  a.Enum(r.failure, ResectionFailure::TooFewPointsForUnknowns);
  a(r.failureText, r.rotation, r.centre, r.omega, r.phi, r.kappa, r.row);
  a(r.thresholdPx, r.thresholdAuto, r.confidence, r.seed, r.frame);
  a(r.hasPrecision, r.sigma0Px, r.degreesOfFreedom, r.covariance, r.stdDev, r.intervalFactor997, r.criticalStandardised,
    r.significance);
  a(r.points, r.usedCount, r.grossCount, r.notUsedCount, r.grossByTest, r.grossErrorMayRemain, r.testCannotSetAside,
    r.testCannotFire, r.weaklyCheckedPoints, r.redundancyLimit, r.weightyPoints, r.centreShiftLimitM, r.testPower,
    r.putBack);
  a(r.samples, r.confidenceReached, r.iterations, r.rounds);
  a(r.solutions, r.interior);
  if (a.Since(2)) a(r.cameraModel);
}

// What a state must hold beyond its shape: a camera's values are finite, as
// Camera() and its setters see to.
void CheckRead(const CameraParameters& p) {
  for (const long double value : {p.x0, p.y0, p.c, p.k1, p.k2, p.k3, p.p1, p.p2}) {
    if (!std::isfinite(value)) throw DamagedState{"a camera value that is not finite"};
  }
  if (IsFieldCamera(p) && ImplausibleParameter(p.lens))
    throw DamagedState{"a camera model's values that are not its own"};
}
void CheckRead(const Solutions&) {}
void CheckRead(const ResectionResult&) {}

// The whole value of each Python type.
CameraParameters& ValueOf(ModuleCamera& k) { return k.p; }
const CameraParameters& ValueOf(const ModuleCamera& k) { return k.p; }
Solutions& ValueOf(Solutions& s) { return s; }
const Solutions& ValueOf(const Solutions& s) { return s; }
ResectionResult& ValueOf(Resection& s) { return s.r; }
const ResectionResult& ValueOf(const Resection& s) { return s.r; }

template <typename T>
std::string StateBytes(const T& object, int version) {
  StateWriter writer(version);
  writer(ValueOf(object));
  return writer.Bytes();
}

// A state back into its object; anything that is not a state this module
// wrote is refused with StelvarError, the type and the reason named.
template <typename T>
T FromState(const py::object& given, const char* type, int newest) {
  const std::string name = std::string("stelvar.") + type;
  const py::tuple state = py::isinstance<py::tuple>(given) ? given.cast<py::tuple>() : py::tuple();
  if (state.size() != 2 || !py::isinstance<py::int_>(state[0]) || py::isinstance<py::bool_>(state[0]) ||
      !py::isinstance<py::bytes>(state[1])) {
    Refuse("Chyba - uložený stav objektu " + name + " není dvojice (verze, bajty)",
           "the pickled state of a " + name + " is not a tuple (version, bytes)");
  }
  const py::int_ version = state[0].cast<py::int_>();
  if (version < py::int_(1) || version > py::int_(newest)) {
    const std::string shown = Shown(state[0]);
    Refuse("Chyba - uložený stav objektu " + name + " má verzi " + shown + "; tento modul čte verze 1 až " +
               std::to_string(newest),
           "the pickled " + name + " has state version " + shown + "; this module reads versions 1 to " +
               std::to_string(newest) + " (was it made by a newer stelvar?)");
  }
  T object;
  try {
    const std::string bytes = state[1].cast<std::string>();
    StateReader reader(version.cast<int>(), bytes);
    reader(ValueOf(object));
    reader.Finish();
    CheckRead(ValueOf(object));
  } catch (const DamagedState& damage) {
    Refuse("Chyba - uložený stav objektu " + name + " je poškozený",
           "the pickled state of a " + name + " is damaged: " + damage.what);
  }
  return object;
}

// pickle, copy.copy and copy.deepcopy through the state, and == as the
// states compare: the same values, bit for bit. __reduce__ names the way
// pickle takes from protocol 2 on (a new instance, then its state) for every
// protocol: protocols 0 and 1 would make the instance with object.__new__,
// which a pybind11 type cannot take.
template <typename T>
void AddState(py::class_<T>& type, const char* name, int version) {
  const auto state = [version](const T& object) -> py::object {
    return py::make_tuple(version, py::bytes(StateBytes(object, version)));
  };
  type.def(py::pickle(state, [name, version](const py::object& given) { return FromState<T>(given, name, version); }))
      .def("__reduce__",
           [state](const py::object& self) {
             const py::object newObject = py::module_::import("copyreg").attr("__newobj__");
             return py::make_tuple(newObject, py::make_tuple(py::type::of(self)), state(self.cast<const T&>()));
           })
      .def(
          "__eq__",
          [version](const T& one, const T& other) { return StateBytes(one, version) == StateBytes(other, version); },
          py::is_operator());
}

// Results never change once made, so equal ones hash alike.
template <typename T>
void AddHash(py::class_<T>& type, int version) {
  type.def("__hash__", [version](const T& object) { return py::hash(py::bytes(StateBytes(object, version))); });
}

}  // namespace

void AddPickle(py::class_<ModuleCamera>& camera) {
  AddState(camera, "Camera", kCameraState);
  // A camera can be changed after it is made: equal now says nothing of
  // later, so it is not hashable (as a list is not).
  camera.attr("__hash__") = py::none();
}

void AddPickle(py::class_<Solutions>& solutions) {
  AddState(solutions, "Solutions", kSolutionsState);
  AddHash(solutions, kSolutionsState);
}

void AddPickle(py::class_<Resection>& resection) {
  AddState(resection, "Resection", kResectionState);
  AddHash(resection, kResectionState);
}

}  // namespace stelvar::python
