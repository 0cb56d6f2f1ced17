// The Python module `stelvar`: numpy arrays in and out over the program's
// typed core (see face.h). Numbers cross the boundary as float64; 80-bit
// values are rounded once, when they are handed out. Arrays of numpy's
// longdouble are taken as they are, so that a photograph read with
// read_points(..., dtype=numpy.longdouble) computes bit for bit as stelvar-cli.

#include "python/arguments.h"

using namespace pybind11::literals;

PYBIND11_MODULE(stelvar, m) {
  using namespace stelvar;
  using namespace stelvar::python;
  m.doc() =
      "Stelvar: the exterior orientation of one photograph, over the same core as\n"
      "the window and stelvar-cli. Numbers are float64 numpy arrays, point numbers\n"
      "int64, angles radians; every refusal and failure, bad arguments included,\n"
      "raises StelvarError carrying the program's Czech message and an English summary.";

  // One exception type: the Czech text as the program words it, and a summary.
  py::dict scope;
  scope["__name__"] = "stelvar";
  py::exec(R"(
class StelvarError(Exception):
    """A refusal or failure of Stelvar.

    message: the program's own (Czech) text, as the window shows it;
    summary: the same in one English line.
    """
    def __init__(self, message, summary=""):
        super().__init__(message, summary)
        self.message = message
        self.summary = summary

    def __str__(self):
        return f"{self.message} [{self.summary}]" if self.summary else self.message
)",
           scope);
  ErrorType() = py::object(scope["StelvarError"]).release();
  m.attr("StelvarError") = ErrorType();
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const OrientError& error) {
      py::object instance = ErrorType()(error.what(), error.Summary());
      PyErr_SetObject(ErrorType().ptr(), instance.ptr());
    } catch (const MatrixSizeError& error) {
      py::object instance = ErrorType()("Chyba - " + std::string(error.what()), "a table would be too large");
      PyErr_SetObject(ErrorType().ptr(), instance.ptr());
    }
  });

  BindCamera(m);
  BindApproximate(m);
  BindResection(m);
  BindOrientMany(m);
  BindProject(m);
  BindTargets(m);
  BindMapping(m);
  BindRectify(m);
}
