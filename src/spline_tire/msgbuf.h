#pragma once

// Message buffering of the spline-tire library, internal to it: work that
// runs on threads of its own (the concurrent characteristic fits) keeps its
// messages in order and hands them on afterwards, so that the caller's
// message function is called from one thread only and sees the same lines in
// the same order as from work done one after another.

#include <string>
#include <vector>

// One message, formatted.
struct st_Msg {
  int level;         // TM_*
  std::string text;  // the formatted text
};

// While a buffer lives, TevTire_Msg on the thread that made it appends to the
// buffer instead of calling the message function. Buffers do not nest.
class TevTire_MsgBuffer {
 public:
  TevTire_MsgBuffer();
  ~TevTire_MsgBuffer();
  TevTire_MsgBuffer(const TevTire_MsgBuffer &) = delete;
  TevTire_MsgBuffer &operator=(const TevTire_MsgBuffer &) = delete;

  // Takes the messages kept so far and stops keeping them on this thread.
  std::vector<st_Msg> Release();

 private:
  std::vector<st_Msg> msgs_;
  bool active_;
};

// Hands buffered messages to the message function, in their order.
void TevTire_Replay(const std::vector<st_Msg> &msgs);
