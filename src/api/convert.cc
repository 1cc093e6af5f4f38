#include "rolbench/api/convert.h"

#include "rolbench/framework/path.h"
#include "rolbench/run/run.h"
#include "rolbench/spline_tire/tevtire.h"

namespace rolbench {

Status Convert(const ConvertRequest &c) {
  CallLog log;
  RunRequest r;
  r.mode = RM_Convert;
  r.verbose = c.verbose;
  r.fidelity = c.fidelity;
  r.threads = c.threads;
  r.input = Path_ToSlash(c.source);
  r.out = Path_ToSlash(c.out);
  if (c.bin) r.bin = Path_ToSlash(*c.bin);
  r.report = Path_ToSlash(c.report);
  r.values = c.values;
  // The command line this request stands for, for the CreateArgs line of the written set.
  r.args = {"rolbench", "-convert", "-of", c.out};
  if (c.bin) r.args.insert(r.args.end(), {"-ofbin", *c.bin});
  r.args.push_back(c.source);
  try {
    Run_Execute(r);
  } catch (const st_Exit &) {
    // The spline-tire library gives up this way after its fatal message.
  }
  return log.Finish(0);
}

}  // namespace rolbench
