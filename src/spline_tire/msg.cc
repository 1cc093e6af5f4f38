/*
 * Messages go to the caller's function at once or, while the calling thread has an active buffer,
 * are formatted into it and sent through the same entry point on replay. The message function and
 * error flag are shared by all threads; the buffer pointer is per thread.
 */
#include "rolbench/spline_tire/tevtire.h"

#include <cstdio>

#include "msgbuf.h"
#include "rolbench/log/log.h"

namespace {

TireMsgFunc g_msgFunc = nullptr;
int g_errFlag = 0;
thread_local std::vector<st_Msg> *t_buffer = nullptr;

void VPrint(int level, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));

void VPrint(int level, const char *fmt, va_list ap) {
  if (level > TM_Fragment) {
    const char *title = "";
    if (level == TM_Message) title = "MESSAGE of TevTire:\n";
    else if (level == TM_Warning) title = "WARNING of TevTire:\n";
    else if (level == TM_Fatal) title = "FATAL_ERROR of TevTire:\n";
    else if (level == TM_Error) title = "ERROR of TevTire:\n";
    std::printf("\n%s", title);
  }
  std::vprintf(fmt, ap);
  if (level != TM_Fragment) std::printf("\n");
  if (level >= TM_Message) std::printf("\n");
}

}  // namespace

void TevTire_SetMsgFunc(TireMsgFunc func) { g_msgFunc = func; }

TireMsgFunc TevTire_GetMsgFunc() { return g_msgFunc; }

void TevTire_Msg(int level, const char *fmt, ...) {
  // Tested before the buffer, so with no message function set nothing is buffered either.
  if (!g_msgFunc) return;
  va_list ap;
  va_start(ap, fmt);
  if (t_buffer) t_buffer->push_back(st_Msg{level, Log_VFormat(fmt, ap)});
  else g_msgFunc(level, fmt, ap);
  va_end(ap);
}

// A buffer made while another is current on this thread stays inactive: messages keep going to the
// outer one, and destroying the inner one leaves the pointer alone.
TevTire_MsgBuffer::TevTire_MsgBuffer() : active_(t_buffer == nullptr) {
  if (active_) t_buffer = &msgs_;
}

TevTire_MsgBuffer::~TevTire_MsgBuffer() {
  if (active_) t_buffer = nullptr;
}

std::vector<st_Msg> TevTire_MsgBuffer::Release() {
  if (active_) t_buffer = nullptr;
  active_ = false;
  return std::move(msgs_);
}

void TevTire_Replay(const std::vector<st_Msg> &msgs) {
  // The text is already formatted; passing it through "%s" keeps a percent sign in it from being
  // read as a conversion.
  for (const st_Msg &m : msgs) TevTire_Msg(m.level, "%s", m.text.c_str());
}

void TevTire_Print(int level, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  VPrint(level, fmt, ap);
  va_end(ap);
}

int TevTire_ErrFlag() { return g_errFlag; }
void TevTire_SetErrFlag(int value) { g_errFlag = value; }
void TevTire_ClearErrFlag() { g_errFlag = 0; }

void TevTire_Exit(int status) { throw st_Exit{status}; }
