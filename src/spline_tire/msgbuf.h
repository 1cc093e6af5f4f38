#pragma once

// Message buffering of the spline-tire library, internal to it: work that
// runs on threads of its own (the concurrent characteristic fits) keeps its
// messages in order and hands them on afterwards, so that the caller's
// message function is called on the caller's thread only and sees the same
// lines in the same order as from work done one after another.

#include <string>
#include <vector>

#include "rolbench/spline_tire/tevtire.h"

// One message, formatted.
struct st_Msg {
  int level;         // TM_*
  std::string text;  // the formatted text
};

// While a buffer lives it is the context in force on the thread that made it
// (see TevTire_Context): TevTire_Msg there appends to the buffer, and the
// error flag raised there is the buffer's own. It ends on that thread.
class TevTire_MsgBuffer {
 public:
  TevTire_MsgBuffer();
  TevTire_MsgBuffer(const TevTire_MsgBuffer &) = delete;
  TevTire_MsgBuffer &operator=(const TevTire_MsgBuffer &) = delete;

  // Takes the messages kept so far; later ones are kept anew.
  std::vector<st_Msg> Release();

  // The error flag raised while the buffer was in force.
  int ErrFlag() const { return context_.ErrFlag(); }

 private:
  std::vector<st_Msg> msgs_;
  TevTire_Context context_;
};

// Hands buffered messages to the context in force on this thread, in their order.
void TevTire_Replay(const std::vector<st_Msg> &msgs);
