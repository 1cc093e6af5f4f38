// The extension module rolbench._rolbench: the caller API for Python. The
// package rolbench around it adds broadcasting, the scan-file reader and the
// plots; see its docstrings for units and signs.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "rolbench/api/tire.h"
#include "rolbench/app/convert.h"
#include "rolbench_version.h"

namespace py = pybind11;

namespace {

// A failure of the system; Python sees it as rolbench.Error with the log's message.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws on a failed status and does nothing on success, so callers can go straight on. The thrown
// Error is the type the module registers, which is what makes it arrive in Python as a Python
// exception.
void Check(const rolbench::Status &st) {
  if (!st.ok()) throw Error(st.message);
}

// Returning a unique_ptr hands ownership to the Python object, since that is pybind11's default
// holder. If the load fails, Check throws and the half-made tire is freed on the way out.
std::unique_ptr<rolbench::Tire> Load(const std::string &path) {
  auto tire = std::make_unique<rolbench::Tire>();
  Check(tire->Load(path));
  return tire;
}

using Column = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The steady states of n points given as six one-dimensional columns of
// equal length; the evaluation loop runs here, not in Python.
py::dict SteadyStates(rolbench::Tire &tire, const Column &Fz, const Column &slip, const Column &alpha,
                      const Column &camber, const Column &speed, const Column &mu) {
  const py::ssize_t n = Fz.size();
  for (const Column *c : {&slip, &alpha, &camber, &speed, &mu}) {
    // The loop below reads through raw pointers up to n, taken from Fz, so a shorter column would
    // be read past its end. pybind11 turns invalid_argument into a ValueError.
    if (c->ndim() != 1 || c->size() != n) throw std::invalid_argument("steady states: the six columns differ in length");
  }
  // The order must match the values array in the loop: both are indexed by the same k.
  const char *const names[] = {"Fx", "Fy", "Fz", "Mx", "My", "Mz", "SlipOut", "AlphaOut"};
  std::vector<py::array_t<double>> out;
  std::vector<double *> dst;
  for (size_t k = 0; k < std::size(names); k++) {
    out.emplace_back(n);
    // The pointer stays valid when the vector grows, because growing moves the array handles and
    // not the buffers they refer to.
    dst.push_back(out.back().mutable_data());
  }
  // Plain indexing works because Column forces contiguous doubles; integer or strided input has
  // been converted to a copy by then.
  const double *in[] = {Fz.data(), slip.data(), alpha.data(), camber.data(), speed.data(), mu.data()};
  for (py::ssize_t i = 0; i < n; i++) {
    const rolbench::SteadyInput p{in[0][i], in[1][i], in[2][i], in[3][i], in[4][i], in[5][i]};
    rolbench::SteadyOutput o{};
    const rolbench::Status st = tire.SteadyState(p, &o);
    // The first failing point ends the whole call and no partial columns are returned. The index
    // counts from zero, so it matches the row in the caller's arrays.
    if (!st.ok()) throw Error("point " + std::to_string(i) + ": " + st.message);
    const double values[] = {o.Fx, o.Fy, o.Fz, o.Mx, o.My, o.Mz, o.slip, o.alpha};
    for (size_t k = 0; k < std::size(values); k++) dst[k][i] = values[k];
  }
  py::dict result;
  for (size_t k = 0; k < std::size(names); k++) result[names[k]] = out[k];
  return result;
}

// Passes missing values on as empty optionals, so None from Python stays distinct from a given 0.
rolbench::GridAxis Axis(std::optional<double> n, std::optional<double> min, std::optional<double> max) {
  return rolbench::GridAxis{n, min, max};
}

}  // namespace

PYBIND11_MODULE(_rolbench, m) {
  m.doc() = "The rolbench system as an extension module; use the package rolbench.";
  // Deriving from RuntimeError lets Python code catch either type.
  py::register_exception<Error>(m, "Error", PyExc_RuntimeError);
  m.attr("__version__") = ROLBENCH_VERSION;
  m.attr("SCAN_SPEED") = rolbench::kDefaultSpeed;

  // No constructor is bound, so Python obtains a Tire only through load. SteadyStates is a free
  // function that becomes a method because its first parameter is the tire.
  py::class_<rolbench::Tire>(m, "Tire")
      .def_property_readonly("kind", &rolbench::Tire::kind, "registered kind of the tire")
      .def("steady_states", &SteadyStates, py::arg("Fz"), py::arg("slip"), py::arg("alpha"), py::arg("camber"),
           py::arg("speed"), py::arg("mu"), "steady states of one-dimensional columns of equal length");

  m.def("load", &Load, py::arg("path"), "the tire of a file of any kind; raises Error with the log's message");

  // pybind11 pairs the py::arg entries with the lambda's parameters by position, so both lists
  // must change together. What follows bin is keyword-only, which keeps the long row of similar
  // numbers from being passed in the wrong order.
  m.def(
      "convert",
      [](const std::string &source, const std::string &out, std::optional<std::string> bin,
         std::optional<double> nFLoad, std::optional<double> FLoadMin, std::optional<double> FLoadMax,
         std::optional<double> nSlip, std::optional<double> SlipMin, std::optional<double> SlipMax,
         std::optional<double> nAlpha, std::optional<double> AlphaMin, std::optional<double> AlphaMax,
         std::optional<double> nCamber, std::optional<double> CamberMin, std::optional<double> CamberMax,
         std::optional<double> muRoad, std::optional<bool> AlphaCorr, bool verbose) {
        rolbench::ConvertRequest r;
        r.source = source;
        r.out = out;
        r.bin = std::move(bin);
        r.FLoad = Axis(nFLoad, FLoadMin, FLoadMax);
        r.Slip = Axis(nSlip, SlipMin, SlipMax);
        r.Alpha = Axis(nAlpha, AlphaMin, AlphaMax);
        r.Camber = Axis(nCamber, CamberMin, CamberMax);
        r.muRoad = muRoad;
        r.alphaCorr = AlphaCorr;
        r.verbose = verbose;
        const rolbench::Status st = rolbench::Convert(r);
        // Throws before the return, so the log reaches Python only from a successful run; a failed
        // one gives just the message.
        Check(st);
        return st.log;
      },
      py::arg("source"), py::arg("out"), py::arg("bin") = py::none(), py::kw_only(), py::arg("nFLoad") = py::none(),
      py::arg("FLoadMin") = py::none(), py::arg("FLoadMax") = py::none(), py::arg("nSlip") = py::none(),
      py::arg("SlipMin") = py::none(), py::arg("SlipMax") = py::none(), py::arg("nAlpha") = py::none(),
      py::arg("AlphaMin") = py::none(), py::arg("AlphaMax") = py::none(), py::arg("nCamber") = py::none(),
      py::arg("CamberMin") = py::none(), py::arg("CamberMax") = py::none(), py::arg("muRoad") = py::none(),
      py::arg("AlphaCorr") = py::none(), py::arg("verbose") = false,
      "the utility's conversion into the given files; returns the run's log, raises Error");
}
