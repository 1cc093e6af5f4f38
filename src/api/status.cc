/*
 * Catches the log output of one call in a string, hands that text on to the sink that was in force
 * before, and turns it, together with the call's return code, into a Status.
 */
#include "rolbench/api/status.h"

#include <string_view>

#include "rolbench/log/log.h"

namespace rolbench {

CallLog::CallLog()
    : prevSink_(Log_Current().sink), prevCtx_(Log_Current().sinkCtx), context_(&CallLog::Append, this), scope_(context_) {
  // A new context counts from 0 and makes its warning classes when it first reports.
}

CallLog::~CallLog() {
  // The saved sink is called directly because scope_ is still alive while this body runs.
  if (prevSink_ != nullptr && !text_.empty()) prevSink_(prevCtx_, text_.data(), text_.size());
}

void CallLog::Append(void *ctx, const char *text, size_t len) { static_cast<CallLog *>(ctx)->text_.append(text, len); }

bool CallLog::Failed() const { return context_.nError != 0; }

Status CallLog::Finish(int code) const {
  Status st;
  // Code 0 with a logged error becomes -1, while a nonzero code is kept.
  st.code = code == 0 && Failed() ? -1 : code;
  st.log = text_;
  constexpr std::string_view kError = "ERROR\t\t";
  std::string_view rest = text_;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.substr(0, kError.size()) != kError) continue;
    if (!st.message.empty()) st.message += '\n';
    st.message += line.substr(kError.size());
  }
  if (st.code != 0 && st.message.empty()) st.message = "failed without an error message";
  return st;
}

}  // namespace rolbench
