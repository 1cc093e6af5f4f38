/*
 * Routes the library's messages and error flag through a per-thread chain of contexts.
 * Constructing a context puts it in force and remembers the one before, which its destructor
 * restores. A message goes to the innermost context alone, which either stores it as text or
 * passes it to its function; without a context it is dropped and the flag reads 0.
 */
#include <cstdio>
#include <string>

#include "msgbuf.h"
#include "rolbench/log/log.h"

namespace {

thread_local TevTire_Context *t_context = nullptr;  // the context in force on this thread

}  // namespace

struct TevTire_ContextAccess {
  [[gnu::format(printf, 2, 0)]] static void Give(int level, const char *fmt, va_list ap) {
    TevTire_Context *c = t_context;
    if (c == nullptr) return;
    // Formatted at once, because the arguments behind ap do not outlive the call.
    if (c->kept_ != nullptr) c->kept_->push_back(st_Msg{level, Log_VFormat(fmt, ap)});
    else if (c->func_ != nullptr) c->func_(level, fmt, ap);
  }
  static int ErrFlag() { return t_context != nullptr ? t_context->errFlag_ : 0; }
  static void SetErrFlag(int value) {
    if (t_context != nullptr) t_context->errFlag_ = value;
  }
};

TevTire_Context::TevTire_Context(TireMsgFunc func) : TevTire_Context(func, nullptr) {}

TevTire_Context::TevTire_Context(TireMsgFunc func, std::vector<st_Msg> *kept)
    : func_(func), kept_(kept), outer_(t_context) {
  t_context = this;
}

// Contexts must end in reverse order of creation, on their own thread, or a stale pointer comes
// into force.
TevTire_Context::~TevTire_Context() { t_context = outer_; }

void TevTire_Msg(int level, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  TevTire_ContextAccess::Give(level, fmt, ap);
  va_end(ap);
}

TevTire_MsgBuffer::TevTire_MsgBuffer() : context_(nullptr, &msgs_) {}

std::vector<st_Msg> TevTire_MsgBuffer::Release() {
  // Swapping leaves msgs_ itself in place, as context_ holds its address.
  std::vector<st_Msg> out;
  out.swap(msgs_);
  return out;
}

void TevTire_Replay(const std::vector<st_Msg> &msgs) {
  // Passing the text through "%s" keeps a percent sign in it from being read as a format again.
  for (const st_Msg &m : msgs) TevTire_Msg(m.level, "%s", m.text.c_str());
}

void TevTire_Print(int level, const char *fmt, ...) {
  std::string out;
  if (level > TM_Fragment) {
    const char *title = "";
    if (level == TM_Message) title = "MESSAGE of TevTire:\n";
    else if (level == TM_Warning) title = "WARNING of TevTire:\n";
    else if (level == TM_Fatal) title = "FATAL_ERROR of TevTire:\n";
    else if (level == TM_Error) title = "ERROR of TevTire:\n";
    out = std::string("\n") + title;
  }
  va_list ap;
  va_start(ap, fmt);
  out += Log_VFormat(fmt, ap);
  va_end(ap);
  if (level != TM_Fragment) out += '\n';
  if (level >= TM_Message) out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
}

int TevTire_ErrFlag() { return TevTire_ContextAccess::ErrFlag(); }
void TevTire_SetErrFlag(int value) { TevTire_ContextAccess::SetErrFlag(value); }

void TevTire_Exit(int status) { throw st_Exit{status}; }
