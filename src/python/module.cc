// The extension module rolbench._rolbench: the caller API for Python. The
// package rolbench around it adds broadcasting, the scan-file reader and the
// plots; see its docstrings for units and signs. Loading, evaluating and
// converting run without the interpreter lock, on inputs copied out of the
// Python objects before and results copied into new ones after.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rolbench/api/tire.h"
#include "rolbench/api/convert.h"
#include "rolbench/api/fit.h"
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

// A tire of the module; busy lets one thread at a time use it.
struct ModuleTire {
  rolbench::Tire tire;
  std::mutex busy;
};

// Runs work without the interpreter lock, holding the given lock (a tire's;
// null for none). work touches no Python object.
template <class Work>
auto WithoutInterpreter(std::mutex *lock, Work &&work) {
  py::gil_scoped_release released;
  std::unique_lock<std::mutex> held;
  if (lock != nullptr) held = std::unique_lock(*lock);
  return work();
}

std::unique_ptr<ModuleTire> Load(const std::string &path) {
  auto t = std::make_unique<ModuleTire>();
  Check(WithoutInterpreter(nullptr, [&] { return t->tire.Load(path); }));
  return t;
}

using Column = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The steady states of n points given as seven one-dimensional columns of
// equal length, in one call of Tire::SteadyStates.
py::dict SteadyStates(ModuleTire &t, const Column &Fz, const Column &slip, const Column &alpha, const Column &camber,
                      const Column &speed, const Column &mu, const Column &pressure) {
  const py::ssize_t n = Fz.size();
  for (const Column *c : {&Fz, &slip, &alpha, &camber, &speed, &mu, &pressure}) {
    if (c->ndim() != 1 || c->size() != n) {
      throw std::invalid_argument("steady states: the seven columns differ in length");
    }
  }
  std::vector<rolbench::SteadyInput> in(static_cast<size_t>(n));
  const double *col[] = {Fz.data(), slip.data(), alpha.data(), camber.data(), speed.data(), mu.data(), pressure.data()};
  for (py::ssize_t i = 0; i < n; i++) {
    in[i] = rolbench::SteadyInput{col[0][i], col[1][i], col[2][i], col[3][i], col[4][i], col[5][i], col[6][i]};
  }
  std::vector<rolbench::SteadyOutput> out(in.size());
  size_t failed = 0;
  const rolbench::Status st = WithoutInterpreter(&t.busy, [&] { return t.tire.SteadyStates(in, out, &failed); });
  if (!st.ok()) throw Error(failed < in.size() ? "point " + std::to_string(failed) + ": " + st.message : st.message);

  const char *const names[] = {"Fx", "Fy", "Fz", "Mx", "My", "Mz", "SlipOut", "AlphaOut"};
  double rolbench::SteadyOutput::*const fields[] = {
      &rolbench::SteadyOutput::Fx, &rolbench::SteadyOutput::Fy, &rolbench::SteadyOutput::Fz,
      &rolbench::SteadyOutput::Mx, &rolbench::SteadyOutput::My, &rolbench::SteadyOutput::Mz,
      &rolbench::SteadyOutput::slip, &rolbench::SteadyOutput::alpha};
  py::dict result;
  for (size_t k = 0; k < std::size(names); k++) {
    py::array_t<double> column(n);
    double *dst = column.mutable_data();
    for (size_t i = 0; i < out.size(); i++) dst[i] = out[i].*fields[k];
    result[names[k]] = std::move(column);
  }
  return result;
}

// The names of the settings a conversion takes by keyword, in the order of the command line's help.
std::vector<std::string> Keywords() {
  std::vector<std::string> names;
  for (const RunValueOption &o : Run_ValueOptions()) names.push_back(o.name);
  return names;
}

// The fit's outcome as Python values: figures by channel, the fitted
// coefficients, what the data could not fit, and the run's log.
py::dict FitOutcome(const FitResult &r, const std::string &log) {
  py::dict figures;
  for (const FitFigure &f : r.figures) {
    py::dict d;
    d["points"] = f.n;
    d["rms"] = f.rms;
    d["peak"] = f.peak;
    d["rms_percent"] = f.peak > 0 ? 100 * f.rms / f.peak : 0.0;
    d["r2"] = f.r2;
    d["worst"] = f.worst;
    d["worst_line"] = f.worstLine;
    figures[kFitChannelNames[f.channel]] = d;
  }
  py::list fitted;
  for (const FitFitted &f : r.fitted) {
    py::dict d;
    d["name"] = f.name;
    d["stage"] = f.stage;
    d["value"] = f.value;
    d["sigma"] = f.sigma;
    d["at_bound"] = f.atBound;
    d["poor"] = f.poor;
    fitted.append(d);
  }
  py::dict out;
  out["figures"] = figures;
  out["fitted"] = fitted;
  out["not_fitted"] = r.notFitted;
  out["loads"] = r.loads;
  out["cambers"] = r.cambers;
  out["log"] = log;
  return out;
}

}  // namespace

PYBIND11_MODULE(_rolbench, m) {
  m.doc() = "The rolbench system as an extension module; use the package rolbench.";
  py::register_exception<Error>(m, "Error", PyExc_RuntimeError);
  m.attr("__version__") = ROLBENCH_VERSION;
  m.attr("SCAN_SPEED") = rolbench::kDefaultSpeed;

  py::class_<ModuleTire>(m, "Tire")
      .def_property_readonly(
          "kind", [](const ModuleTire &t) { return t.tire.kind(); }, "registered kind of the tire")
      .def_property_readonly(
          "parameters",
          [](ModuleTire &t) { return WithoutInterpreter(&t.busy, [&] { return t.tire.Parameters(); }); },
          "the tire's parameters by name: floats where they are numbers, else texts")
      .def("steady_states", &SteadyStates, py::arg("Fz"), py::arg("slip"), py::arg("alpha"), py::arg("camber"),
           py::arg("speed"), py::arg("mu"), py::arg("pressure"),
           "steady states of one-dimensional columns of equal length");

  m.def("load", &Load, py::arg("path"), "the tire of a file of any kind; raises Error with the log's message");

  py::class_<rolbench::ConvertRequest>(m, "ConvertRequest",
                                       "what to convert into which files, and the settings of the conversion")
      .def(py::init([](const std::string &source, const std::string &out) {
             rolbench::ConvertRequest r;
             r.source = source;
             r.out = out;
             return r;
           }),
           py::arg("source"), py::arg("out"))
      .def_readwrite("source", &rolbench::ConvertRequest::source, "tire file of any kind")
      .def_readwrite("out", &rolbench::ConvertRequest::out, "parameter set to write")
      .def_readwrite("bin", &rolbench::ConvertRequest::bin, "binary table file; None: named after out")
      .def_readwrite("report", &rolbench::ConvertRequest::report, "fidelity report (.html or .json); empty: none")
      .def_readwrite("fidelity", &rolbench::ConvertRequest::fidelity, "check the table tire against its source")
      .def_readwrite("verbose", &rolbench::ConvertRequest::verbose, "log the zero-force lines")
      .def_readwrite("threads", &rolbench::ConvertRequest::threads, "threads; 0: the cores the process may use")
      .def(
          "set",
          [](rolbench::ConvertRequest &r, const std::string &name, double value) {
            if (!r.Set(name, value)) throw py::key_error("unknown setting " + name);
          },
          py::arg("name"), py::arg("value"), "gives a setting by its option name without the dash; angles in rad")
      .def_static("keywords", &Keywords, "the names set() takes, as the command line's options without the dash");

  m.def(
      "convert",
      [](const rolbench::ConvertRequest &r) {
        const rolbench::Status st = WithoutInterpreter(nullptr, [&] { return rolbench::Convert(r); });
        Check(st);
        return st.log;
      },
      py::arg("request"), "the utility's conversion of the request; returns the run's log, raises Error");

  m.def(
      "fit",
      [](const std::string &measurement, const std::string &out, const std::string &start, const std::string &report,
         bool verbose) {
        const rolbench::FitRequest r{measurement, out, start, report, verbose};
        FitResult result;
        const rolbench::Status st = WithoutInterpreter(nullptr, [&] { return rolbench::Fit(r, &result); });
        Check(st);
        return FitOutcome(result, st.log);
      },
      py::arg("measurement"), py::arg("out"), py::arg("start"), py::arg("report"), py::arg("verbose"),
      "the utility's Magic Formula 6.1 fit; returns its figures, raises Error");
}
